#include "pe/parts/coff.h"

#include "pe/layout/headers.h"

namespace tarvil::pe {

void CoffPart::Read(const Image& image) {
  namespace F = layout::file_header;
  if (image.kind() == FileKind::kCoff || image.kind() == FileKind::kCoffBigobj) {
    kind_ = Kind::kObject;
    object_.Read(image, 0, static_cast<uint64_t>(image.file_size()),
                 image.kind() == FileKind::kCoffBigobj);
    return;
  }
  if (!image.is_pe()) return;
  const uint64_t pointer = LeValue(&image.file_header()[F::PointerToSymbolTable], 4);
  if (pointer == 0) return;
  kind_ = Kind::kImageSymbols;
  object_.ReadSymbolTable(image, pointer, LeValue(&image.file_header()[F::NumberOfSymbols], 4));
}

}  // namespace tarvil::pe
