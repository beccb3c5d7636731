// The signature's node and JSON key.
#pragma once

#include <string>
#include <vector>

#include "pe/node.h"
#include "pe/parts/signature.h"
#include "text/json.h"

namespace tarvil::pe::present {

// "Подпись": the signer, the digests and the verdict, then the cap's and the
// problems' rows; a child node for each certificate the signature carries.
void SignatureNodes(const SignaturePart& part, std::vector<Node>& top);
// "signature": the signer, the digest algorithm, the signing time, the
// verdict and the certificates; null where the file has no signature.
void SignatureJson(const SignaturePart& part, JsonWriter& json);

// A time as "YYYY-MM-DDTHH:MM:SSZ".
std::string SignatureTimeText(const SignatureTime& time);

}  // namespace tarvil::pe::present
