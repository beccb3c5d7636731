// The fingerprints' node and JSON key.
#pragma once

#include <vector>

#include "pe/node.h"
#include "pe/parts/fingerprints.h"
#include "text/json.h"
#include "text/tr.h"

namespace tarvil::pe {

// The title of the fingerprints' node, shown through Tr; the form puts a node
// of its own under it while the fingerprints are worked out.
inline constexpr const char* kFingerprintsTitle = TrMark("Отпечатки");
// Its id (Node::id).
inline constexpr const char* kFingerprintsId = "fingerprints";

}  // namespace tarvil::pe

namespace tarvil::pe::present {

// "Отпечатки": the hashes, the import hash, the checksums, the entropy of each
// section and of the overlay; or the problem that stopped the reading.
void FingerprintsNodes(const FingerprintsPart& part, std::vector<Node>& top);
// "fingerprints": the hashes, the import hash, the computed checksum and the
// overlay's entropy, or null where the part was not read.
void FingerprintsJson(const FingerprintsPart& part, JsonWriter& json);

}  // namespace tarvil::pe::present
