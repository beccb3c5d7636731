// Builds PE32 and PE32+ images of any shape for the tests of the reader of the
// whole file: chosen headers, a stub (where a Rich header goes), sections with
// their bytes, data directories, and an overlay. Section bytes are composed
// with SectionBytes, which knows the RVA of every byte it appends.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvil::testing {

// The bytes of a section being composed, which starts at rva.
class SectionBytes {
 public:
  explicit SectionBytes(uint32_t rva) : rva_(rva) {}
  uint32_t rva() const { return rva_; }
  // The RVA of the next byte appended.
  uint32_t Here() const { return rva_ + static_cast<uint32_t>(bytes_.size()); }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

  // Each appends and returns the RVA it appended at.
  uint32_t U8(uint8_t v);
  uint32_t U16(uint16_t v);
  uint32_t U32(uint32_t v);
  uint32_t U64(uint64_t v);
  uint32_t Bytes(const std::vector<uint8_t>& v);
  uint32_t Zeros(size_t count);
  // The text and a NUL.
  uint32_t String(std::string_view text);
  // UTF-16LE code units of ASCII text, and a NUL unit when terminated.
  uint32_t Utf16(std::string_view ascii, bool terminated = true);
  // Pads with zeros to a multiple of alignment (relative to the section's start).
  void Align(uint32_t alignment);
  // Overwrites bytes at an RVA already appended.
  void Set16(uint32_t at, uint16_t v);
  void Set32(uint32_t at, uint32_t v);
  void Set64(uint32_t at, uint64_t v);

 private:
  uint32_t rva_;
  std::vector<uint8_t> bytes_;
};

struct ImageSection {
  std::string name;  // up to 8 bytes
  uint32_t rva = 0;
  std::vector<uint8_t> data;
  uint32_t virtual_size = 0;              // 0: the data's size
  uint32_t characteristics = 0x40000040;  // initialised data, readable
  uint32_t raw_pointer = 0;               // 0: laid out after the previous section
  int64_t raw_size = -1;                  // -1: the data's size rounded up to FileAlignment
};

struct ImageLayout {
  bool pe32plus = false;
  uint16_t machine = 0;  // 0: 14Ch for PE32, 8664h for PE32+
  uint32_t timestamp = 0;
  uint16_t characteristics = 0x0102;
  uint64_t image_base = 0x400000;
  uint32_t section_alignment = 0x1000;
  uint32_t file_alignment = 0x200;
  uint32_t entry_rva = 0;
  uint16_t subsystem = 3;
  uint16_t dll_characteristics = 0;
  uint32_t checksum = 0;
  uint32_t number_of_rva_and_sizes = 16;
  uint32_t pointer_to_symbol_table = 0;
  uint32_t number_of_symbols = 0;
  // RVA (a file offset for the certificate table) and size of each directory.
  std::array<std::pair<uint32_t, uint32_t>, 16> directories{};
  // Bytes between the 64-byte DOS header and the PE header (the stub, a Rich header).
  std::vector<uint8_t> stub;
  std::vector<ImageSection> sections;
  // Bytes appended after the last section's raw data.
  std::vector<uint8_t> overlay;
  int number_of_sections = -1;  // -1: the count of sections
};

// The file: DOS header, stub, PE header at the next multiple of 8, the section
// table, SizeOfHeaders rounded up to FileAlignment, the sections' raw data in
// order, then the overlay. SizeOfImage is computed from the sections.
std::vector<uint8_t> BuildImage(const ImageLayout& layout);

// The file offset where BuildImage puts the overlay.
size_t OverlayOffset(const ImageLayout& layout);

}  // namespace tarvil::testing
