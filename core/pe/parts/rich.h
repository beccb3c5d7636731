// The Rich header between the DOS stub and the PE header: its key, entries and checksum.
#pragma once

#include "pe/parts/part.h"

namespace tarvil::pe {

class RichPart : public Part {
 public:
  void Read(const Image& image) override;
  void AddNodes(std::vector<Node>& top) const override;
  void WriteJson(JsonWriter& json) const override;
};

}  // namespace tarvil::pe
