// Byte images of the four PE/COFF records the header views fill.
#pragma once

#include <array>
#include <cstdint>

namespace tarvil {

inline constexpr int kDosHeaderSize = 64;   // IMAGE_DOS_HEADER
inline constexpr int kPeHeaderSize = 248;   // IMAGE_NT_HEADERS32
inline constexpr int kSectHeaderSize = 40;  // IMAGE_SECTION_HEADER
inline constexpr int kImportDescSize = 20;  // IMAGE_IMPORT_DESCRIPTOR

// Zero at start, never cleared; each survives closing a file and opening the next.
struct Records {
  std::array<uint8_t, kDosHeaderSize> DosHeader{};
  std::array<uint8_t, kPeHeaderSize> PEHeader{};
  std::array<uint8_t, kSectHeaderSize> SectHeader{};
  std::array<uint8_t, kImportDescSize> ImportDesc{};
};

inline uint16_t Le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// e_lfanew, the file offset of the PE header.
inline uint32_t LfaNew(const Records& r) {
  return Le32(&r.DosHeader[0x3C]);
}

}  // namespace tarvil
