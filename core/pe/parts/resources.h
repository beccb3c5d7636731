// The resource tree, the version resource decoded and the manifest as text.
#pragma once

#include "pe/parts/part.h"

namespace tarvil::pe {

class ResourcesPart : public Part {
 public:
  void Read(const Image& image) override;
  void AddNodes(std::vector<Node>& top) const override;
  void WriteJson(JsonWriter& json) const override;
};

}  // namespace tarvil::pe
