#include "pe/parts/overlay.h"

#include <algorithm>

#include "pe/bytes.h"
#include "pe/layout/headers.h"

namespace tarvil::pe {

namespace L = layout;

namespace {

constexpr size_t kShownBytes = 32;

}  // namespace

// The overlay starts at the furthest end, among the pieces the headers place
// that end inside the file, of: the optional header (its offset and
// SizeOfOptionalHeader), each section's raw data (PointerToRawData and
// SizeOfRawData as written), and each data directory but the certificate table
// (its RVA as the loader maps it to a file offset, or the RVA itself where it
// maps nowhere but the file is that long, and its size). A piece that runs
// past the file's end does not count. The file's bytes past that end, if any,
// are the overlay, the certificate table among them. This is the rule
// python3-pefile's get_overlay_data_start_offset() follows, so that the two
// agree; the section table itself is not one of the pieces.
std::optional<uint64_t> OverlayStart(const Image& image) {
  if (!image.is_pe()) return std::nullopt;
  const auto file_size = static_cast<uint64_t>(image.file_size());
  uint64_t furthest = 0;
  auto piece = [&](uint64_t offset, uint64_t size) {
    const uint64_t end = offset + size;
    if (end <= file_size && end > furthest) furthest = end;
  };
  piece(image.optional_header_offset(),
        LeValue(&image.file_header()[L::file_header::SizeOfOptionalHeader], 2));
  for (const Section& s : image.sections()) piece(s.raw_pointer, s.raw_size);
  const std::vector<Directory>& dirs = image.directories();
  for (uint32_t i = 0; i < dirs.size(); ++i) {
    if (i == L::data_directory::kSecurity) continue;
    if (const std::optional<Place> p = image.Locate(dirs[i].rva)) {
      piece(p->offset, dirs[i].size);
    } else if (dirs[i].rva < file_size) {
      piece(dirs[i].rva, dirs[i].size);
    }
  }
  if (file_size <= furthest) return std::nullopt;
  return furthest;
}

void OverlayPart::Read(const Image& image) {
  const std::optional<uint64_t> start = OverlayStart(image);
  if (!start) return;
  const auto file_size = static_cast<uint64_t>(image.file_size());
  const uint64_t furthest = *start;
  offset_ = furthest;
  size_ = file_size - furthest;
  first_.resize(static_cast<size_t>(std::min<uint64_t>(kShownBytes, size_)));
  first_.resize(image.ReadFile(furthest, first_.data(), first_.size()));
  if (const std::optional<Directory> d = image.directory(L::data_directory::kSecurity)) {
    if (d->rva >= furthest && d->rva < file_size) certificates_ = CertificateTable{d->rva, d->size};
  }
  // The COFF symbol table (18 bytes a record) and the string table after it,
  // where they lie in the overlay, cut at the file's end.
  namespace F = L::file_header;
  const uint64_t symbols = LeValue(&image.file_header()[F::PointerToSymbolTable], 4);
  if (symbols < furthest || symbols >= file_size) return;
  const uint64_t records = LeValue(&image.file_header()[F::NumberOfSymbols], 4) * 18;
  if (records != 0) symbol_table_ = Bytes{symbols, std::min(records, file_size - symbols)};
  const uint64_t strings = symbols + records;
  uint8_t size[4] = {};
  if (strings + 4 <= file_size && image.ReadFile(strings, size, 4) == 4) {
    string_table_ = Bytes{strings, std::min<uint64_t>(LeValue(size, 4), file_size - strings)};
  }
}

}  // namespace tarvil::pe
