// Fingerprints of the whole file: its hashes, the import hash, the entropy of
// its sections and overlay, and the PE checksum computed as the loader does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pe/parts/part.h"

namespace tarvil::pe {

class FingerprintsPart : public Part {
 public:
  void Read(const Image& image) override;
  void AddNodes(std::vector<Node>& top) const override;
  void WriteJson(JsonWriter& json) const override;

  // The checksum of the file as the loader computes it, where the file could be read.
  std::optional<uint32_t> computed_checksum() const { return computed_checksum_; }

 private:
  std::optional<uint32_t> computed_checksum_;
};

}  // namespace tarvil::pe
