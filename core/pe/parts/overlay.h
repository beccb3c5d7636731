// The overlay: the bytes past everything the headers and directories place.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "pe/parts/part.h"

namespace tarvil::pe {

// Where the overlay of image starts (see OverlayPart::Read), or nothing where
// it has none or is not a PE file.
std::optional<uint64_t> OverlayStart(const Image& image);

class OverlayPart : public Part {
 public:
  // The certificate table, where it lies in the overlay: its file offset and size.
  struct CertificateTable {
    uint64_t offset = 0;
    uint32_t size = 0;
  };

  // A run of the overlay's bytes.
  struct Bytes {
    uint64_t offset = 0;
    uint64_t size = 0;
  };

  void Read(const Image& image) override;

  // Where the overlay starts, or nothing where the file has none.
  std::optional<uint64_t> offset() const { return offset_; }
  uint64_t size() const { return size_; }
  // Its first bytes (32 at most), as shown.
  const std::vector<uint8_t>& first_bytes() const { return first_; }
  const std::optional<CertificateTable>& certificates() const { return certificates_; }
  // The COFF symbol table and string table, where they lie in the overlay
  // (as far as the file holds them).
  const std::optional<Bytes>& symbol_table() const { return symbol_table_; }
  const std::optional<Bytes>& string_table() const { return string_table_; }

 private:
  std::optional<uint64_t> offset_;
  uint64_t size_ = 0;
  std::vector<uint8_t> first_;
  std::optional<CertificateTable> certificates_;
  std::optional<Bytes> symbol_table_;
  std::optional<Bytes> string_table_;
};

}  // namespace tarvil::pe
