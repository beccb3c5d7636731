// The CLR header's nodes and JSON key.
#pragma once

#include <cstdint>
#include <vector>

#include "pe/meaning.h"
#include "pe/node.h"
#include "pe/parts/clr.h"
#include "text/json.h"

namespace tarvil::pe {

// What the CLR header's Flags say, by their COMIMAGE_FLAGS_ names.
Meaning ClrFlagsMeaning(uint32_t flags);

namespace present {

// "Заголовок CLR": its fields and the problem's row; below it "Метаданные":
// the metadata root, its version, a row a stream and the problems' rows.
void ClrNodes(const ClrPart& part, std::vector<Node>& top);
// "clr": {"runtime", "flags", "metadata_version"}, or null without a whole header.
void ClrJson(const ClrPart& part, JsonWriter& json);

}  // namespace present
}  // namespace tarvil::pe
