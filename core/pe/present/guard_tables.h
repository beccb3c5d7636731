// The guard tables' nodes, under the load configuration's, and their JSON keys
// in its object.
#pragma once

#include <vector>

#include "pe/node.h"
#include "pe/parts/guard_tables.h"
#include "text/json.h"

namespace tarvil::pe::present {

// A node for each table the file has: its entries, a row each, then a row
// for the entries left out and the problems' rows.
void GuardTablesNodes(const GuardTables& tables, std::vector<Node>& children);
// "guard_cf_functions", "guard_iat_entries", "guard_long_jump_targets",
// "guard_eh_continuations" ([{"rva", "flags"}]) and "se_handlers" ([RVA]),
// each [] where the file has no such table.
void GuardTablesJson(const GuardTables& tables, JsonWriter& json);

}  // namespace tarvil::pe::present
