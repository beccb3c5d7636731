// The base relocations: blocks and their entries.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pe/parts/part.h"

namespace tarvil::pe {

class RelocationsPart : public Part {
 public:
  void Read(const Image& image) override;
  void AddNodes(std::vector<Node>& top) const;
  void WriteJson(JsonWriter& json) const;

  struct Block {
    uint32_t rva = 0;      // of its header
    uint32_t page = 0;     // VirtualAddress
    uint32_t size = 0;     // SizeOfBlock
    uint32_t entries = 0;  // the 16-bit entries read (the total cap may cut the last block)
  };
  const std::vector<Block>& blocks() const { return blocks_; }
  uint64_t entries() const { return entries_; }
  // Entries of the last block the cap on all entries left out, and the
  // directory's bytes left unread after the cap on entries or on blocks.
  uint64_t entries_left_out() const { return entries_left_out_; }
  uint64_t bytes_left() const { return bytes_left_; }

 private:
  void FillTop(NodeRows& out) const;
  void FillBlock(const Block& block, size_t index, NodeRows& out) const;

  const Image* image_ = nullptr;
  std::optional<Directory> directory_;
  std::vector<Block> blocks_;
  uint64_t entries_ = 0;
  uint64_t entries_left_out_ = 0;  // of the last block, by the total cap
  uint64_t bytes_left_ = 0;        // of the directory, not read after a cap
  std::string problem_;
};

}  // namespace tarvil::pe
