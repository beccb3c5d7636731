// The exception directory: the function entries of x64, IA-64 and ARM64 code.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "pe/parts/part.h"

namespace tarvil::pe {

// One function entry (RUNTIME_FUNCTION), as its bytes say it.
struct RuntimeFunction {
  uint64_t index = 0;              // from 0, in the directory's order
  std::optional<uint64_t> offset;  // where its bytes lie in the file, where they do
  uint32_t rva = 0;                // where it lies in the image
  uint32_t begin = 0;              // BeginAddress
  // EndAddress (x64, IA-64), or where the function ends by the length its
  // unwind data give (ARM64).
  uint64_t end = 0;
  uint32_t unwind = 0;  // UnwindInfoAddress (x64, IA-64) or UnwindData (ARM64)
  bool packed = false;  // ARM64: the unwind data are packed in the entry itself
};

// ARM64 unwind data packed in the entry (Flag 1 or 2), field by field as the
// "Packed unwind data" layout of Microsoft's "ARM64 exception handling" page
// gives them: Flag (bits 0-1), FunctionLength (2-12, in 4-byte instructions),
// RegF (13-15), RegI (16-19), H (20), CR (21-22), FrameSize (23-31, in 16 bytes).
struct Arm64PackedUnwind {
  uint32_t flag = 0;
  uint32_t function_length = 0;
  uint32_t reg_f = 0;
  uint32_t reg_i = 0;
  uint32_t h = 0;
  uint32_t cr = 0;
  uint32_t frame_size = 0;
};
Arm64PackedUnwind DecodeArm64PackedUnwind(uint32_t unwind_data);

class ExceptionsPart : public Part {
 public:
  enum class Kind : uint8_t { kNone, kX64, kIa64, kArm64 };

  void Read(const Image& image) override;

  const std::optional<Directory>& directory() const { return directory_; }
  // The machine whose entries are read; kNone where the machine's are not.
  Kind kind() const { return kind_; }
  // Whether the machine's entries are read (x64, IA-64 or ARM64).
  bool readable() const { return kind_ != Kind::kNone; }
  // The entries read (the cap and the mapping may cut the directory).
  uint64_t count() const { return count_; }
  // Entries the cap left out.
  uint64_t left_out() const { return left_out_; }
  const std::vector<Problem>& problems() const { return problems_; }

  // Reads the entries, in order, each handed to take: they are read when
  // asked for, not kept.
  void ForEachEntry(const std::function<void(const RuntimeFunction&)>& take) const;

 private:
  const Image* image_ = nullptr;
  std::optional<Directory> directory_;
  Kind kind_ = Kind::kNone;
  uint32_t entry_size_ = 0;  // 12 (x64, IA-64) or 8 (ARM64); 0 for other machines
  uint64_t count_ = 0;
  uint64_t left_out_ = 0;
  std::vector<Problem> problems_;
};

}  // namespace tarvil::pe
