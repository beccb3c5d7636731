// The last two pages a file stream filled, for reads that lie inside one of
// them: they are copied without a search of the page cache.
#pragma once

#include <cstdint>
#include <cstring>

#include "text/buffer.h"

namespace tarvil {

class PageWindows {
 public:
  // Copies count bytes from offset when they lie inside a window, short of its
  // end (a read reaching the end of a page goes the long way, which knows
  // where the file ends). Returns whether it copied them.
  bool Copy(int64_t offset, void* buffer, int32_t count) const {
    for (const Window& w : windows_) {
      const int64_t at = offset - w.offset;
      if (count > 0 && at >= 0 && count < w.size && at <= w.size - count) {
        CopyShort(static_cast<char*>(buffer), reinterpret_cast<const char*>(w.bytes + at),
                  static_cast<size_t>(count));
        return true;
      }
    }
    return false;
  }
  // Makes bytes, the stream's bytes [offset, offset + size), the newest window,
  // the older one replaced. The bytes must stay valid and unchanged until
  // Forget(bytes) or ForgetAll().
  void Show(int64_t offset, const uint8_t* bytes, int32_t size) {
    if (windows_[0].bytes != bytes) windows_[1] = windows_[0];
    windows_[0] = {offset, bytes, size};
  }
  void Forget(const uint8_t* bytes) {
    for (Window& w : windows_) {
      if (w.bytes == bytes) w = {};
    }
  }
  void ForgetAll() { windows_[0] = windows_[1] = {}; }

 private:
  struct Window {
    int64_t offset = 0;
    const uint8_t* bytes = nullptr;
    int32_t size = 0;
  };
  Window windows_[2];
};

}  // namespace tarvil
