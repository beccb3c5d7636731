// The import tables: the imports, the delay-load imports and the bound imports.
#pragma once

#include "pe/parts/part.h"

namespace tarvil::pe {

class ImportsPart : public Part {
 public:
  void Read(const Image& image) override;
  void AddNodes(std::vector<Node>& top) const override;
  void WriteJson(JsonWriter& json) const override;
};

}  // namespace tarvil::pe
