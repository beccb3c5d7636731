// The headers' nodes and JSON keys.
#pragma once

#include <vector>

#include "pe/node.h"
#include "pe/parts/coff.h"
#include "pe/parts/fingerprints.h"
#include "pe/parts/headers.h"
#include "text/json.h"

namespace tarvil::pe::present {

// The DOS header's and stub's nodes (ids "dos", "dos_stub"), then those of
// the PE header, the file header, the optional header, the data directories
// and the section table, one child a section.
void HeadersNodes(const HeadersPart& part, std::vector<Node>& top);
// "error", "format", the headers' fields, "directories" and "sections", each
// section with the entropy fingerprints found for it (null where it found
// none: the fingerprints are read after the headers, and only where asked for).
// A COFF object's "format", machine, time stamp, characteristics and sections
// (each with its relocations) are those coff read.
void HeadersJson(const HeadersPart& part, const FingerprintsPart& fingerprints,
                 const CoffPart& coff, JsonWriter& json);

}  // namespace tarvil::pe::present
