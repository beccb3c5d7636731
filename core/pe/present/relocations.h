// The base relocations' nodes and JSON key.
#pragma once

#include <vector>

#include "pe/node.h"
#include "pe/parts/relocations.h"
#include "text/json.h"

namespace tarvil::pe::present {

// "Перемещения": one row a block, then the caps' and the problems' rows;
// below it a node a block, one row an entry.
void RelocationsNodes(const RelocationsPart& part, std::vector<Node>& top);
// "relocations": {"blocks": N, "entries": N}, or null where there are none.
void RelocationsJson(const RelocationsPart& part, JsonWriter& json);

}  // namespace tarvil::pe::present
