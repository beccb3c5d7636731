#include "pe/parts/relocations.h"

namespace tarvil::pe {

void RelocationsPart::Read(const Image&) {}

void RelocationsPart::AddNodes(std::vector<Node>&) const {}

void RelocationsPart::WriteJson(JsonWriter& json) const {
  json.Key("relocations");
  json.Null();
}

}  // namespace tarvil::pe
