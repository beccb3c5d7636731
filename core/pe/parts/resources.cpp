#include "pe/parts/resources.h"

namespace tarvil::pe {

void ResourcesPart::Read(const Image&) {}

void ResourcesPart::AddNodes(std::vector<Node>&) const {}

void ResourcesPart::WriteJson(JsonWriter& json) const {
  json.Key("resources");
  json.BeginArray();
  json.EndArray();
  json.Key("version");
  json.Null();
}

}  // namespace tarvil::pe
