#include "pe/parts/certificates.h"

namespace tarvil::pe {

void CertificatesPart::Read(const Image&) {}

void CertificatesPart::AddNodes(std::vector<Node>&) const {}

void CertificatesPart::WriteJson(JsonWriter& json) const {
  json.Key("certificates");
  json.BeginArray();
  json.EndArray();
}

}  // namespace tarvil::pe
