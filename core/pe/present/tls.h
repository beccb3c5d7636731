// The TLS directory's node, its callbacks' node and its JSON key.
#pragma once

#include <vector>

#include "pe/node.h"
#include "pe/parts/tls.h"
#include "text/json.h"

namespace tarvil::pe::present {

// "Локальная память потоков (TLS)": the record's fields, the data and index
// rows, then its problems; below it "Обратные вызовы TLS", one row a callback.
void TlsNodes(const TlsPart& part, std::vector<Node>& top);
// "tls": {"start", "end", "index", "callbacks_va", "callbacks": [...]}, or
// null where the record was not read.
void TlsJson(const TlsPart& part, JsonWriter& json);

}  // namespace tarvil::pe::present
