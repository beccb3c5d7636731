/*
 * Supplies byte patterns, partial reads and a file system for tests. Opening a path looks in the
 * custom streams first, then in the in-memory files, and throws OpenFileError when neither has it.
 */
#include "memory_files.h"

#include <algorithm>
#include <cstring>

#include "text/errors.h"

namespace tarvil::testing {

Bytes Pattern(size_t size, uint8_t multiplier, uint8_t add) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * multiplier + add);
  return bytes;
}

int32_t ReadPart(const uint8_t* bytes, int64_t size, int64_t delivered, int64_t fail_at,
                 int64_t offset, void* buffer, int32_t count, bool& failed) {
  // A failure within the bytes the stream claims to hold cuts the read there.
  int64_t end = std::min<int64_t>(offset + count, delivered);
  // With size 100, delivered 80 and fail_at 50, reading 20 bytes at 40 copies 10 and sets failed;
  // at 60 it copies none and still fails.
  if (fail_at >= 0 && offset < size && fail_at < std::min<int64_t>(offset + count, size)) {
    end = std::min(end, fail_at);
    failed = true;
  }
  if (offset >= end) return 0;
  std::memcpy(buffer, bytes + offset, static_cast<size_t>(end - offset));
  return static_cast<int32_t>(end - offset);
}

// The open callback captures this, so the MemoryFiles must outlive the FileSystem and stay where
// it is.
FileSystem MemoryFiles::Fs() {
  return FileSystem{
      [this](const std::string& path) -> std::unique_ptr<Stream> {
        std::unique_ptr<Stream> stream;
        if (auto it = custom.find(path); it != custom.end()) {
          stream = it->second();
        } else if (auto file = files.find(path); file != files.end()) {
          stream = std::make_unique<MemoryStream>(file->second, path);
        } else {
          throw OpenFileError(path);
        }
        opened = stream.get();
        return stream;
      },
      [](const std::string& path) -> std::unique_ptr<Stream> { return FileStream::Create(path); },
  };
}

}  // namespace tarvil::testing
