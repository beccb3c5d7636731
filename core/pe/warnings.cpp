#include "pe/warnings.h"

#include "pe/structure.h"

namespace tarvil::pe {

void Warnings::Find(const Structure&) {}

void Warnings::Mark(std::vector<Node>&) const {}

void Warnings::WriteJson(JsonWriter& json) const {
  json.Key("warnings");
  json.BeginArray();
  json.EndArray();
}

}  // namespace tarvil::pe
