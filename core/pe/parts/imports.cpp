#include "pe/parts/imports.h"

namespace tarvil::pe {

void ImportsPart::Read(const Image&) {}

void ImportsPart::AddNodes(std::vector<Node>&) const {}

void ImportsPart::WriteJson(JsonWriter& json) const {
  json.Key("imports");
  json.BeginArray();
  json.EndArray();
  json.Key("delay_imports");
  json.BeginArray();
  json.EndArray();
  json.Key("bound_imports");
  json.BeginArray();
  json.EndArray();
}

}  // namespace tarvil::pe
