#include "pe/parts/exceptions.h"

namespace tarvil::pe {

void ExceptionsPart::Read(const Image&) {}

void ExceptionsPart::AddNodes(std::vector<Node>&) const {}

void ExceptionsPart::WriteJson(JsonWriter& json) const {
  json.Key("exceptions");
  json.Null();
}

}  // namespace tarvil::pe
