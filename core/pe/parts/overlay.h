// The overlay: the bytes past everything the headers and directories place.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "pe/parts/part.h"

namespace tarvil::pe {

// Where the overlay of image starts (see OverlayPart::Read), or nothing where
// it has none or is not a PE file.
std::optional<uint64_t> OverlayStart(const Image& image);

class OverlayPart : public Part {
 public:
  void Read(const Image& image) override;
  void AddNodes(std::vector<Node>& top) const;
  void WriteJson(JsonWriter& json) const;

  // Where the overlay starts, or nothing where the file has none.
  std::optional<uint64_t> offset() const { return offset_; }
  uint64_t size() const { return size_; }

 private:
  std::optional<uint64_t> offset_;
  uint64_t size_ = 0;
  std::vector<uint8_t> first_;  // its first bytes, as shown
  // The certificate table, where it lies in the overlay.
  std::optional<std::pair<uint64_t, uint32_t>> certificates_;
};

}  // namespace tarvil::pe
