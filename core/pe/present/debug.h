// The debug directory's nodes and JSON key.
#pragma once

#include <vector>

#include "pe/node.h"
#include "pe/parts/debug.h"
#include "text/json.h"

namespace tarvil::pe::present {

// "Отладочная информация": a row an entry, then the cap's and the problem's
// rows; below it a node an entry, its fields and its CodeView or REPRO data.
void DebugNodes(const DebugPart& part, std::vector<Node>& top);
// "debug": an object an entry, with its PDB path, GUID and age where it has them.
void DebugJson(const DebugPart& part, JsonWriter& json);

}  // namespace tarvil::pe::present
