// Working memory that is filled before it is read: the tables' entries and
// text, an export's pieces and text.
#pragma once

#include <cstddef>

namespace tarvil {

// Bytes that are not zeroed. Pieces of a quarter of LargeSize() and more are
// anonymous mappings of whole huge pages, aligned, so the kernel can back them
// with huge pages: one page fault for a huge page instead of one for each small
// page, which matters where faults are slow (virtual machines). Smaller pieces
// come from the heap. Pages are touched only as they are filled.
class Buffer {
 public:
  // The size of a huge page: pieces of a multiple of it waste none of the
  // huge pages they are given.
  static size_t LargeSize();

  Buffer() = default;
  explicit Buffer(size_t size);
  Buffer(Buffer&& other) noexcept;
  Buffer& operator=(Buffer&& other) noexcept;
  ~Buffer();
  char* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  void Release();
  char* data_ = nullptr;
  size_t size_ = 0;
  void* mapping_ = nullptr;  // the whole mapping when mapped, else null
  size_t mapping_size_ = 0;
};

}  // namespace tarvil
