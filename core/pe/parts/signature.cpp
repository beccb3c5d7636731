#include "pe/parts/signature.h"

namespace tarvil::pe {

void SignaturePart::Read(const Image&) {}

void SignaturePart::AddNodes(std::vector<Node>&) const {}

void SignaturePart::WriteJson(JsonWriter& json) const {
  json.Key("signature");
  json.Null();
}

}  // namespace tarvil::pe
