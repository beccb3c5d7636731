// The Rich header between the DOS stub and the PE header: its key, entries and checksum.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pe/parts/part.h"

namespace tarvil::pe {

struct RichEntry {
  uint16_t product = 0;  // the high 16 bits of comp.id
  uint16_t build = 0;    // the low 16 bits
  uint32_t count = 0;
};

class RichPart : public Part {
 public:
  void Read(const Image& image) override;
  void AddNodes(std::vector<Node>& top) const;
  void WriteJson(JsonWriter& json) const;

  // Whether a whole Rich header was found: "Rich", its key and "DanS" before it.
  bool whole() const { return has_key_ && has_dans_; }
  uint32_t key() const { return key_; }
  // The checksum worked out as the linker does; the header is intact when it equals the key.
  uint32_t checksum() const { return checksum_; }
  const std::vector<RichEntry>& entries() const { return entries_; }
  // The entries the header holds, those the cap left out of entries() too.
  uint64_t entries_total() const { return entries_total_; }

 private:
  bool found_ = false;  // a "Rich" marker lies in the stub
  uint64_t rich_offset_ = 0;
  bool has_key_ = false;
  uint32_t key_ = 0;
  bool has_dans_ = false;
  uint64_t dans_offset_ = 0;
  uint32_t padding_[3] = {};  // as XORed back; zero in a well-formed header
  std::vector<RichEntry> entries_;
  uint64_t entries_total_ = 0;
  uint32_t checksum_ = 0;
  std::string problem_;
};

}  // namespace tarvil::pe
