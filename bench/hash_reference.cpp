// The reference of the fingerprints' speed: each file read once in chunks of
// 1 MiB and hashed with MD5, SHA-1 and SHA-256 of libcrypto, one thread, one
// pass, the three digests in turn on each chunk. With --pass one or --pass
// cores the same reading feeds tarvil's HashPass instead, without or with its
// spreading over the processors, so that the pass is timed alone.
//
// usage: hash_reference [--pass one|cores] FILE...   (prints each file's three digests)
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pe/parts/hash_pass.h"

namespace {

constexpr size_t kChunk = 1 << 20;

std::string Hex(const unsigned char* bytes, unsigned int count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < count; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0xF];
  }
  return out;
}

// Calls take(bytes, count) for each chunk of the file at path; false where it cannot be read.
template <typename Take>
bool ReadChunks(const char* path, std::vector<unsigned char>& buffer, Take take) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = true;
  for (;;) {
    const ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    take(buffer.data(), static_cast<size_t>(n));
  }
  close(fd);
  return ok;
}

bool Libcrypto(const char* path, std::vector<unsigned char>& buffer) {
  const EVP_MD* kinds[3] = {EVP_md5(), EVP_sha1(), EVP_sha256()};
  EVP_MD_CTX* ctx[3];
  for (int i = 0; i < 3; ++i) {
    ctx[i] = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx[i], kinds[i], nullptr);
  }
  const bool ok = ReadChunks(path, buffer, [&](const unsigned char* p, size_t n) {
    for (EVP_MD_CTX* c : ctx) EVP_DigestUpdate(c, p, n);
  });
  std::string line;
  for (EVP_MD_CTX* c : ctx) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(c, out, &size);
    EVP_MD_CTX_free(c);
    line += Hex(out, size) + "  ";
  }
  if (ok) std::printf("%s%s\n", line.c_str(), path);
  return ok;
}

// The same reading into the buffers of tarvil's pass, which hashes each chunk.
bool Pass(const char* path, tarvil::pe::Spread spread) {
  struct stat st;
  if (stat(path, &st) != 0) return false;
  const std::unique_ptr<tarvil::pe::HashPass> pass =
      tarvil::pe::MakeHashPass(static_cast<uint64_t>(st.st_size), spread);
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = true;
  for (;;) {
    uint8_t* chunk = pass->Buffer();
    const ssize_t n = read(fd, chunk, tarvil::pe::HashPass::kChunk);
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    pass->Start(static_cast<size_t>(n));
  }
  close(fd);
  const tarvil::pe::FileHashes h = pass->Finish();
  if (ok) std::printf("%s  %s  %s  %s\n", h.md5.c_str(), h.sha1.c_str(), h.sha256.c_str(), path);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  int mode = 0;  // 0 libcrypto, 1 pass on one thread, 2 pass spread
  if (argc > 2 && std::strcmp(argv[1], "--pass") == 0) {
    mode = std::strcmp(argv[2], "cores") == 0 ? 2 : 1;
    first = 3;
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: hash_reference [--pass one|cores] FILE...\n");
    return 2;
  }
  std::vector<unsigned char> buffer(kChunk);
  int status = 0;
  for (int i = first; i < argc; ++i) {
    const bool ok = mode == 0   ? Libcrypto(argv[i], buffer)
                    : mode == 1 ? Pass(argv[i], tarvil::pe::Spread::kOneThread)
                                : Pass(argv[i], tarvil::pe::Spread::kCores);
    if (!ok) {
      std::fprintf(stderr, "hash_reference: cannot read %s\n", argv[i]);
      status = 1;
    }
  }
  return status;
}
