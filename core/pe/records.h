// Byte images of the four PE/COFF records the header views fill, and the
// offsets of their fields. The views' row tables and the logic that reads a
// field both use these names, so each offset is written once.
#pragma once

#include <array>
#include <cstdint>

namespace tarvil {

inline constexpr int kDosHeaderSize = 64;   // IMAGE_DOS_HEADER
inline constexpr int kPeHeaderSize = 248;   // IMAGE_NT_HEADERS32
inline constexpr int kSectHeaderSize = 40;  // IMAGE_SECTION_HEADER
inline constexpr int kImportDescSize = 20;  // IMAGE_IMPORT_DESCRIPTOR

// IMAGE_DOS_HEADER; the words at 1Ch..23h and 28h..3Bh are reserved.
namespace dos_header {
inline constexpr uint32_t kMagic = 0x00;
inline constexpr uint32_t kLastByteCount = 0x02;
inline constexpr uint32_t kPageCount = 0x04;
inline constexpr uint32_t kRelocCount = 0x06;
inline constexpr uint32_t kHeaderSize = 0x08;
inline constexpr uint32_t kMinAlloc = 0x0A;
inline constexpr uint32_t kMaxAlloc = 0x0C;
inline constexpr uint32_t kInitSS = 0x0E;
inline constexpr uint32_t kInitSP = 0x10;
inline constexpr uint32_t kCheckSum = 0x12;
inline constexpr uint32_t kInitIP = 0x14;
inline constexpr uint32_t kInitCS = 0x16;
inline constexpr uint32_t kRelocAddr = 0x18;
inline constexpr uint32_t kOverlayCount = 0x1A;
inline constexpr uint32_t kOEMIdentifier = 0x24;
inline constexpr uint32_t kOEMInfo = 0x26;
inline constexpr uint32_t kPEHeaderAddr = 0x3C;  // e_lfanew
}  // namespace dos_header

// IMAGE_NT_HEADERS32: the signature, the file header from 04h and the optional
// header from 18h, whose data directories (address, size) start at 78h.
namespace pe_header {
inline constexpr uint32_t kMagic = 0x00;
inline constexpr uint32_t kCPUType = 0x04;
inline constexpr uint32_t kSectionCount = 0x06;
inline constexpr uint32_t kDateTime = 0x08;
inline constexpr uint32_t kSymbolTableAddr = 0x0C;
inline constexpr uint32_t kSymbolTableSize = 0x10;
inline constexpr uint32_t kOptionalHeaderSize = 0x14;
inline constexpr uint32_t kFlags = 0x16;
inline constexpr uint32_t kOptionalMagic = 0x18;
inline constexpr uint32_t kMajorLinkVer = 0x1A;
inline constexpr uint32_t kMinorLinkVer = 0x1B;
inline constexpr uint32_t kCodeSize = 0x1C;
inline constexpr uint32_t kInitDataSize = 0x20;
inline constexpr uint32_t kUnInitDataSize = 0x24;
inline constexpr uint32_t kEntryPointAddr = 0x28;
inline constexpr uint32_t kCodeBase = 0x2C;
inline constexpr uint32_t kDataBase = 0x30;
inline constexpr uint32_t kImageBase = 0x34;
inline constexpr uint32_t kSectionAlign = 0x38;
inline constexpr uint32_t kFileAlign = 0x3C;
inline constexpr uint32_t kMajorOSVer = 0x40;
inline constexpr uint32_t kMinorOSVer = 0x42;
inline constexpr uint32_t kMajorImageVer = 0x44;
inline constexpr uint32_t kMinorImageVer = 0x46;
inline constexpr uint32_t kMajorSubSysVer = 0x48;
inline constexpr uint32_t kMinorSubSysVer = 0x4A;
inline constexpr uint32_t kImageSize = 0x50;
inline constexpr uint32_t kHeaderSize = 0x54;
inline constexpr uint32_t kCheckSum = 0x58;
inline constexpr uint32_t kSubSystem = 0x5C;
inline constexpr uint32_t kDllFlags = 0x5E;
inline constexpr uint32_t kStackReserveSize = 0x60;
inline constexpr uint32_t kStackCommitSize = 0x64;
inline constexpr uint32_t kHeapReserveSize = 0x68;
inline constexpr uint32_t kHeapComitSize = 0x6C;
inline constexpr uint32_t kLoaderFlags = 0x70;
inline constexpr uint32_t kDataDirSize = 0x74;
inline constexpr uint32_t kExportDir = 0x78;
inline constexpr uint32_t kImportDir = 0x80;
inline constexpr uint32_t kResourceDir = 0x88;
inline constexpr uint32_t kExceptionDir = 0x90;
inline constexpr uint32_t kSecurityDir = 0x98;
inline constexpr uint32_t kBaseRelocDir = 0xA0;
inline constexpr uint32_t kDebugDir = 0xA8;
inline constexpr uint32_t kCopyrightDir = 0xB0;
inline constexpr uint32_t kCpuSpecDir = 0xB8;
inline constexpr uint32_t kTLSDir = 0xC0;
inline constexpr uint32_t kConfigDir = 0xC8;
}  // namespace pe_header

// IMAGE_SECTION_HEADER.
namespace sect_header {
inline constexpr uint32_t kSectName = 0x00;  // 8 bytes
inline constexpr uint32_t kVirtualSize = 0x08;
inline constexpr uint32_t kVirtualAddr = 0x0C;
inline constexpr uint32_t kPhysicalSize = 0x10;  // SizeOfRawData
inline constexpr uint32_t kPhysicalAddr = 0x14;  // PointerToRawData
inline constexpr uint32_t kSectFlags = 0x24;
}  // namespace sect_header

// IMAGE_IMPORT_DESCRIPTOR.
namespace import_desc {
inline constexpr uint32_t kFuncNameList = 0x00;  // RVA of the lookup array
inline constexpr uint32_t kLibName = 0x0C;       // RVA of the library name
inline constexpr uint32_t kFuncAddrList = 0x10;  // RVA of the address array
}  // namespace import_desc

// Zero at start, never cleared; each survives closing a file and opening the next.
struct Records {
  std::array<uint8_t, kDosHeaderSize> dos_header{};
  std::array<uint8_t, kPeHeaderSize> pe_header{};
  std::array<uint8_t, kSectHeaderSize> section_header{};
  std::array<uint8_t, kImportDescSize> import_descriptor{};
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
  return Le32(&r.dos_header[dos_header::kPEHeaderAddr]);
}

// The file offset of an RVA as the form's views map it, against the section
// header copy alone: rva - VirtualAddress + PointerToRawData, modulo 2^32.
inline uint32_t RvaToOffset(const Records& rec, uint32_t rva) {
  return rva - Le32(&rec.section_header[sect_header::kVirtualAddr]) +
         Le32(&rec.section_header[sect_header::kPhysicalAddr]);
}

}  // namespace tarvil
