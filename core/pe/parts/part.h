// A part of the reader of the whole file: the structures of one concern (the
// headers, the imports, the resources...). It reads them from the image, gives
// their nodes and writes their keys of the JSON object.
#pragma once

#include <vector>

#include "pe/image.h"
#include "pe/node.h"
#include "text/json.h"

namespace tarvil::pe {

class Part {
 public:
  virtual ~Part() = default;
  // Reads what the part holds. A malformed file never makes it throw (only
  // std::bad_alloc may leave it): what could not be read is said in its nodes.
  virtual void Read(const Image& image) = 0;
  // Appends the part's nodes to the top of the tree. Their rows are made from
  // what Read kept, when asked for; the part outlives them.
  virtual void AddNodes(std::vector<Node>& top) const = 0;
  // Writes the part's keys and values into the JSON object that is open.
  virtual void WriteJson(JsonWriter& json) const = 0;
};

}  // namespace tarvil::pe
