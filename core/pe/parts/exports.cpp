#include "pe/parts/exports.h"

namespace tarvil::pe {

void ExportsPart::Read(const Image&) {}

void ExportsPart::AddNodes(std::vector<Node>&) const {}

void ExportsPart::WriteJson(JsonWriter& json) const {
  json.Key("exports");
  json.Null();
}

}  // namespace tarvil::pe
