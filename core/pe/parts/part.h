// A part of the reader of the whole file: the structures of one concern (the
// headers, the imports, the resources...) read into plain data: numbers, names
// as the file's bytes say them, places (file offsets, RVAs) and the problems
// met, as codes with their values (pe/problem.h). A part writes no text: its
// presenter (pe/present/) makes its nodes, their rows and its JSON keys from
// what it read.
#pragma once

#include <vector>

#include "pe/image.h"
#include "pe/problem.h"

namespace tarvil::pe {

class Part {
 public:
  virtual ~Part() = default;
  // Reads what the part holds. A malformed file never makes it throw (only
  // std::bad_alloc may leave it): what could not be read is kept as problems.
  virtual void Read(const Image& image) = 0;
};

}  // namespace tarvil::pe
