// The overlay's node and JSON key.
#pragma once

#include <vector>

#include "pe/node.h"
#include "pe/parts/overlay.h"
#include "text/json.h"

namespace tarvil::pe::present {

// "Оверлей": where it starts, its size, its first bytes and the certificate
// table where it lies there.
void OverlayNodes(const OverlayPart& part, std::vector<Node>& top);
// "overlay": {"offset", "size"}, or null where the file has none.
void OverlayJson(const OverlayPart& part, JsonWriter& json);

}  // namespace tarvil::pe::present
