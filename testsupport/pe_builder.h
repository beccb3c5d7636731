// Builds small PE32 files with chosen headers, sections and import tables, for
// tests, fuzz seeds and benchmarks.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tarvil::testing {

struct SectionLayout {
  std::string name;  // up to 8 bytes, NUL-padded
  uint32_t virtual_size = 0;
  uint32_t virtual_address = 0;
  uint32_t size_of_raw_data = 0;
  uint32_t pointer_to_raw_data = 0;
  uint32_t characteristics = 0;
};

struct ImportLayout {
  std::string library;
  // Hint and name of each function imported by name.
  std::vector<std::pair<uint16_t, std::string>> functions;
};

struct PeLayout {
  uint32_t e_lfanew = 0x80;
  uint16_t machine = 0x14C;
  uint32_t time_date_stamp = 0;
  uint16_t size_of_optional_header = 0xE0;
  uint16_t characteristics = 0x0102;
  uint16_t optional_magic = 0x10B;
  uint32_t image_base = 0x400000;
  uint32_t section_alignment = 0x1000;
  uint32_t file_alignment = 0x200;
  // Section headers written verbatim after the 248-byte PE header.
  // NumberOfSections is their count unless number_of_sections is set.
  std::vector<SectionLayout> sections;
  int number_of_sections = -1;
  // When not empty, an ".idata" section is appended (after the given sections)
  // holding the descriptors, lookup arrays, hint/name entries, library names and
  // address tables, and DataDirectory[1] points at the descriptors.
  std::vector<ImportLayout> imports;
  uint32_t idata_rva = 0x3000;
  uint32_t idata_file_offset = 0x600;
};

// The file's bytes: DOS header ("MZ", e_lfanew), PE signature, file header,
// PE32 optional header with 16 data directories, section table, then raw data
// padded as the sections say.
std::vector<uint8_t> BuildPe(const PeLayout& layout);

// Little-endian patching of built images.
void Put16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value);
void Put32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value);

}  // namespace tarvil::testing
