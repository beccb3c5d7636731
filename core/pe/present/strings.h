// The strings' node and JSON key.
#pragma once

#include <vector>

#include "pe/node.h"
#include "pe/parts/strings.h"
#include "text/json.h"
#include "text/tr.h"

namespace tarvil::pe {

// The title of the strings' node, shown through Tr; the window puts a node of
// its own under it until the strings are found.
inline constexpr const char* kStringsTitle = TrMark("Строки");
// Its id (Node::id).
inline constexpr const char* kStringsId = "strings";

}  // namespace tarvil::pe

namespace tarvil::pe::present {

// "Строки" (id "strings"), only where the part was read: a row a string, its
// file offset, its RVA where a section maps it, where it lies and its
// encoding (".rdata: ASCII", "заголовки: UTF-16LE"), and its text (a tab
// written \t); then the problems' rows.
void StringsNodes(const StringsPart& part, std::vector<Node>& top);
// "strings": [{"offset", "encoding", "section", "text"}], or null where the
// part was not read.
void StringsJson(const StringsPart& part, JsonWriter& json);

}  // namespace tarvil::pe::present
