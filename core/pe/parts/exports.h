// The export directory: the DLL's name, its functions, their names and forwarders.
#pragma once

#include "pe/parts/part.h"

namespace tarvil::pe {

class ExportsPart : public Part {
 public:
  void Read(const Image& image) override;
  void AddNodes(std::vector<Node>& top) const override;
  void WriteJson(JsonWriter& json) const override;
};

}  // namespace tarvil::pe
