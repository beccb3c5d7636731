// The warnings: fields the loader will not take as they read, or that say
// something a reader should know, each marking the row that holds it.
#pragma once

#include <vector>

#include "pe/node.h"
#include "text/json.h"

namespace tarvil::pe {

class Structure;

class Warnings {
 public:
  void Find(const Structure& structure);
  // Marks the nodes and rows the warnings point at.
  void Mark(std::vector<Node>& top) const;
  void WriteJson(JsonWriter& json) const;
};

}  // namespace tarvil::pe
