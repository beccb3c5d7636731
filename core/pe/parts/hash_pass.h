// The hashes of a file read once from its start in chunks: MD5, SHA-1 and
// SHA-256 of libcrypto. How the work is spread over the processors is this
// part's own affair; the rules of what is hashed stay with its callers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tarvil::pe {

// The lower-case hex digests; an empty one where libcrypto refused it.
struct FileHashes {
  std::string md5, sha1, sha256;
};

// The pass holds the buffers the chunks are read into, so that it may work on
// one chunk while the next is read and worked on by the caller.
class HashPass {
 public:
  // The most a chunk holds.
  static constexpr size_t kChunk = 256 << 10;

  virtual ~HashPass() = default;
  // A buffer of kChunk bytes to read the next chunk into, free of any work
  // of the pass (it may wait for that).
  virtual uint8_t* Buffer() = 0;
  // Hashes the next chunk, count bytes of the buffer Buffer() gave last. The
  // caller may work on those bytes itself until its next Buffer(). beside,
  // where given, is more work on the same chunk, which the pass runs where
  // it balances the threads best, each chunk's after the one's before.
  virtual void Start(size_t count, std::function<void()> beside = {}) = 0;
  // The digests of every chunk given, in order, once all the work is done.
  virtual FileHashes Finish() = 0;
};

// How a pass spreads its work.
enum class Spread {
  kOneThread,  // everything on the caller's thread, in turn
  kCores,      // MD5 and beside on a thread of its own, the caller's SHA-1 and SHA-256 at once
};

// A pass for a file of size bytes. kCores falls back to one thread on a
// machine of one processor, for a file too small to be worth a thread, or
// where no thread can be started.
std::unique_ptr<HashPass> MakeHashPass(uint64_t size, Spread spread = Spread::kCores);

// The lower-case hex MD5 of text.
std::string Md5Hex(std::string_view text);

}  // namespace tarvil::pe
