// The debug directory: its entries, CodeView records and REPRO hashes.
#pragma once

#include "pe/parts/part.h"

namespace tarvil::pe {

class DebugPart : public Part {
 public:
  void Read(const Image& image) override;
  void AddNodes(std::vector<Node>& top) const override;
  void WriteJson(JsonWriter& json) const override;
};

}  // namespace tarvil::pe
