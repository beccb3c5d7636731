// Byte images of the four PE/COFF records the header views fill, and the
// offsets of their fields under the names the views give them. Every offset is
// taken from the layout's tables (layout/headers.h), so each is written once.
#pragma once

#include <array>
#include <cstdint>

#include "pe/bytes.h"
#include "pe/layout/headers.h"
#include "pe/layout/imports.h"

namespace tarvil {

inline constexpr int kDosHeaderSize = layout::dos::kSize;  // IMAGE_DOS_HEADER
// IMAGE_NT_HEADERS32: the signature, the file header and the PE32 optional header.
inline constexpr int kPeHeaderSize = layout::nt::kOptionalHeader + layout::optional32::kSize;
inline constexpr int kSectHeaderSize = layout::section::kSize;            // IMAGE_SECTION_HEADER
inline constexpr int kImportDescSize = layout::import_descriptor::kSize;  // IMAGE_IMPORT_DESCRIPTOR

// IMAGE_DOS_HEADER; the words at 1Ch..23h and 28h..3Bh are reserved.
namespace dos_header {
inline constexpr uint32_t kMagic = layout::dos::e_magic;
inline constexpr uint32_t kLastByteCount = layout::dos::e_cblp;
inline constexpr uint32_t kPageCount = layout::dos::e_cp;
inline constexpr uint32_t kRelocCount = layout::dos::e_crlc;
inline constexpr uint32_t kHeaderSize = layout::dos::e_cparhdr;
inline constexpr uint32_t kMinAlloc = layout::dos::e_minalloc;
inline constexpr uint32_t kMaxAlloc = layout::dos::e_maxalloc;
inline constexpr uint32_t kInitSS = layout::dos::e_ss;
inline constexpr uint32_t kInitSP = layout::dos::e_sp;
inline constexpr uint32_t kCheckSum = layout::dos::e_csum;
inline constexpr uint32_t kInitIP = layout::dos::e_ip;
inline constexpr uint32_t kInitCS = layout::dos::e_cs;
inline constexpr uint32_t kRelocAddr = layout::dos::e_lfarlc;
inline constexpr uint32_t kOverlayCount = layout::dos::e_ovno;
inline constexpr uint32_t kOEMIdentifier = layout::dos::e_oemid;
inline constexpr uint32_t kOEMInfo = layout::dos::e_oeminfo;
inline constexpr uint32_t kPEHeaderAddr = layout::dos::e_lfanew;
}  // namespace dos_header

// IMAGE_NT_HEADERS32 as the form reads every file: the signature, the file
// header from 04h and the PE32 optional header from 18h, whose data
// directories (address, size) start at 78h.
namespace pe_header {
namespace detail {
constexpr uint32_t File(uint32_t field) {
  return layout::nt::kFileHeader + field;
}
constexpr uint32_t Optional(uint32_t field) {
  return layout::nt::kOptionalHeader + field;
}
constexpr uint32_t Directory(uint32_t index) {
  return layout::nt::kOptionalHeader + layout::optional32::DataDirectory +
         index * layout::data_directory::kSize;
}
}  // namespace detail
namespace fh = layout::file_header;
using opt = layout::optional32;
namespace dir = layout::data_directory;
inline constexpr uint32_t kMagic = layout::nt::Signature;
inline constexpr uint32_t kCPUType = detail::File(fh::Machine);
inline constexpr uint32_t kSectionCount = detail::File(fh::NumberOfSections);
inline constexpr uint32_t kDateTime = detail::File(fh::TimeDateStamp);
inline constexpr uint32_t kSymbolTableAddr = detail::File(fh::PointerToSymbolTable);
inline constexpr uint32_t kSymbolTableSize = detail::File(fh::NumberOfSymbols);
inline constexpr uint32_t kOptionalHeaderSize = detail::File(fh::SizeOfOptionalHeader);
inline constexpr uint32_t kFlags = detail::File(fh::Characteristics);
inline constexpr uint32_t kOptionalMagic = detail::Optional(opt::Magic);
inline constexpr uint32_t kMajorLinkVer = detail::Optional(opt::MajorLinkerVersion);
inline constexpr uint32_t kMinorLinkVer = detail::Optional(opt::MinorLinkerVersion);
inline constexpr uint32_t kCodeSize = detail::Optional(opt::SizeOfCode);
inline constexpr uint32_t kInitDataSize = detail::Optional(opt::SizeOfInitializedData);
inline constexpr uint32_t kUnInitDataSize = detail::Optional(opt::SizeOfUninitializedData);
inline constexpr uint32_t kEntryPointAddr = detail::Optional(opt::AddressOfEntryPoint);
inline constexpr uint32_t kCodeBase = detail::Optional(opt::BaseOfCode);
inline constexpr uint32_t kDataBase = detail::Optional(opt::BaseOfData);
inline constexpr uint32_t kImageBase = detail::Optional(opt::ImageBase);
inline constexpr uint32_t kSectionAlign = detail::Optional(opt::SectionAlignment);
inline constexpr uint32_t kFileAlign = detail::Optional(opt::FileAlignment);
inline constexpr uint32_t kMajorOSVer = detail::Optional(opt::MajorOperatingSystemVersion);
inline constexpr uint32_t kMinorOSVer = detail::Optional(opt::MinorOperatingSystemVersion);
inline constexpr uint32_t kMajorImageVer = detail::Optional(opt::MajorImageVersion);
inline constexpr uint32_t kMinorImageVer = detail::Optional(opt::MinorImageVersion);
inline constexpr uint32_t kMajorSubSysVer = detail::Optional(opt::MajorSubsystemVersion);
inline constexpr uint32_t kMinorSubSysVer = detail::Optional(opt::MinorSubsystemVersion);
inline constexpr uint32_t kImageSize = detail::Optional(opt::SizeOfImage);
inline constexpr uint32_t kHeaderSize = detail::Optional(opt::SizeOfHeaders);
inline constexpr uint32_t kCheckSum = detail::Optional(opt::CheckSum);
inline constexpr uint32_t kSubSystem = detail::Optional(opt::Subsystem);
inline constexpr uint32_t kDllFlags = detail::Optional(opt::DllCharacteristics);
inline constexpr uint32_t kStackReserveSize = detail::Optional(opt::SizeOfStackReserve);
inline constexpr uint32_t kStackCommitSize = detail::Optional(opt::SizeOfStackCommit);
inline constexpr uint32_t kHeapReserveSize = detail::Optional(opt::SizeOfHeapReserve);
inline constexpr uint32_t kHeapComitSize = detail::Optional(opt::SizeOfHeapCommit);
inline constexpr uint32_t kLoaderFlags = detail::Optional(opt::LoaderFlags);
inline constexpr uint32_t kDataDirSize = detail::Optional(opt::NumberOfRvaAndSizes);
inline constexpr uint32_t kExportDir = detail::Directory(dir::kExport);
inline constexpr uint32_t kImportDir = detail::Directory(dir::kImport);
inline constexpr uint32_t kResourceDir = detail::Directory(dir::kResource);
inline constexpr uint32_t kExceptionDir = detail::Directory(dir::kException);
inline constexpr uint32_t kSecurityDir = detail::Directory(dir::kSecurity);
inline constexpr uint32_t kBaseRelocDir = detail::Directory(dir::kBaseReloc);
inline constexpr uint32_t kDebugDir = detail::Directory(dir::kDebug);
inline constexpr uint32_t kCopyrightDir = detail::Directory(dir::kArchitecture);
inline constexpr uint32_t kCpuSpecDir = detail::Directory(dir::kGlobalPtr);
inline constexpr uint32_t kTLSDir = detail::Directory(dir::kTls);
inline constexpr uint32_t kConfigDir = detail::Directory(dir::kLoadConfig);
}  // namespace pe_header

// IMAGE_SECTION_HEADER.
namespace sect_header {
inline constexpr uint32_t kSectName = layout::section::Name;  // 8 bytes
inline constexpr uint32_t kVirtualSize = layout::section::VirtualSize;
inline constexpr uint32_t kVirtualAddr = layout::section::VirtualAddress;
inline constexpr uint32_t kPhysicalSize = layout::section::SizeOfRawData;
inline constexpr uint32_t kPhysicalAddr = layout::section::PointerToRawData;
inline constexpr uint32_t kSectFlags = layout::section::Characteristics;
}  // namespace sect_header

// IMAGE_IMPORT_DESCRIPTOR.
namespace import_desc {
inline constexpr uint32_t kFuncNameList =
    layout::import_descriptor::OriginalFirstThunk;                     // the lookup array
inline constexpr uint32_t kLibName = layout::import_descriptor::Name;  // the library's name
inline constexpr uint32_t kFuncAddrList =
    layout::import_descriptor::FirstThunk;  // the address array
}  // namespace import_desc

// What the last read into a record copy delivered from the open file: where
// it started in the file and how many bytes it delivered, which lie at the
// copy's start. The copy's bytes behind them are those it held before, of this
// file or of a file opened before.
struct ReadNow {
  int64_t at = 0;
  uint32_t count = 0;
  // Whether the copy's bytes [offset, offset + width) came from that read.
  bool Holds(uint32_t offset, uint32_t width) const {
    return static_cast<uint64_t>(offset) + width <= count;
  }
};

// The copies are zero at start, never cleared; each survives closing a file
// and opening the next. What the reads into them delivered is forgotten when
// a file is opened: nothing of that file is in them yet.
struct Records {
  std::array<uint8_t, kDosHeaderSize> dos_header{};
  std::array<uint8_t, kPeHeaderSize> pe_header{};
  std::array<uint8_t, kSectHeaderSize> section_header{};
  std::array<uint8_t, kImportDescSize> import_descriptor{};
  ReadNow dos_read, pe_read, section_read, import_read;

  void ForgetReads() { dos_read = pe_read = section_read = import_read = ReadNow{}; }
};

inline uint16_t Le16(const uint8_t* p) {
  return static_cast<uint16_t>(pe::LeValue(p, 2));
}
inline uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(pe::LeValue(p, 4));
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
