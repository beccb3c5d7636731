// The overlay: the bytes past everything the headers and directories place.
#pragma once

#include "pe/parts/part.h"

namespace tarvil::pe {

class OverlayPart : public Part {
 public:
  void Read(const Image& image) override;
  void AddNodes(std::vector<Node>& top) const override;
  void WriteJson(JsonWriter& json) const override;
};

}  // namespace tarvil::pe
