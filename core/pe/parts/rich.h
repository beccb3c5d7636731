// The Rich header between the DOS stub and the PE header: its key, entries and checksum.
#pragma once

#include <array>
#include <cstdint>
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

  // Whether a "Rich" marker lies in the stub, and where.
  bool found() const { return found_; }
  uint64_t rich_offset() const { return rich_offset_; }
  // Whether the key follows the marker in the stub.
  bool has_key() const { return has_key_; }
  // Whether "DanS" was found before "Rich" with the key, and where.
  bool has_dans() const { return has_dans_; }
  uint64_t dans_offset() const { return dans_offset_; }
  // Whether a whole Rich header was found: "Rich", its key and "DanS" before it.
  bool whole() const { return has_key_ && has_dans_; }
  uint32_t key() const { return key_; }
  // The three dwords after "DanS" as XORed back with the key: zero in a
  // well-formed header; where they lie.
  const std::array<uint32_t, 3>& padding() const { return padding_; }
  uint64_t padding_offset() const;
  // The checksum worked out as the linker does; the header is intact when it equals the key.
  uint32_t checksum() const { return checksum_; }
  const std::vector<RichEntry>& entries() const { return entries_; }
  // Where entry index (from 0) lies in the file.
  uint64_t entry_offset(uint64_t index) const;
  // The entries the header holds, those the cap left out of entries() too.
  uint64_t entries_total() const { return entries_total_; }
  const std::vector<Problem>& problems() const { return problems_; }

 private:
  bool found_ = false;  // a "Rich" marker lies in the stub
  uint64_t rich_offset_ = 0;
  bool has_key_ = false;
  uint32_t key_ = 0;
  bool has_dans_ = false;
  uint64_t dans_offset_ = 0;
  std::array<uint32_t, 3> padding_{};
  std::vector<RichEntry> entries_;
  uint64_t entries_total_ = 0;
  uint32_t checksum_ = 0;
  std::vector<Problem> problems_;
};

}  // namespace tarvil::pe
