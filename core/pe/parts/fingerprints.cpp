#include "pe/parts/fingerprints.h"

namespace tarvil::pe {

void FingerprintsPart::Read(const Image&) {}

void FingerprintsPart::AddNodes(std::vector<Node>&) const {}

void FingerprintsPart::WriteJson(JsonWriter& json) const {
  json.Key("fingerprints");
  json.Null();
}

}  // namespace tarvil::pe
