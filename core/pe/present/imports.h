// The import tables' nodes and JSON keys: the imports, the delay-load imports
// and the bound imports.
#pragma once

#include <vector>

#include "pe/node.h"
#include "pe/parts/imports.h"
#include "text/json.h"

namespace tarvil::pe::present {

// "Импорт", "Отложенный импорт" and "Связанный импорт", where their directories
// are given: a row a DLL, then a node a DLL with its descriptor's rows and a
// row a function (a row a forwarder reference for the bound ones).
void ImportsNodes(const ImportsPart& part, std::vector<Node>& top);
// "imports", "delay_imports": a DLL's name and its functions; "bound_imports":
// a bound DLL's name and date.
void ImportsJson(const ImportsPart& part, JsonWriter& json);

}  // namespace tarvil::pe::present
