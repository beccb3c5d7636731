// The base relocations: blocks and their entries.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "pe/layout/directories.h"
#include "pe/parts/part.h"

namespace tarvil::pe {

// One 16-bit entry of a block, as its bytes say it.
struct RelocationEntry {
  uint32_t index = 0;              // from 0, in the block
  std::optional<uint64_t> offset;  // where its bytes lie in the file, where they do
  uint32_t rva = 0;                // where it lies in the image
  uint16_t word = 0;               // the entry as it lies
  uint32_t type = 0;               // its top 4 bits
  uint64_t target = 0;             // the block's page plus its low 12 bits
  // The entry after a HIGHADJ one: its parameter, no entry of its own.
  bool parameter = false;
};

class RelocationsPart : public Part {
 public:
  void Read(const Image& image) override;

  struct Block {
    uint32_t rva = 0;      // of its header
    uint32_t page = 0;     // VirtualAddress
    uint32_t size = 0;     // SizeOfBlock
    uint32_t entries = 0;  // the 16-bit entries read (the total cap may cut the last block)
  };
  // Whether the directory is given.
  bool present() const { return directory_.has_value(); }
  // The machine the types of the entries are read for.
  uint16_t machine() const { return machine_; }
  const std::vector<Block>& blocks() const { return blocks_; }
  uint64_t entries() const { return entries_; }
  // Entries of the last block the cap on all entries left out, and the
  // directory's bytes left unread after the cap on entries or on blocks.
  uint64_t entries_left_out() const { return entries_left_out_; }
  uint64_t bytes_left() const { return bytes_left_; }
  // What ended the reading of the blocks before the directory's end.
  const std::vector<Problem>& problems() const { return problems_; }

  // Where a block's header lies in the file, and its bytes.
  std::optional<uint64_t> OffsetOf(const Block& block) const;
  std::array<uint8_t, layout::base_relocation::kSize> HeaderOf(const Block& block) const;
  // The entries of a block its node shows (the cap on a block's entries may
  // leave some out).
  uint32_t Shown(const Block& block) const;
  // Reads the entries of the block that its node shows, in order, each handed
  // to take (a callable taking a const RelocationEntry&): they are read when
  // asked for, not kept. A template, so that a node of a million entries pays
  // no call through a pointer for each.
  template <class Take>
  void ForEachEntry(const Block& block, Take&& take) const;

 private:
  const Image* image_ = nullptr;
  std::optional<Directory> directory_;
  uint16_t machine_ = 0;
  std::vector<Block> blocks_;
  uint64_t entries_ = 0;
  uint64_t entries_left_out_ = 0;  // of the last block, by the total cap
  uint64_t bytes_left_ = 0;        // of the directory, not read after a cap
  std::vector<Problem> problems_;
};

template <class Take>
void RelocationsPart::ForEachEntry(const Block& b, Take&& take) const {
  namespace R = layout::base_relocation;
  const Image& image = *image_;
  const uint32_t shown = Shown(b);
  std::vector<uint8_t> bytes(size_t{shown} * R::kEntrySize);
  image.ReadRva(b.rva + R::kSize, bytes.data(), bytes.size());
  // The file holds the block's bytes from offset on for in_file of them (Read
  // made sure the block is mapped); past them the loader maps zeros.
  const std::optional<Place> place = image.Locate(b.rva);
  RelocationEntry e;
  bool parameter = false;  // the entry after HIGHADJ
  for (uint32_t i = 0; i < shown; ++i) {
    const uint32_t at = R::kSize + i * R::kEntrySize;
    e.index = i;
    e.word = static_cast<uint16_t>(LeValue(bytes.data() + size_t{i} * R::kEntrySize, 2));
    e.offset.reset();
    if (place && at < place->in_file) e.offset = place->offset + at;
    e.rva = b.rva + at;
    e.type = e.word >> R::kTypeShift;
    e.target = uint64_t{b.page} + (e.word & R::kOffsetMask);
    e.parameter = parameter;
    parameter = !parameter && e.type == R::kHighAdj;
    take(static_cast<const RelocationEntry&>(e));
  }
}

}  // namespace tarvil::pe
