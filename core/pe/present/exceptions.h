// The exception directory's node and JSON key.
#pragma once

#include <vector>

#include "pe/node.h"
#include "pe/parts/exceptions.h"
#include "text/json.h"

namespace tarvil::pe::present {

// "Исключения (x64)": one row an entry, then the cap's and the problems' rows.
void ExceptionsNodes(const ExceptionsPart& part, std::vector<Node>& top);
// "exceptions": {"entries": N}, or null where there are none to read.
void ExceptionsJson(const ExceptionsPart& part, JsonWriter& json);

}  // namespace tarvil::pe::present
