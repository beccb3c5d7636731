// The CLR header of a .NET assembly and its metadata's version and streams.
#pragma once

#include "pe/parts/part.h"

namespace tarvil::pe {

class ClrPart : public Part {
 public:
  void Read(const Image& image) override;
  void AddNodes(std::vector<Node>& top) const override;
  void WriteJson(JsonWriter& json) const override;
};

}  // namespace tarvil::pe
