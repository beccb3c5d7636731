// The export directory's node and JSON key.
#pragma once

#include <vector>

#include "pe/node.h"
#include "pe/parts/exports.h"
#include "text/json.h"

namespace tarvil::pe::present {

// "Экспорт: NAME.dll": the record's fields, the DLL's name, one row a name of
// a function (or the function, where it has none), the problems, the cap's row.
void ExportsNodes(const ExportsPart& part, std::vector<Node>& top);
// "exports": {"dll", "timestamp", "base", "functions": [...]}, or null where
// the record was not read.
void ExportsJson(const ExportsPart& part, JsonWriter& json);

}  // namespace tarvil::pe::present
