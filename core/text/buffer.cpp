#include "text/buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

namespace tarvil {

namespace {
// The size of a huge page on the processors we run on.
constexpr size_t kHugePage = Buffer::LargeSize();
}  // namespace

Buffer::Buffer(size_t size, Pages pages_set_up) : size_(size) {
  if (size >= kHugePage / 4) {
    // Whole huge pages, and one more to align them; the kernel backs them with
    // huge pages where transparent huge pages are offered.
    const size_t pages = (size + kHugePage - 1) / kHugePage * kHugePage;
    const size_t length = pages + kHugePage;
    void* p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p != MAP_FAILED) {
      mapping_ = p;
      mapping_size_ = length;
      const auto address = reinterpret_cast<uintptr_t>(p);
      const uintptr_t aligned = (address + kHugePage - 1) & ~(uintptr_t{kHugePage} - 1);
      data_ = reinterpret_cast<char*>(aligned);
#ifdef MADV_HUGEPAGE
      ::madvise(data_, pages, MADV_HUGEPAGE);  // a hint; refused where not offered
#endif
      // After the hint, so that the pages set up are huge ones where offered.
      if (pages_set_up == kAtOnce) Commit(0, size);
      return;
    }
  }
  data_ = static_cast<char*>(::operator new(size));
}

void Buffer::Commit(size_t offset, size_t length) {
#ifdef MADV_POPULATE_WRITE
  if (mapping_ == nullptr || offset >= size_) return;
  // Whole small pages; kernels before 5.14 refuse the advice, and the pages
  // then come on touch as before.
  constexpr size_t kPage = 4096;
  const size_t begin = offset / kPage * kPage;
  const size_t end = std::min(offset + length, size_);
  ::madvise(data_ + begin, end - begin, MADV_POPULATE_WRITE);
#else
  (void)offset;
  (void)length;
#endif
}

Buffer::Buffer(Buffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapping_(std::exchange(other.mapping_, nullptr)),
      mapping_size_(std::exchange(other.mapping_size_, 0)) {}

Buffer& Buffer::operator=(Buffer&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapping_ = std::exchange(other.mapping_, nullptr);
    mapping_size_ = std::exchange(other.mapping_size_, 0);
  }
  return *this;
}

Buffer::~Buffer() {
  Release();
}

void Buffer::Release() {
  if (mapping_ != nullptr) {
    ::munmap(mapping_, mapping_size_);
  } else if (data_ != nullptr) {
    ::operator delete(data_);
  }
  data_ = nullptr;
  mapping_ = nullptr;
  size_ = mapping_size_ = 0;
}

}  // namespace tarvil
