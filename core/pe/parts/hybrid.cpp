#include "pe/parts/hybrid.h"

#include <algorithm>
#include <string_view>

#include "pe/layout/chpe.h"
#include "pe/layout/directories.h"
#include "pe/parts/load_config.h"

namespace tarvil::pe {

namespace L = layout;
namespace D = layout::dynamic_relocations;

namespace {

constexpr uint16_t kMachineArm64ec = 0xA641;
constexpr uint16_t kMachineArm64x = 0xA64E;

// How many bytes from rva the image maps.
uint64_t MappedFrom(const Image& image, uint32_t rva) {
  const std::optional<Place> place = image.Locate(rva);
  return place ? place->in_file + place->zeros : 0;
}

}  // namespace

std::span<const L::Field> HybridPart::metadata_fields() const {
  if (metadata_ == Metadata::kArm64ec) return L::chpe_arm64ec::kFields;
  if (metadata_ != Metadata::kX86) return {};
  std::span<const L::Field> all = L::chpe_x86::kFields;
  const uint32_t size = version_ >= 3   ? L::chpe_x86::kSize
                        : version_ == 2 ? L::chpe_x86::kSizeVersion2
                                        : L::chpe_x86::kSizeVersion1;
  return all.first(size / 4);
}

void HybridPart::Read(const Image& image, const LoadConfigPart& load_config) {
  image_ = &image;
  metadata_va_ = load_config.Field("CHPEMetadataPointer").value_or(0);
  if (metadata_va_ != 0) ReadMetadata(image);
  ReadRelocations(image, load_config);

  bool arm64x_relocations = false;
  for (const DynamicRelocation& r : relocations_) {
    if (r.symbol == D::kArm64xSymbol) arm64x_relocations = true;
  }
  switch (image.machine()) {
    case kMachineArm64ec:
      detail_ = Detail::kArm64ec;
      break;
    case kMachineArm64x:
      detail_ = Detail::kArm64x;
      break;
    case L::machine::kArm64:
      if (has_metadata() || arm64x_relocations) detail_ = Detail::kArm64x;
      break;
    case L::machine::kAmd64:
      if (has_metadata()) detail_ = Detail::kArm64ec;
      break;
    case L::machine::kI386:
      if (has_metadata()) detail_ = Detail::kChpeX86;
      break;
    default:
      break;
  }
}

void HybridPart::ReadMetadata(const Image& image) {
  const uint16_t machine = image.machine();
  uint32_t size = 0;
  if (machine == L::machine::kI386) {
    metadata_ = Metadata::kX86;
    size = L::chpe_x86::kSize;
  } else if (machine == L::machine::kAmd64 || machine == L::machine::kArm64 ||
             machine == kMachineArm64ec || machine == kMachineArm64x) {
    metadata_ = Metadata::kArm64ec;
    size = L::chpe_arm64ec::kSize;
  } else {
    metadata_problems_.push_back({ProblemCode::kChpeMachine, {machine}});
    return;
  }
  metadata_rva_ = image.VaToRva(metadata_va_);
  if (!metadata_rva_) {
    metadata_problems_.push_back({ProblemCode::kChpeNotVa, {metadata_va_, image.image_base()}});
    return;
  }
  metadata_offset_ = image.OffsetOf(*metadata_rva_);
  metadata_bytes_.resize(size);
  const size_t got = image.ReadRva(*metadata_rva_, metadata_bytes_.data(), size);
  if (got >= 4) version_ = static_cast<uint32_t>(LeValue(metadata_bytes_.data(), 4));
  // The x86 layout's last fields come with later versions.
  if (metadata_ == Metadata::kX86) {
    size = static_cast<uint32_t>(metadata_fields().size() * 4);
    metadata_bytes_.resize(size);
  }
  if (got < size) {
    metadata_problems_.push_back({ProblemCode::kChpeCut, {got, size}});
    metadata_bytes_.resize(got);
  }
  const auto word = [this](uint32_t at) -> uint32_t {
    if (at + 4 > metadata_bytes_.size()) return 0;
    return static_cast<uint32_t>(LeValue(metadata_bytes_.data() + at, 4));
  };
  if (metadata_ == Metadata::kX86) {
    ReadTable(image, word(L::chpe_x86::CHPECodeAddressRangeOffset),
              word(L::chpe_x86::CHPECodeAddressRangeCount), L::chpe_range::kSize,
              "CHPECodeAddressRangeCount", code_ranges_);
    return;
  }
  using M = L::chpe_arm64ec;
  ReadTable(image, word(M::CodeMap), word(M::CodeMapCount), L::chpe_range::kSize, "CodeMapCount",
            code_ranges_);
  ReadTable(image, word(M::CodeRangesToEntryPoints), word(M::CodeRangesToEntryPointsCount),
            L::chpe_entry_point::kSize, "CodeRangesToEntryPointsCount", entry_points_);
  ReadTable(image, word(M::RedirectionMetadata), word(M::RedirectionMetadataCount),
            L::chpe_redirection::kSize, "RedirectionMetadataCount", redirections_);
}

void HybridPart::ReadTable(const Image& image, uint32_t rva, uint64_t count, uint32_t entry_size,
                           const char* name, HybridTable& table) {
  table.rva = rva;
  table.count = count;
  if (rva == 0 || count == 0) return;
  const uint64_t mapped = MappedFrom(image, rva) / entry_size;
  uint64_t n = count;
  if (n > mapped) {
    metadata_problems_.push_back(
        {ProblemCode::kChpeTableCut, {std::string_view(name), count, entry_size, mapped}});
    n = mapped;
  }
  table.read = std::min<uint64_t>(n, image.limits().hybrid_entries);
  table.left_out = n - table.read;
  if (table.left_out > 0) {
    metadata_problems_.push_back(
        {ProblemCode::kChpeTableCapped, {std::string_view(name), table.left_out}});
  }
}

void HybridPart::ForEachEntry(const HybridTable& table, uint32_t entry_size,
                              const std::function<void(const HybridEntry&)>& take) const {
  if (table.read == 0) return;
  const Image& image = *image_;
  const std::optional<Place> place = image.Locate(table.rva);
  constexpr uint64_t kChunk = 1024;
  std::vector<uint8_t> bytes(kChunk * entry_size);
  HybridEntry e;
  for (uint64_t first = 0; first < table.read; first += kChunk) {
    const uint64_t n = std::min(kChunk, table.read - first);
    image.ReadRva(static_cast<uint32_t>(table.rva + first * entry_size), bytes.data(),
                  n * entry_size);
    for (uint64_t i = 0; i < n; ++i) {
      const uint64_t into = (first + i) * entry_size;
      e.index = first + i;
      e.offset.reset();
      if (place && into < place->in_file) e.offset = place->offset + into;
      e.at = static_cast<uint32_t>(table.rva + into);
      for (uint32_t w = 0; w < 3; ++w) {
        e.words[w] = w * 4 < entry_size
                         ? static_cast<uint32_t>(LeValue(bytes.data() + i * entry_size + w * 4, 4))
                         : 0;
      }
      take(e);
    }
  }
}

// The table lies at DynamicValueRelocTableOffset in the section numbered
// DynamicValueRelocTableSection (from 1), or, in older images, at the VA
// DynamicValueRelocTable.
void HybridPart::ReadRelocations(const Image& image, const LoadConfigPart& load_config) {
  const uint64_t section = load_config.Field("DynamicValueRelocTableSection").value_or(0);
  const uint64_t offset = load_config.Field("DynamicValueRelocTableOffset").value_or(0);
  const uint64_t va = load_config.Field("DynamicValueRelocTable").value_or(0);
  if (section != 0) {
    if (section > image.sections().size()) {
      relocation_problems_.push_back(
          {ProblemCode::kDynamicRelocationsSection, {section, image.sections().size()}});
      return;
    }
    relocations_rva_ =
        static_cast<uint32_t>(image.sections()[section - 1].virtual_address + offset);
  } else if (va != 0) {
    relocations_rva_ = image.VaToRva(va);
    if (!relocations_rva_) {
      relocation_problems_.push_back(
          {ProblemCode::kDynamicRelocationsNotVa, {va, image.image_base()}});
      return;
    }
  } else {
    return;
  }
  const uint32_t rva = *relocations_rva_;
  relocations_offset_ = image.OffsetOf(rva);
  const uint64_t mapped = MappedFrom(image, rva);
  if (mapped < D::kHeaderSize) {
    relocation_problems_.push_back({ProblemCode::kDynamicRelocationsUnmapped, {rva}});
    return;
  }
  relocations_version_ = static_cast<uint32_t>(image.ValueAt(rva + D::Version, 4));
  relocations_size_ = static_cast<uint32_t>(image.ValueAt(rva + D::Size, 4));
  if (relocations_version_ != 1 && relocations_version_ != 2) {
    relocation_problems_.push_back(
        {ProblemCode::kDynamicRelocationsVersion, {relocations_version_}});
    return;
  }
  uint64_t size = relocations_size_;
  if (size > mapped - D::kHeaderSize) {
    relocation_problems_.push_back(
        {ProblemCode::kDynamicRelocationsPastMapping, {size, mapped - D::kHeaderSize}});
    size = mapped - D::kHeaderSize;
  }
  const std::optional<Place> place = image.Locate(rva);
  const uint32_t pointer = image.pe32plus() ? 8 : 4;
  const uint64_t cap = image.limits().dynamic_relocations;
  uint64_t at = 0;  // from the first relocation's header
  while (at < size) {
    if (relocations_.size() == cap) {
      // The rest are not walked: how many there are is not known.
      relocation_problems_.push_back({ProblemCode::kDynamicRelocationsCapped, {cap}});
      break;
    }
    DynamicRelocation r;
    r.index = relocations_.size();
    r.at = static_cast<uint32_t>(rva + D::kHeaderSize + at);
    if (place && D::kHeaderSize + at < place->in_file)
      r.offset = place->offset + D::kHeaderSize + at;
    const uint64_t left = size - at;
    uint64_t header = 0;
    uint64_t fixups = 0;
    if (relocations_version_ == 1) {
      header = pointer + 4;
      if (left >= header) {
        r.symbol = image.ValueAt(r.at, pointer);
        fixups = image.ValueAt(r.at + pointer, 4);
      }
    } else {
      header = 4 + 4 + pointer + 4 + 4;
      if (left >= header) {
        const uint64_t declared = image.ValueAt(r.at, 4);
        fixups = image.ValueAt(r.at + 4, 4);
        r.symbol = image.ValueAt(r.at + 8, pointer);
        r.symbol_group = static_cast<uint32_t>(image.ValueAt(r.at + 8 + pointer, 4));
        r.flags = static_cast<uint32_t>(image.ValueAt(r.at + 12 + pointer, 4));
        // A HeaderSize below the fields it holds is taken as their size.
        header = std::max(header, declared);
      }
    }
    if (left < header || left - header < fixups) {
      relocation_problems_.push_back(
          {ProblemCode::kDynamicRelocationsEntryCut, {r.index + 1, D::kHeaderSize + at}});
      break;
    }
    r.header_size = static_cast<uint32_t>(header);
    r.fixups_rva = static_cast<uint32_t>(r.at + header);
    r.fixups_size = static_cast<uint32_t>(fixups);
    if (r.symbol == D::kArm64xSymbol) r.fixups = WalkArm64x(r, nullptr, &r.problems);
    relocations_.push_back(std::move(r));
    at += header + fixups;
  }
}

void HybridPart::ForEachArm64xFixup(const DynamicRelocation& relocation,
                                    const std::function<void(const Arm64xFixup&)>& take) const {
  if (relocation.symbol != D::kArm64xSymbol) return;
  WalkArm64x(relocation, take, nullptr);
}

// The fixups lie in base relocation blocks (PageRVA, SizeOfBlock, then the
// records); a zero record pads a block to a multiple of 4 bytes, and ends its
// records. Every block and record counts toward the cap, so that a table of
// empty blocks over a large zero-filled section ends too; the records are
// read one at a time, never a whole block at once.
uint64_t HybridPart::WalkArm64x(const DynamicRelocation& relocation,
                                const std::function<void(const Arm64xFixup&)>& take,
                                std::vector<Problem>* problems) const {
  const Image& image = *image_;
  const uint64_t cap = image.limits().arm64x_fixups;
  const std::optional<Place> place = image.Locate(relocation.fixups_rva);
  const auto problem = [problems](Problem p) {
    if (problems != nullptr) problems->push_back(std::move(p));
  };
  uint64_t count = 0;
  uint64_t steps = 0;
  Arm64xFixup f;
  uint64_t at = 0;
  while (at + 8 <= relocation.fixups_size) {
    const auto block_rva = static_cast<uint32_t>(relocation.fixups_rva + at);
    const auto page = static_cast<uint32_t>(image.ValueAt(block_rva, 4));
    const uint64_t block_size = image.ValueAt(block_rva + 4, 4);
    if (block_size < 8 || block_size > relocation.fixups_size - at) {
      problem(
          {ProblemCode::kArm64xBlockSize, {block_rva, block_size, relocation.fixups_size - at}});
      return count;
    }
    uint64_t r = 8;
    while (r + 2 <= block_size) {
      if (++steps > cap) {
        problem({ProblemCode::kArm64xFixupsCapped, {cap}});
        return count;
      }
      f.at = static_cast<uint32_t>(block_rva + r);
      const auto record = static_cast<uint32_t>(image.ValueAt(f.at, 2));
      f.offset.reset();
      if (place && at + r < place->in_file) f.offset = place->offset + at + r;
      r += 2;
      if (record == 0) break;
      f.rva = page + (record & D::kFixupOffsetMask);
      f.type = (record >> D::kFixupTypeShift) & 0x3;
      f.negative = false;
      f.value = 0;
      f.size = 0;
      uint32_t follows = 0;
      if (f.type == D::kZeroFill) {
        f.size = 1u << (record >> D::kFixupSizeShift);
      } else if (f.type == D::kValue) {
        f.size = 1u << (record >> D::kFixupSizeShift);
        follows = f.size;
      } else if (f.type == D::kDelta) {
        follows = 2;
      } else {
        problem({ProblemCode::kArm64xRecordType, {record, f.at}});
        return count;
      }
      if (r + follows > block_size) {
        problem({ProblemCode::kArm64xRecordCut, {record, f.at}});
        return count;
      }
      const auto value_rva = static_cast<uint32_t>(block_rva + r);
      if (f.type == D::kValue) {
        f.value = image.ValueAt(value_rva, follows);
      } else if (f.type == D::kDelta) {
        const bool scale8 = ((record >> 15) & 1) != 0;
        f.negative = ((record >> 14) & 1) != 0;
        f.value = image.ValueAt(value_rva, 2) * (scale8 ? 8 : 4);
      }
      r += follows;
      ++count;
      if (take) take(f);
    }
    if (++steps > cap) {
      problem({ProblemCode::kArm64xFixupsCapped, {cap}});
      return count;
    }
    at += block_size;
  }
  return count;
}

}  // namespace tarvil::pe
