// The node and JSON key of every signature.
#pragma once

#include <vector>

#include "pe/node.h"
#include "pe/parts/signatures.h"
#include "text/json.h"

namespace tarvil::pe::present {

// "Подписи": a child node for each entry's signature, and under it a node for
// each signature nested in it; nothing where the table holds no signature.
void SignaturesNodes(const SignaturesPart& part, std::vector<Node>& top);
// "signatures": the list of the entries' signatures, each with "nested".
void SignaturesJson(const SignaturesPart& part, JsonWriter& json);

}  // namespace tarvil::pe::present
