// PE32 images with large import tables, for the benchmarks and the memory checks.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "pe_builder.h"

namespace tarvil::bench {

// A regular import table: `descriptors` libraries importing `functions` functions
// each by name, everything in one .idata section.
inline std::vector<uint8_t> ImportsPe(int descriptors, int functions) {
  testing::PeLayout layout;
  layout.sections.push_back({".text", 0x1000, 0x1000, 0x200, 0x400, 0x60000020});
  layout.idata_rva = 0x2000;
  layout.idata_file_offset = 0x600;
  for (int d = 0; d < descriptors; ++d) {
    testing::ImportLayout import;
    import.library = "library" + std::to_string(d) + ".dll";
    for (int f = 0; f < functions; ++f) {
      import.functions.emplace_back(
          static_cast<uint16_t>(f),
          "ImportedFunction_" + std::to_string(d) + "_" + std::to_string(f));
    }
    layout.imports.push_back(std::move(import));
  }
  return testing::BuildPe(layout);
}

// A crafted import table of a few megabytes that asks for a huge listing:
// `descriptors` descriptors all pointing at one lookup array of `entries`
// entries, every entry naming the same hint/name entry. The listing would
// need descriptors * (entries + 5) rows.
inline std::vector<uint8_t> LongLookupPe(int descriptors, int entries) {
  constexpr uint32_t kRva = 0x1000;
  constexpr uint32_t kFileOffset = 0x200;
  const uint32_t name_at = static_cast<uint32_t>(descriptors + 1) * 20;
  const uint32_t hint_at = name_at + 12;
  const uint32_t lookup_at = hint_at + 8;
  const uint32_t size = lookup_at + 4 * (static_cast<uint32_t>(entries) + 1);
  const uint32_t raw_size = (size + 0x1FF) & ~0x1FFu;

  testing::PeLayout layout;
  layout.sections.push_back({".idata", size, kRva, raw_size, kFileOffset, 0xC0000040});
  std::vector<uint8_t> bytes = testing::BuildPe(layout);
  bytes.resize(kFileOffset + raw_size, 0);
  testing::Put32(bytes, layout.e_lfanew + 0x80, kRva);  // DataDirectory[1]: the import table
  testing::Put32(bytes, layout.e_lfanew + 0x84, static_cast<uint32_t>(descriptors + 1) * 20);

  for (int d = 0; d < descriptors; ++d) {
    const size_t at = kFileOffset + static_cast<size_t>(d) * 20;
    testing::Put32(bytes, at + 0x00, kRva + lookup_at);  // OriginalFirstThunk
    testing::Put32(bytes, at + 0x0C, kRva + name_at);    // Name
    testing::Put32(bytes, at + 0x10, kRva + lookup_at);  // FirstThunk
  }
  const std::string library = "long.dll";
  std::copy(library.begin(), library.end(), bytes.begin() + kFileOffset + name_at);
  testing::Put16(bytes, kFileOffset + hint_at, 1);
  bytes[kFileOffset + hint_at + 2] = 'F';
  bytes[kFileOffset + hint_at + 3] = 'n';
  for (int e = 0; e < entries; ++e) {
    testing::Put32(bytes, kFileOffset + lookup_at + 4 * static_cast<size_t>(e), kRva + hint_at);
  }
  return bytes;
}

// Pads an image with pseudo-random bytes up to `size` bytes.
inline void PadRandom(std::vector<uint8_t>& bytes, size_t size, uint32_t seed = 1) {
  std::mt19937 random(seed);
  while (bytes.size() < size) bytes.push_back(static_cast<uint8_t>(random()));
}

}  // namespace tarvil::bench
