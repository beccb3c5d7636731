// Working memory that is filled before it is read: the tables' entries and
// text, an export's pieces and text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tarvil {

// Copies count bytes, for the short texts of table cells: up to 16 bytes
// with two loads and two stores that may overlap, instead of a call of
// memcpy for each cell.
inline void CopyShort(char* to, const char* from, size_t count) {
  if (count > 16) {
    std::memcpy(to, from, count);
  } else if (count >= 8) {
    uint64_t head, tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + count - 8, 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + count - 8, &tail, 8);
  } else if (count >= 4) {
    uint32_t head, tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + count - 4, 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + count - 4, &tail, 4);
  } else if (count > 0) {
    to[0] = from[0];
    to[count / 2] = from[count / 2];
    to[count - 1] = from[count - 1];
  }
}

// Bytes that are not zeroed. Pieces of a quarter of LargeSize() and more are
// anonymous mappings of whole huge pages, aligned, so the kernel can back them
// with huge pages: one page fault for a huge page instead of one for each small
// page, which matters where faults are slow (virtual machines). Smaller pieces
// come from the heap. Pages are touched only as they are filled, unless the
// piece is made with kAtOnce: then a mapped piece has all its pages set up
// at once, one call instead of a fault for each small page where the kernel
// gives no huge pages, for a piece that is sure to be filled.
class Buffer {
 public:
  // The size of a huge page: pieces of a multiple of it waste none of the
  // huge pages they are given.
  static constexpr size_t LargeSize() { return size_t{2} << 20; }

  enum Pages { kOnTouch, kAtOnce };

  Buffer() = default;
  explicit Buffer(size_t size, Pages pages = kOnTouch);
  Buffer(Buffer&& other) noexcept;
  Buffer& operator=(Buffer&& other) noexcept;
  ~Buffer();
  char* data() const { return data_; }
  size_t size() const { return size_; }
  // Sets up the pages of bytes [offset, offset + length) of a mapped piece at
  // once, as kAtOnce does for all of them; nothing for a piece of the heap.
  void Commit(size_t offset, size_t length);

 private:
  void Release();
  char* data_ = nullptr;
  size_t size_ = 0;
  void* mapping_ = nullptr;  // the whole mapping when mapped, else null
  size_t mapping_size_ = 0;
};

}  // namespace tarvil
