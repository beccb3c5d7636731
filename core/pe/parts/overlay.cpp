#include "pe/parts/overlay.h"

namespace tarvil::pe {

void OverlayPart::Read(const Image&) {}

void OverlayPart::AddNodes(std::vector<Node>&) const {}

void OverlayPart::WriteJson(JsonWriter& json) const {
  json.Key("overlay");
  json.Null();
}

}  // namespace tarvil::pe
