// Hybrid images and the dynamic value relocation table. Windows 11 on ARM64
// tells ARM64EC and ARM64X images from x64 and ARM64 ones, and x86 images
// compiled in part for ARM64 (CHPE) from plain x86 ones, by the CHPE metadata
// the load configuration points at (CHPEMetadataPointer), and an ARM64X image
// also by the ARM64X relocations of its dynamic value relocation table
// (DynamicValueRelocTableOffset in section DynamicValueRelocTableSection).
// The layouts are those of pe/layout/chpe.h. Long tables are read when asked
// for, not kept.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "pe/layout/field.h"
#include "pe/parts/part.h"

namespace tarvil::pe {

class LoadConfigPart;

// A table the metadata points at: its RVA and count, and how many entries
// were read (the mapping and the cap may cut it).
struct HybridTable {
  uint32_t rva = 0;
  uint64_t count = 0;
  uint64_t read = 0;
  uint64_t left_out = 0;
};

// One entry of a code range table, an entry point table or a redirection
// table: its place and its three words (the third 0 where it has two).
struct HybridEntry {
  uint64_t index = 0;
  std::optional<uint64_t> offset;
  uint32_t at = 0;
  uint32_t words[3] = {};
};

// One relocation of the dynamic value relocation table.
struct DynamicRelocation {
  uint64_t index = 0;
  std::optional<uint64_t> offset;
  uint32_t at = 0;           // its header's RVA
  uint64_t symbol = 0;       // IMAGE_DYNAMIC_RELOCATION_ kind (6: ARM64X)
  uint32_t header_size = 0;  // version 2: HeaderSize; version 1: the header's own size
  uint32_t symbol_group = 0;
  uint32_t flags = 0;
  uint32_t fixups_rva = 0;  // where its fixups start
  uint32_t fixups_size = 0;
  // An ARM64X relocation's fixups as its walk found them (up to the cap), and
  // what stopped the walk.
  uint64_t fixups = 0;
  std::vector<Problem> problems;
};

// One ARM64X fixup: what it does at rva.
struct Arm64xFixup {
  std::optional<uint64_t> offset;  // of its record
  uint32_t at = 0;                 // the record's RVA
  uint32_t rva = 0;                // the RVA it patches
  uint32_t type = 0;               // 0 zero fill, 1 value, 2 delta
  uint32_t size = 0;               // bytes zeroed or set (zero fill, value)
  uint64_t value = 0;              // the value set, or the delta's magnitude in bytes
  bool negative = false;           // a delta that subtracts
};

class HybridPart {
 public:
  enum class Metadata : uint8_t { kNone, kArm64ec, kX86 };
  // What the machine and the hybrid metadata make of the image.
  enum class Detail : uint8_t { kNone, kArm64ec, kArm64x, kChpeX86 };

  // Reads what the load configuration's fields point at.
  void Read(const Image& image, const LoadConfigPart& load_config);

  Detail detail() const { return detail_; }

  // The CHPE metadata: whether the load configuration points at some, its
  // layout (by the machine), where it lies and its bytes as far as read.
  bool has_metadata() const { return metadata_va_ != 0; }
  uint64_t metadata_va() const { return metadata_va_; }
  Metadata metadata() const { return metadata_; }
  std::optional<uint32_t> metadata_rva() const { return metadata_rva_; }
  std::optional<uint64_t> metadata_offset() const { return metadata_offset_; }
  const std::vector<uint8_t>& metadata_bytes() const { return metadata_bytes_; }
  // The fields of its layout that its version has.
  std::span<const layout::Field> metadata_fields() const;
  uint32_t version() const { return version_; }
  const std::vector<Problem>& metadata_problems() const { return metadata_problems_; }

  // The code ranges (words: start with the kind bits, length), the ARM64EC
  // entry points (start, end, entry) and redirections (source, destination).
  const HybridTable& code_ranges() const { return code_ranges_; }
  const HybridTable& entry_points() const { return entry_points_; }
  const HybridTable& redirections() const { return redirections_; }
  void ForEachEntry(const HybridTable& table, uint32_t entry_size,
                    const std::function<void(const HybridEntry&)>& take) const;

  // The dynamic value relocation table, where the load configuration gives one.
  bool has_relocations() const { return relocations_rva_.has_value(); }
  std::optional<uint32_t> relocations_rva() const { return relocations_rva_; }
  std::optional<uint64_t> relocations_offset() const { return relocations_offset_; }
  uint32_t relocations_version() const { return relocations_version_; }
  uint32_t relocations_size() const { return relocations_size_; }
  const std::vector<DynamicRelocation>& relocations() const { return relocations_; }
  const std::vector<Problem>& relocation_problems() const { return relocation_problems_; }
  // The fixups of an ARM64X relocation, in order, up to the cap.
  void ForEachArm64xFixup(const DynamicRelocation& relocation,
                          const std::function<void(const Arm64xFixup&)>& take) const;

 private:
  void ReadMetadata(const Image& image);
  void ReadTable(const Image& image, uint32_t rva, uint64_t count, uint32_t entry_size,
                 const char* name, HybridTable& table);
  void ReadRelocations(const Image& image, const LoadConfigPart& load_config);
  // Walks the fixups of relocation, handing each to take; gives the count and
  // adds what stopped the walk to problems.
  uint64_t WalkArm64x(const DynamicRelocation& relocation,
                      const std::function<void(const Arm64xFixup&)>& take,
                      std::vector<Problem>* problems) const;

  const Image* image_ = nullptr;
  Detail detail_ = Detail::kNone;
  uint64_t metadata_va_ = 0;
  Metadata metadata_ = Metadata::kNone;
  std::optional<uint32_t> metadata_rva_;
  std::optional<uint64_t> metadata_offset_;
  std::vector<uint8_t> metadata_bytes_;
  uint32_t version_ = 0;
  std::vector<Problem> metadata_problems_;
  HybridTable code_ranges_;
  HybridTable entry_points_;
  HybridTable redirections_;

  std::optional<uint32_t> relocations_rva_;
  std::optional<uint64_t> relocations_offset_;
  uint32_t relocations_version_ = 0;
  uint32_t relocations_size_ = 0;
  std::vector<DynamicRelocation> relocations_;
  std::vector<Problem> relocation_problems_;
};

}  // namespace tarvil::pe
