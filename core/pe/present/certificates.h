// The certificate table's node and JSON key.
#pragma once

#include <cstdint>
#include <vector>

#include "pe/meaning.h"
#include "pe/node.h"
#include "pe/parts/certificates.h"
#include "text/json.h"

namespace tarvil::pe::present {

// "Таблица сертификатов": the table's row, each entry's fields, then the
// cap's and the problem's rows.
void CertificatesNodes(const CertificatesPart& part, std::vector<Node>& top);
// "certificates": [{"offset", "length", "revision", "type"}...].
void CertificatesJson(const CertificatesPart& part, JsonWriter& json);

// What a certificate entry's revision and type are, by their WIN_CERT_ names.
Meaning CertificateRevisionMeaning(uint16_t revision);
Meaning CertificateTypeMeaning(uint16_t type);

}  // namespace tarvil::pe::present
