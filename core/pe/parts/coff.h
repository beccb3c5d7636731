// The COFF side of a file: a COFF object read whole (file header, sections
// with their relocations and line numbers, symbols, string table), or the
// symbol table and string table an image carries (PointerToSymbolTable, as
// MinGW and Wine write them).
#pragma once

#include <cstdint>
#include <vector>

#include "pe/parts/coff_object.h"
#include "pe/parts/part.h"

namespace tarvil::pe {

class CoffPart : public Part {
 public:
  enum class Kind : uint8_t { kNone, kObject, kImageSymbols };

  void Read(const Image& image) override;

  Kind kind() const { return kind_; }
  const CoffObject& object() const { return object_; }
  const std::vector<Problem>& problems() const { return object_.problems(); }

 private:
  Kind kind_ = Kind::kNone;
  CoffObject object_;
};

}  // namespace tarvil::pe
