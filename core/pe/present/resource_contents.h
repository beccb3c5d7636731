// The nodes and JSON of what the resources of the decoded types hold
// (pe/parts/resource_contents.h): a node under each such data entry's node
// with the content's rows, and its "content" object in JSON.
#pragma once

#include <string>
#include <string_view>

#include "pe/node.h"
#include "pe/parts/resources.h"
#include "text/json.h"

namespace tarvil::pe::present {

// Bytes that should be UTF-8, with each byte that is not part of a valid
// sequence as U+FFFD.
std::string ValidUtf8(std::string_view bytes);

// Adds to the node of data entry leaf the node of its content, where it has
// one, and marks the nodes a face shows as a picture or as text with the
// leaf (Node::item).
void ContentNodes(const ResourcesPart& part, int32_t leaf, Node& leaf_node);
// The value of the key "content" of data entry leaf: its object, or null.
void ContentJson(const ResourcesPart& part, int32_t leaf, JsonWriter& json);

}  // namespace tarvil::pe::present
