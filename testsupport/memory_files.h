// Files held in memory for the window model, and a stream that delivers less
// than it promises or whose reads fail.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "file/stream.h"
#include "form/model.h"

namespace tarvil::testing {

using Bytes = std::vector<uint8_t>;

// The bytes 0, 1, 2, ... (mod 256) with a multiplier, for recognisable contents.
Bytes Pattern(size_t size, uint8_t multiplier = 1, uint8_t add = 0);

// A read of count bytes at offset from a stream that says it holds `size`
// bytes but delivers only the first `delivered` of them (bytes must hold at
// least those), and whose reads fail from fail_at on when it is not negative:
// copies what the read delivers, sets failed when it meets the failure, and
// returns the count copied.
int32_t ReadPart(const uint8_t* bytes, int64_t size, int64_t delivered, int64_t fail_at,
                 int64_t offset, void* buffer, int32_t count, bool& failed);

// A stream over bytes that says it holds `size` bytes but delivers only the
// first `delivered` of them, as a file that shrank while open would; when
// fail_at >= 0, reads fail there (delivering the bytes before it). Writes write nothing.
class ShortStream : public Stream {
 public:
  ShortStream(Bytes bytes, int64_t size, int64_t delivered, int64_t fail_at = -1,
              std::string name = "short.bin")
      : Stream(std::move(name)),
        bytes_(std::move(bytes)),
        size_(size),
        delivered_(delivered),
        fail_at_(fail_at) {}

 protected:
  int32_t DoRead(int64_t offset, void* buffer, int32_t count, bool& failed) override {
    return ReadPart(bytes_.data(), size_, delivered_, fail_at_, offset, buffer, count, failed);
  }
  int32_t DoWrite(int64_t, const void*, int32_t) override { return 0; }
  int64_t DoSize() override { return size_; }

 private:
  Bytes bytes_;
  int64_t size_;
  int64_t delivered_;
  int64_t fail_at_;
};

// A file system whose readable files live in memory; files are created on
// disk through the real FileStream::Create.
class MemoryFiles {
 public:
  std::map<std::string, Bytes> files;
  // Streams handed out by open_read for names set here instead of bytes.
  std::map<std::string, std::function<std::unique_ptr<Stream>()>> custom;

  // The stream open_read handed out last; whoever opened it owns it.
  Stream* opened = nullptr;

  FileSystem Fs();
};

}  // namespace tarvil::testing
