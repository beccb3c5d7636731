#include "pe/parts/tls.h"

namespace tarvil::pe {

void TlsPart::Read(const Image&) {}

void TlsPart::AddNodes(std::vector<Node>&) const {}

void TlsPart::WriteJson(JsonWriter& json) const {
  json.Key("tls");
  json.Null();
}

}  // namespace tarvil::pe
