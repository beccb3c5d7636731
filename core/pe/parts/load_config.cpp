#include "pe/parts/load_config.h"

namespace tarvil::pe {

void LoadConfigPart::Read(const Image&) {}

void LoadConfigPart::AddNodes(std::vector<Node>&) const {}

void LoadConfigPart::WriteJson(JsonWriter& json) const {
  json.Key("load_config");
  json.Null();
}

}  // namespace tarvil::pe
