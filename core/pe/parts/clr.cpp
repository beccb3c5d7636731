#include "pe/parts/clr.h"

namespace tarvil::pe {

void ClrPart::Read(const Image&) {}

void ClrPart::AddNodes(std::vector<Node>&) const {}

void ClrPart::WriteJson(JsonWriter& json) const {
  json.Key("clr");
  json.Null();
}

}  // namespace tarvil::pe
