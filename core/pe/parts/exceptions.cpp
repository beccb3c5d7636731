#include "pe/parts/exceptions.h"

#include <algorithm>

#include "pe/layout/directories.h"

namespace tarvil::pe {

namespace L = layout;
namespace X = layout::runtime_function_x64;
namespace A = layout::runtime_function_arm64;

Arm64PackedUnwind DecodeArm64PackedUnwind(uint32_t unwind_data) {
  Arm64PackedUnwind u;
  u.flag = unwind_data & A::kFlagMask;
  u.function_length = (unwind_data >> A::kPackedLengthShift) & A::kPackedLengthMask;
  u.reg_f = (unwind_data >> 13) & 0x7;
  u.reg_i = (unwind_data >> 16) & 0xF;
  u.h = (unwind_data >> 20) & 0x1;
  u.cr = (unwind_data >> 21) & 0x3;
  u.frame_size = (unwind_data >> 23) & 0x1FF;
  return u;
}

// The entries lie back to back from the directory's RVA; they are read only
// where the section that holds the directory maps them, and up to the cap.
void ExceptionsPart::Read(const Image& image) {
  image_ = &image;
  directory_ = image.directory(L::data_directory::kException);
  if (!directory_) return;
  const uint16_t machine = image.machine();
  if (machine == L::machine::kAmd64 || machine == L::machine::kIa64) {
    kind_ = machine == L::machine::kIa64 ? Kind::kIa64 : Kind::kX64;
    entry_size_ = X::kSize;
  } else if (machine == L::machine::kArm64) {
    kind_ = Kind::kArm64;
    entry_size_ = A::kSize;
  } else {
    problems_.push_back({ProblemCode::kExceptionsMachineUnread, {machine}});
    return;
  }
  uint64_t count = directory_->size / entry_size_;
  if (directory_->size % entry_size_ != 0) {
    problems_.push_back({ProblemCode::kExceptionsSizeNotMultiple, {directory_->size, entry_size_}});
  }
  const std::optional<Place> place = image.Locate(directory_->rva);
  const uint64_t mapped = place ? (place->in_file + place->zeros) / entry_size_ : 0;
  if (count > mapped) {
    problems_.push_back({ProblemCode::kExceptionsPastSection, {count, mapped}});
    count = mapped;
  }
  count_ = std::min<uint64_t>(count, image.limits().exception_entries);
  left_out_ = count - count_;
}

void ExceptionsPart::ForEachEntry(const std::function<void(const RuntimeFunction&)>& take) const {
  if (!directory_ || count_ == 0) return;
  const Image& image = *image_;
  const std::optional<Place> place = image.Locate(directory_->rva);
  constexpr uint64_t kChunk = 1024;
  std::vector<uint8_t> bytes(kChunk * entry_size_);
  RuntimeFunction f;
  for (uint64_t first = 0; first < count_; first += kChunk) {
    const uint64_t n = std::min(kChunk, count_ - first);
    const auto chunk_rva = static_cast<uint32_t>(directory_->rva + first * entry_size_);
    image.ReadRva(chunk_rva, bytes.data(), n * entry_size_);
    for (uint64_t i = 0; i < n; ++i) {
      const uint8_t* e = bytes.data() + i * entry_size_;
      const uint64_t into = (first + i) * entry_size_;
      f.index = first + i;
      f.offset.reset();
      if (place && into < place->in_file) f.offset = place->offset + into;
      f.rva = static_cast<uint32_t>(directory_->rva + into);
      if (kind_ != Kind::kArm64) {
        f.begin = static_cast<uint32_t>(LeValue(e + X::BeginAddress, 4));
        f.end = static_cast<uint32_t>(LeValue(e + X::EndAddress, 4));
        f.unwind = static_cast<uint32_t>(LeValue(e + X::UnwindInfoAddress, 4));
        f.packed = false;
      } else {
        f.begin = static_cast<uint32_t>(LeValue(e + A::BeginAddress, 4));
        f.unwind = static_cast<uint32_t>(LeValue(e + A::UnwindData, 4));
        f.packed = (f.unwind & A::kFlagMask) != 0;
        // The length is in the .xdata record's first word, or packed in the entry.
        const uint64_t length =
            f.packed
                ? ((f.unwind >> A::kPackedLengthShift) & A::kPackedLengthMask) * A::kInstructionSize
                : (image.ValueAt(f.unwind, 4) & A::kXdataLengthMask) * A::kInstructionSize;
        f.end = uint64_t{f.begin} + length;
      }
      take(f);
    }
  }
}

}  // namespace tarvil::pe
