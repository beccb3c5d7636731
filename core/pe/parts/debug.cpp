#include "pe/parts/debug.h"

namespace tarvil::pe {

void DebugPart::Read(const Image&) {}

void DebugPart::AddNodes(std::vector<Node>&) const {}

void DebugPart::WriteJson(JsonWriter& json) const {
  json.Key("debug");
  json.BeginArray();
  json.EndArray();
}

}  // namespace tarvil::pe
