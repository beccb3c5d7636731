// The exception directory: the function entries of x64 and ARM64 code.
#pragma once

#include "pe/parts/part.h"

namespace tarvil::pe {

class ExceptionsPart : public Part {
 public:
  void Read(const Image& image) override;
  void AddNodes(std::vector<Node>& top) const override;
  void WriteJson(JsonWriter& json) const override;
};

}  // namespace tarvil::pe
