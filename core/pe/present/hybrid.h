// The nodes and JSON keys of hybrid images: the CHPE metadata with its tables
// and the dynamic value relocation table with its ARM64X fixups.
#pragma once

#include <vector>

#include "pe/node.h"
#include "pe/parts/hybrid.h"
#include "text/json.h"

namespace tarvil::pe::present {

// "Метаданные CHPE": the kind of image, the metadata's fields, and a node for
// each of its tables; "Динамические перемещения": the table's header and a
// node for each relocation (an ARM64X one with its fixups).
void HybridNodes(const HybridPart& part, std::vector<Node>& top);
// "format_detail" ("ARM64EC", "ARM64X", "CHPE (x86 on ARM64)" or null),
// "chpe" and "dynamic_relocations" (objects, or null).
void HybridJson(const HybridPart& part, JsonWriter& json);

}  // namespace tarvil::pe::present
