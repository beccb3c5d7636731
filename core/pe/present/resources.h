// The resources' nodes and JSON keys.
#pragma once

#include <vector>

#include "pe/node.h"
#include "pe/parts/resources.h"
#include "text/json.h"

namespace tarvil::pe::present {

// "Ресурсы": the tree, a node a directory with its entries' rows and a node
// a data entry, then the version resource's and the manifest's nodes.
void ResourcesNodes(const ResourcesPart& part, std::vector<Node>& top);
// "resources": a data entry each, with its type, name and language; and
// "version": the fixed information's versions and the tables' strings, or null.
void ResourcesJson(const ResourcesPart& part, JsonWriter& json);

}  // namespace tarvil::pe::present
