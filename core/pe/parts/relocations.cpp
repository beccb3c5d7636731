#include "pe/parts/relocations.h"

#include <algorithm>

#include "pe/layout/directories.h"

namespace tarvil::pe {

namespace L = layout;
namespace R = layout::base_relocation;

// Blocks follow one another up to the directory's size. A block shorter than
// its header (size 0 included) or running past the directory's end ends the
// reading: the loader would not find the next block either.
void RelocationsPart::Read(const Image& image) {
  image_ = &image;
  directory_ = image.directory(L::data_directory::kBaseReloc);
  if (!directory_) return;
  machine_ = image.machine();
  const Limits& limits = image.limits();
  const uint64_t end = directory_->size;
  uint64_t at = 0;
  while (at < end) {
    const uint64_t index = blocks_.size() + 1;
    if (blocks_.size() >= limits.relocation_blocks) {
      bytes_left_ = end - at;
      break;
    }
    if (end - at < R::kSize) {
      problems_.push_back({ProblemCode::kRelocationsTailShort, {index - 1, end - at}});
      break;
    }
    const uint64_t rva64 = uint64_t{directory_->rva} + at;
    const std::optional<Place> place =
        rva64 <= UINT32_MAX ? image.Locate(static_cast<uint32_t>(rva64)) : std::nullopt;
    uint8_t header[R::kSize];
    if (!place || image.ReadRva(static_cast<uint32_t>(rva64), header, R::kSize) < R::kSize) {
      problems_.push_back({ProblemCode::kRelocationsBlockOutside, {index, rva64}});
      break;
    }
    const auto rva = static_cast<uint32_t>(rva64);
    Block b;
    b.rva = rva;
    b.page = static_cast<uint32_t>(LeValue(header + R::VirtualAddress, 4));
    b.size = static_cast<uint32_t>(LeValue(header + R::SizeOfBlock, 4));
    if (b.size < R::kSize) {
      problems_.push_back({ProblemCode::kRelocationsBlockSizeSmall, {index, rva, b.size}});
      break;
    }
    if (b.size > end - at) {
      problems_.push_back(
          {ProblemCode::kRelocationsBlockPastDirectory, {index, rva, b.size, end - at}});
      break;
    }
    if (b.size > place->in_file + place->zeros) {
      problems_.push_back({ProblemCode::kRelocationsBlockPastSection, {index, rva}});
      break;
    }
    const uint64_t count = (b.size - R::kSize) / R::kEntrySize;
    const uint64_t room =
        limits.relocation_entries - std::min<uint64_t>(entries_, limits.relocation_entries);
    b.entries = static_cast<uint32_t>(std::min(count, room));
    entries_ += b.entries;
    blocks_.push_back(b);
    at += b.size;
    if (b.entries < count) {
      entries_left_out_ = count - b.entries;
      bytes_left_ = end - at;
      break;
    }
  }
}

std::optional<uint64_t> RelocationsPart::OffsetOf(const Block& block) const {
  return image_->OffsetOf(block.rva);
}

std::array<uint8_t, R::kSize> RelocationsPart::HeaderOf(const Block& block) const {
  // The header's two fields are what Read took from its bytes.
  std::array<uint8_t, R::kSize> header{};
  for (uint32_t i = 0; i < 4; ++i) {
    header[R::VirtualAddress + i] = static_cast<uint8_t>(block.page >> (8 * i));
    header[R::SizeOfBlock + i] = static_cast<uint8_t>(block.size >> (8 * i));
  }
  return header;
}

uint32_t RelocationsPart::Shown(const Block& block) const {
  return std::min(block.entries, image_->limits().relocation_block_entries);
}

}  // namespace tarvil::pe
