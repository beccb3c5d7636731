// The nodes and the JSON key of the .NET metadata tables.
#pragma once

#include <vector>

#include "pe/node.h"
#include "pe/parts/clr_metadata.h"
#include "text/json.h"

namespace tarvil::pe::present {

// "Таблицы метаданных (#~)" below the node "Метаданные": the stream's header
// and a row a table, its problems' rows; below it a node a table read (Module,
// TypeRef, TypeDef, Field, MethodDef, MemberRef, ModuleRef, ImplMap, Assembly,
// AssemblyRef, ManifestResource) where the table has rows.
void ClrMetadataNodes(const ClrMetadata& m, Node& metadata);
// "metadata": null without a tables stream, else {"stream", "version",
// "heap_sizes", "heaps", "module", "tables", "assembly", "assembly_refs",
// "types", "type_refs", "methods", "fields", "member_refs", "resources", "pinvoke"}.
void ClrMetadataJson(const ClrMetadata& m, JsonWriter& json);

}  // namespace tarvil::pe::present
