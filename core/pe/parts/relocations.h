// The base relocations: blocks and their entries.
#pragma once

#include "pe/parts/part.h"

namespace tarvil::pe {

class RelocationsPart : public Part {
 public:
  void Read(const Image& image) override;
  void AddNodes(std::vector<Node>& top) const override;
  void WriteJson(JsonWriter& json) const override;
};

}  // namespace tarvil::pe
