// The load configuration's node and JSON key.
#pragma once

#include <vector>

#include "pe/node.h"
#include "pe/parts/load_config.h"
#include "text/json.h"

namespace tarvil::pe::present {

// "Конфигурация загрузки (32 бита)": its fields as far as Size covers, then a
// row for the fields past those the program knows and the problem's row.
void LoadConfigNodes(const LoadConfigPart& part, std::vector<Node>& top);
// "load_config": {"size", "security_cookie", "guard_flags", and the guard
// tables' lists}, or null.
void LoadConfigJson(const LoadConfigPart& part, JsonWriter& json);

}  // namespace tarvil::pe::present
