// The certificate table: each entry's length, revision and type.
#pragma once

#include "pe/parts/part.h"

namespace tarvil::pe {

class CertificatesPart : public Part {
 public:
  void Read(const Image& image) override;
  void AddNodes(std::vector<Node>& top) const override;
  void WriteJson(JsonWriter& json) const override;
};

}  // namespace tarvil::pe
