/*
 * Gives the core tests a temporary folder tied to an object's lifetime, a stream whose reads stop
 * early or fail on request, and repeatable byte and hex values.
 */
#include "test_helpers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tarvil::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tarvil-test-XXXXXX").string();
  // mkdtemp writes the real name over the X characters, so pattern is copied to path_ only
  // afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

int32_t ShortStream::DoRead(int64_t offset, void* buffer, int32_t count, bool& failed) {
  // A failure within the bytes the stream claims to hold cuts the read there.
  int64_t end = std::min<int64_t>(offset + count, delivered_);
  // With size 10, delivered 10 and fail_at 4, reading 8 bytes from 0 gives 4 and sets failed;
  // reading from 10 gives a plain 0.
  if (fail_at_ >= 0 && offset < size_ && fail_at_ < std::min<int64_t>(offset + count, size_)) {
    end = std::min(end, fail_at_);
    failed = true;
  }
  if (offset >= end) return 0;
  std::memcpy(buffer, bytes_.data() + offset, static_cast<size_t>(end - offset));
  return static_cast<int32_t>(end - offset);
}

Bytes Pattern(size_t size, uint8_t multiplier, uint8_t add) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * multiplier + add);
  return bytes;
}

std::string Hex(uint64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace tarvil::testing
