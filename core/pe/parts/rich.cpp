#include "pe/parts/rich.h"

#include <algorithm>

#include "pe/bytes.h"
#include "pe/layout/extras.h"

namespace tarvil::pe {

namespace L = layout;
namespace R = layout::rich;

namespace {

// Dwords of the file through a window of 64 KiB, so that a scan of a long stub
// forwards or backwards reads each byte about once.
class DwordReader {
 public:
  explicit DwordReader(const Image& image) : image_(image), buffer_(kWindow) {}

  // The dword at offset, which the caller has seen to lie whole in the file.
  uint32_t At(uint64_t offset, bool backward) {
    // The dword must lie whole in the window. With size_ at 0 this also holds for the very first
    // call, which therefore loads the buffer.
    if (offset < start_ || offset + 4 > start_ + size_) {
      // Going backward, the window is placed to end just after the dword, so the next lower ones
      // are already loaded: offset 100000 gives a start of 100004 - 65536 = 34468. Near the start
      // of the file it is clamped to 0, as the unsigned subtraction would wrap.
      start_ = backward ? (offset + 4 > kWindow ? offset + 4 - kWindow : 0) : offset;
      size_ = image_.ReadFile(start_, buffer_.data(), kWindow);
      // After a short read the buffer may still hold bytes of an earlier window, so 0 is returned
      // instead of them.
      if (offset < start_ || offset + 4 > start_ + size_) return 0;
    }
    return static_cast<uint32_t>(LeValue(buffer_.data() + (offset - start_), 4));
  }

 private:
  static constexpr size_t kWindow = 64 * 1024;
  const Image& image_;
  std::vector<uint8_t> buffer_;
  uint64_t start_ = 0;
  uint64_t size_ = 0;
};

// Only the low five bits of by count: 0x80000001 rotated by 33 is rotated by 1 and gives 3. Zero
// is handled apart because shifting a 32-bit value right by 32 is undefined in C++.
uint32_t RotateLeft(uint32_t value, uint32_t by) {
  by &= 31;
  return by == 0 ? value : (value << by) | (value >> (32 - by));
}

// The first part of the linker's checksum: the offset of "DanS", plus every
// byte before it rotated left by its offset, the four bytes of e_lfanew left
// out (the linker does not know them yet when it writes the header).
uint32_t ChecksumOfBytes(const Image& image, uint64_t dans) {
  // The sum wraps modulo 2^32, as the key it is compared with has 32 bits.
  auto sum = static_cast<uint32_t>(dans);
  uint8_t chunk[4096];
  for (uint64_t at = 0; at < dans;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof chunk, dans - at));
    const size_t got = image.ReadFile(at, chunk, want);
    if (got == 0) break;
    for (size_t i = 0; i < got; ++i) {
      const uint64_t offset = at + i;
      if (offset >= L::dos::e_lfanew && offset < L::dos::e_lfanew + 4) continue;
      // Cutting the offset to 32 bits loses nothing, as the rotation uses its low five bits: a
      // byte 0x0E at offset 33 adds 0x1C.
      sum += RotateLeft(chunk[i], static_cast<uint32_t>(offset));
    }
    at += got;
  }
  return sum;
}

}  // namespace

// The Rich header lies in the DOS stub, dword-aligned: the first "Rich" there
// is followed by the key, and the dwords before it, XORed with the key, run
// back to "DanS".
void RichPart::Read(const Image& image) {
  const auto& dos = image.dos_header();
  if (image.file_size() < static_cast<int64_t>(L::dos::kSize) ||
      LeValue(&dos[L::dos::e_magic], 2) != 0x5A4D) {
    return;
  }
  const uint64_t stub = L::dos::kSize;
  const uint64_t end =
      std::min<uint64_t>(image.nt_offset(), static_cast<uint64_t>(image.file_size()));
  if (end <= stub) return;
  DwordReader reader(image);
  for (uint64_t at = stub; at + 4 <= end; at += 4) {
    if (reader.At(at, false) == R::kRich) {
      found_ = true;
      rich_offset_ = at;
      break;
    }
  }
  if (!found_) return;
  if (rich_offset_ + R::kTailSize > end) {
    problems_.push_back({ProblemCode::kRichNoKey, {end}});
    return;
  }
  has_key_ = true;
  key_ = reader.At(rich_offset_ + 4, false);
  for (uint64_t at = rich_offset_; at >= stub + 4;) {
    at -= 4;
    if ((reader.At(at, true) ^ key_) == R::kDans) {
      has_dans_ = true;
      dans_offset_ = at;
      break;
    }
  }
  if (!has_dans_) {
    problems_.push_back({ProblemCode::kRichNoDans, {key_}});
    return;
  }
  for (uint32_t i = 0; i < R::kPaddingDwords; ++i) {
    const uint64_t at = padding_offset() + 4 * i;
    if (at < rich_offset_) padding_[i] = reader.At(at, false) ^ key_;
  }
  for (uint32_t p : padding_) {
    if (p != 0) {
      problems_.push_back({ProblemCode::kRichPaddingNotZero, {}});
      break;
    }
  }
  uint32_t sum = ChecksumOfBytes(image, dans_offset_);
  const uint64_t first = dans_offset_ + R::kHeadSize;
  if (first > rich_offset_) {
    problems_.push_back({ProblemCode::kRichNoRoomForPadding, {}});
  } else {
    const uint64_t dwords = (rich_offset_ - first) / 4;
    if (dwords % 2 != 0) {
      problems_.push_back({ProblemCode::kRichOddDword, {}});
    }
    entries_total_ = dwords / 2;
    for (uint64_t i = 0; i < entries_total_; ++i) {
      const uint64_t at = entry_offset(i);
      const uint32_t comp_id = reader.At(at + R::entry::CompId, false) ^ key_;
      const uint32_t count = reader.At(at + R::entry::Count, false) ^ key_;
      sum += RotateLeft(comp_id, count);
      if (i < image.limits().rich_entries) {
        entries_.push_back(
            {static_cast<uint16_t>(comp_id >> 16), static_cast<uint16_t>(comp_id & 0xFFFF), count});
      }
    }
  }
  checksum_ = sum;
}

uint64_t RichPart::padding_offset() const {
  return dans_offset_ + R::kPadding;
}

uint64_t RichPart::entry_offset(uint64_t index) const {
  return dans_offset_ + R::kHeadSize + index * R::entry::kSize;
}

}  // namespace tarvil::pe
