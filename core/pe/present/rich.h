// The Rich header's node and JSON key.
#pragma once

#include <vector>

#include "pe/node.h"
#include "pe/parts/rich.h"
#include "text/json.h"

namespace tarvil::pe::present {

// "Заголовок Rich" (id "rich"): "DanS", the padding, one row an entry, the
// marker, the key, the checksum, then the problems' rows.
void RichNodes(const RichPart& part, std::vector<Node>& top);
// "rich": {"key", "checksum_ok", "entries": [...]}, or null where no whole header lies in the stub.
void RichJson(const RichPart& part, JsonWriter& json);

}  // namespace tarvil::pe::present
