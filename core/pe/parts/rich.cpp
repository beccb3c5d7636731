#include "pe/parts/rich.h"

namespace tarvil::pe {

void RichPart::Read(const Image&) {}

void RichPart::AddNodes(std::vector<Node>&) const {}

void RichPart::WriteJson(JsonWriter& json) const {
  json.Key("rich");
  json.Null();
}

}  // namespace tarvil::pe
