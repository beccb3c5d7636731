// The headers of a PE file: the DOS header, the NT signature and file header,
// the PE32 and PE32+ optional headers, a data directory entry and a section
// header, and the import descriptor. Offsets are from the start of each
// record. The meaning column holds the decoders of decode.h. The two optional
// headers are structs of the same member names, so that a reader of both
// widths is written once, as a template over the struct.
#pragma once

#include <cstdint>

#include "pe/decode.h"
#include "pe/layout/field.h"

namespace tarvil::layout {

// IMAGE_DOS_HEADER.
namespace dos {
// The record namespaces reuse names such as kSize, kFields, Characteristics and TimeDateStamp with
// different values, so code has to qualify them; a using-directive for two of these namespaces
// makes the shared names ambiguous.
inline constexpr uint32_t kSize = 64;
inline constexpr uint32_t e_magic = 0x00;
inline constexpr uint32_t e_cblp = 0x02;
inline constexpr uint32_t e_cp = 0x04;
inline constexpr uint32_t e_crlc = 0x06;
inline constexpr uint32_t e_cparhdr = 0x08;
inline constexpr uint32_t e_minalloc = 0x0A;
inline constexpr uint32_t e_maxalloc = 0x0C;
inline constexpr uint32_t e_ss = 0x0E;
inline constexpr uint32_t e_sp = 0x10;
inline constexpr uint32_t e_csum = 0x12;
inline constexpr uint32_t e_ip = 0x14;
inline constexpr uint32_t e_cs = 0x16;
inline constexpr uint32_t e_lfarlc = 0x18;
inline constexpr uint32_t e_ovno = 0x1A;
// The 8 bytes run from 1Ch to 24h, where e_oemid starts.
inline constexpr uint32_t e_res = 0x1C;  // 4 reserved words
inline constexpr uint32_t e_oemid = 0x24;
inline constexpr uint32_t e_oeminfo = 0x26;
inline constexpr uint32_t e_res2 = 0x28;  // 10 reserved words
// Holds the file offset of the NT signature, the base to which the offsets in namespace nt are
// added. As the last field, it ends at 3Ch + 4 = 40h, which is kSize.
inline constexpr uint32_t e_lfanew = 0x3C;
// Each row takes its offset from the constant above, so the table and code that uses the constants
// directly can't drift apart; width and name are typed by hand. A row with no decoder gets a null
// meaning and Show::kHex from Field's defaults. The reserved blocks spell out nullptr only to
// reach the Show member. e_res, 8 bytes wide, would also pass as one 64-bit number, so kBytes is
// what keeps it shown as bytes, while e_res2 at 20 bytes would fail Fits without it.
inline constexpr Field kFields[] = {
    {e_magic, 2, "e_magic", decode::DosMagic},
    {e_cblp, 2, "e_cblp"},
    {e_cp, 2, "e_cp"},
    {e_crlc, 2, "e_crlc", decode::DosRelocCount},
    {e_cparhdr, 2, "e_cparhdr", decode::DosParagraphs},
    {e_minalloc, 2, "e_minalloc", decode::DosParagraphs},
    {e_maxalloc, 2, "e_maxalloc", decode::DosParagraphs},
    {e_ss, 2, "e_ss"},
    {e_sp, 2, "e_sp"},
    {e_csum, 2, "e_csum"},
    {e_ip, 2, "e_ip"},
    {e_cs, 2, "e_cs"},
    {e_lfarlc, 2, "e_lfarlc"},
    {e_ovno, 2, "e_ovno"},
    {e_res, 8, "e_res", nullptr, Show::kBytes},
    {e_oemid, 2, "e_oemid"},
    {e_oeminfo, 2, "e_oeminfo"},
    {e_res2, 20, "e_res2", nullptr, Show::kBytes},
    {e_lfanew, 4, "e_lfanew", decode::PeHeaderAddr},
};
// Stops the build if a row is out of order, overlaps the one before it, has a width not allowed
// for a number or runs past 64 bytes. Gaps pass, so a dropped row or a width typed too small isn't
// caught here.
static_assert(Fits(kFields, kSize));
}  // namespace dos

// The NT headers: the signature "PE\0\0", the file header from 04h and the
// optional header from 18h.
namespace nt {
inline constexpr uint32_t kSignatureSize = 4;
inline constexpr uint32_t Signature = 0x00;
// This and kOptionalHeader count from the signature, not from the start of the file: with e_lfanew
// = 80h the file header is at 84h and the optional header at 98h.
inline constexpr uint32_t kFileHeader = 0x04;
// Equals kFileHeader + file_header::kSize, 4 + 20 = 24 = 18h; the three values have to agree.
inline constexpr uint32_t kOptionalHeader = 0x18;
// The signature read as a little-endian 32-bit number: the bytes 50h 45h 00h 00h in the file give
// 00004550h.
inline constexpr uint32_t kSignatureValue = 0x00004550;  // IMAGE_NT_SIGNATURE
}  // namespace nt

// IMAGE_FILE_HEADER.
namespace file_header {
inline constexpr uint32_t kSize = 20;
inline constexpr uint32_t Machine = 0x00;
inline constexpr uint32_t NumberOfSections = 0x02;
inline constexpr uint32_t TimeDateStamp = 0x04;
inline constexpr uint32_t PointerToSymbolTable = 0x08;
inline constexpr uint32_t NumberOfSymbols = 0x0C;
// The section table starts this many bytes after the start of the optional header, so it is found
// from this value and not from optional32::kSize or optional64::kSize. With e_lfanew = 80h and a
// value of E0h it starts at 80h + 18h + E0h = 178h.
inline constexpr uint32_t SizeOfOptionalHeader = 0x10;
inline constexpr uint32_t Characteristics = 0x12;
// The rows cover the record without a gap, the last ending at 12h + 2 = 14h = 20. decode::Machine
// needs its qualifier, since plain Machine in this namespace is the offset constant.
inline constexpr Field kFields[] = {
    {Machine, 2, "Machine", decode::Machine},
    {NumberOfSections, 2, "NumberOfSections", decode::SectionCount},
    {TimeDateStamp, 4, "TimeDateStamp", decode::TimeStamp},
    {PointerToSymbolTable, 4, "PointerToSymbolTable", decode::SymbolTable},
    {NumberOfSymbols, 4, "NumberOfSymbols", decode::SymbolCount},
    {SizeOfOptionalHeader, 2, "SizeOfOptionalHeader", decode::OptionalHeaderSize},
    {Characteristics, 2, "Characteristics", decode::FileFlags},
};
static_assert(Fits(kFields, kSize));
}  // namespace file_header

// The optional header's magic, the same in both forms.
namespace optional_magic {
// The magic tells which layout applies, and it has to be read before any field whose place or
// width differs between the two forms. That works because Magic is 2 bytes at offset 0 in both
// optional32 and optional64.
inline constexpr uint16_t kPe32 = 0x10B;      // IMAGE_NT_OPTIONAL_HDR32_MAGIC
inline constexpr uint16_t kPe32Plus = 0x20B;  // IMAGE_NT_OPTIONAL_HDR64_MAGIC
// Neither optional32 nor optional64 describes this form, so code that picks a table by magic can't
// treat it as the "else" case of a PE32 test.
inline constexpr uint16_t kRom = 0x107;       // IMAGE_ROM_OPTIONAL_HDR_MAGIC
}  // namespace optional_magic

// IMAGE_OPTIONAL_HEADER32, its data directories from 60h.
struct optional32 {
  static constexpr uint32_t kSize = 0xE0;  // with 16 data directories
  static constexpr uint32_t Magic = 0x00;
  static constexpr uint32_t MajorLinkerVersion = 0x02;
  static constexpr uint32_t MinorLinkerVersion = 0x03;
  static constexpr uint32_t SizeOfCode = 0x04;
  static constexpr uint32_t SizeOfInitializedData = 0x08;
  static constexpr uint32_t SizeOfUninitializedData = 0x0C;
  static constexpr uint32_t AddressOfEntryPoint = 0x10;
  static constexpr uint32_t BaseOfCode = 0x14;
  static constexpr uint32_t BaseOfData = 0x18;
  static constexpr uint32_t ImageBase = 0x1C;
  static constexpr uint32_t SectionAlignment = 0x20;
  static constexpr uint32_t FileAlignment = 0x24;
  static constexpr uint32_t MajorOperatingSystemVersion = 0x28;
  static constexpr uint32_t MinorOperatingSystemVersion = 0x2A;
  static constexpr uint32_t MajorImageVersion = 0x2C;
  static constexpr uint32_t MinorImageVersion = 0x2E;
  static constexpr uint32_t MajorSubsystemVersion = 0x30;
  static constexpr uint32_t MinorSubsystemVersion = 0x32;
  static constexpr uint32_t Win32VersionValue = 0x34;
  static constexpr uint32_t SizeOfImage = 0x38;
  static constexpr uint32_t SizeOfHeaders = 0x3C;
  static constexpr uint32_t CheckSum = 0x40;
  static constexpr uint32_t Subsystem = 0x44;
  static constexpr uint32_t DllCharacteristics = 0x46;
  static constexpr uint32_t SizeOfStackReserve = 0x48;
  static constexpr uint32_t SizeOfStackCommit = 0x4C;
  static constexpr uint32_t SizeOfHeapReserve = 0x50;
  static constexpr uint32_t SizeOfHeapCommit = 0x54;
  static constexpr uint32_t LoaderFlags = 0x58;
  static constexpr uint32_t NumberOfRvaAndSizes = 0x5C;
  static constexpr uint32_t DataDirectory = 0x60;
  static constexpr Field kFields[] = {
      {Magic, 2, "Magic", decode::OptionalMagic},
      {MajorLinkerVersion, 1, "MajorLinkerVersion"},
      {MinorLinkerVersion, 1, "MinorLinkerVersion"},
      {SizeOfCode, 4, "SizeOfCode", decode::Size},
      {SizeOfInitializedData, 4, "SizeOfInitializedData", decode::Size},
      {SizeOfUninitializedData, 4, "SizeOfUninitializedData", decode::Size},
      {AddressOfEntryPoint, 4, "AddressOfEntryPoint"},
      {BaseOfCode, 4, "BaseOfCode"},
      {BaseOfData, 4, "BaseOfData"},
      {ImageBase, 4, "ImageBase", decode::ImageBase},
      {SectionAlignment, 4, "SectionAlignment", decode::Size},
      {FileAlignment, 4, "FileAlignment", decode::Size},
      {MajorOperatingSystemVersion, 2, "MajorOperatingSystemVersion"},
      {MinorOperatingSystemVersion, 2, "MinorOperatingSystemVersion"},
      {MajorImageVersion, 2, "MajorImageVersion"},
      {MinorImageVersion, 2, "MinorImageVersion"},
      {MajorSubsystemVersion, 2, "MajorSubsystemVersion"},
      {MinorSubsystemVersion, 2, "MinorSubsystemVersion"},
      {Win32VersionValue, 4, "Win32VersionValue"},
      {SizeOfImage, 4, "SizeOfImage", decode::Size},
      {SizeOfHeaders, 4, "SizeOfHeaders", decode::Size},
      {CheckSum, 4, "CheckSum", decode::CheckSum},
      {Subsystem, 2, "Subsystem", decode::Subsystem},
      {DllCharacteristics, 2, "DllCharacteristics", decode::DllFlags},
      {SizeOfStackReserve, 4, "SizeOfStackReserve", decode::Size},
      {SizeOfStackCommit, 4, "SizeOfStackCommit", decode::Size},
      {SizeOfHeapReserve, 4, "SizeOfHeapReserve", decode::Size},
      {SizeOfHeapCommit, 4, "SizeOfHeapCommit", decode::Size},
      {LoaderFlags, 4, "LoaderFlags", decode::LoaderFlags},
      {NumberOfRvaAndSizes, 4, "NumberOfRvaAndSizes", decode::DirectoryCount},
  };
};
static_assert(Fits(optional32::kFields, optional32::DataDirectory));

// IMAGE_OPTIONAL_HEADER64, its data directories from 70h. No BaseOfData; the
// image base and the stack and heap sizes are 64-bit.
struct optional64 {
  static constexpr uint32_t kSize = 0xF0;  // with 16 data directories
  static constexpr uint32_t Magic = 0x00;
  static constexpr uint32_t MajorLinkerVersion = 0x02;
  static constexpr uint32_t MinorLinkerVersion = 0x03;
  static constexpr uint32_t SizeOfCode = 0x04;
  static constexpr uint32_t SizeOfInitializedData = 0x08;
  static constexpr uint32_t SizeOfUninitializedData = 0x0C;
  static constexpr uint32_t AddressOfEntryPoint = 0x10;
  static constexpr uint32_t BaseOfCode = 0x14;
  static constexpr uint32_t ImageBase = 0x18;
  static constexpr uint32_t SectionAlignment = 0x20;
  static constexpr uint32_t FileAlignment = 0x24;
  static constexpr uint32_t MajorOperatingSystemVersion = 0x28;
  static constexpr uint32_t MinorOperatingSystemVersion = 0x2A;
  static constexpr uint32_t MajorImageVersion = 0x2C;
  static constexpr uint32_t MinorImageVersion = 0x2E;
  static constexpr uint32_t MajorSubsystemVersion = 0x30;
  static constexpr uint32_t MinorSubsystemVersion = 0x32;
  static constexpr uint32_t Win32VersionValue = 0x34;
  static constexpr uint32_t SizeOfImage = 0x38;
  static constexpr uint32_t SizeOfHeaders = 0x3C;
  static constexpr uint32_t CheckSum = 0x40;
  static constexpr uint32_t Subsystem = 0x44;
  static constexpr uint32_t DllCharacteristics = 0x46;
  static constexpr uint32_t SizeOfStackReserve = 0x48;
  static constexpr uint32_t SizeOfStackCommit = 0x50;
  static constexpr uint32_t SizeOfHeapReserve = 0x58;
  static constexpr uint32_t SizeOfHeapCommit = 0x60;
  static constexpr uint32_t LoaderFlags = 0x68;
  static constexpr uint32_t NumberOfRvaAndSizes = 0x6C;
  static constexpr uint32_t DataDirectory = 0x70;
  static constexpr Field kFields[] = {
      {Magic, 2, "Magic", decode::OptionalMagic},
      {MajorLinkerVersion, 1, "MajorLinkerVersion"},
      {MinorLinkerVersion, 1, "MinorLinkerVersion"},
      {SizeOfCode, 4, "SizeOfCode", decode::Size},
      {SizeOfInitializedData, 4, "SizeOfInitializedData", decode::Size},
      {SizeOfUninitializedData, 4, "SizeOfUninitializedData", decode::Size},
      {AddressOfEntryPoint, 4, "AddressOfEntryPoint"},
      {BaseOfCode, 4, "BaseOfCode"},
      {ImageBase, 8, "ImageBase", decode::ImageBase},
      {SectionAlignment, 4, "SectionAlignment", decode::Size},
      {FileAlignment, 4, "FileAlignment", decode::Size},
      {MajorOperatingSystemVersion, 2, "MajorOperatingSystemVersion"},
      {MinorOperatingSystemVersion, 2, "MinorOperatingSystemVersion"},
      {MajorImageVersion, 2, "MajorImageVersion"},
      {MinorImageVersion, 2, "MinorImageVersion"},
      {MajorSubsystemVersion, 2, "MajorSubsystemVersion"},
      {MinorSubsystemVersion, 2, "MinorSubsystemVersion"},
      {Win32VersionValue, 4, "Win32VersionValue"},
      {SizeOfImage, 4, "SizeOfImage", decode::Size},
      {SizeOfHeaders, 4, "SizeOfHeaders", decode::Size},
      {CheckSum, 4, "CheckSum", decode::CheckSum},
      {Subsystem, 2, "Subsystem", decode::Subsystem},
      {DllCharacteristics, 2, "DllCharacteristics", decode::DllFlags},
      {SizeOfStackReserve, 8, "SizeOfStackReserve", decode::Size},
      {SizeOfStackCommit, 8, "SizeOfStackCommit", decode::Size},
      {SizeOfHeapReserve, 8, "SizeOfHeapReserve", decode::Size},
      {SizeOfHeapCommit, 8, "SizeOfHeapCommit", decode::Size},
      {LoaderFlags, 4, "LoaderFlags", decode::LoaderFlags},
      {NumberOfRvaAndSizes, 4, "NumberOfRvaAndSizes", decode::DirectoryCount},
  };
};
static_assert(Fits(optional64::kFields, optional64::DataDirectory));

// IMAGE_DATA_DIRECTORY, and the names of the sixteen directories in order.
namespace data_directory {
// The step from one directory to the next. Entry i lies at DataDirectory + i * kSize in the
// optional header: TLS, number 9, is at 60h + 48h = A8h in PE32 and at 70h + 48h = B8h in PE32+.
inline constexpr uint32_t kSize = 8;
// The number of directories with a name, not the number a given file has: that is in
// NumberOfRvaAndSizes, which can differ and has to be checked before an entry is read.
inline constexpr uint32_t kCount = 16;  // IMAGE_NUMBEROF_DIRECTORY_ENTRIES
// An RVA, except in the SECURITY entry, where the PE format puts a file offset.
inline constexpr uint32_t VirtualAddress = 0x00;
inline constexpr uint32_t Size = 0x04;
inline constexpr Field kFields[] = {
    {VirtualAddress, 4, "VirtualAddress"},
    {Size, 4, "Size"},
};
static_assert(Fits(kFields, kSize));
// IMAGE_DIRECTORY_ENTRY_ without the prefix.
inline constexpr const char* kNames[kCount] = {
    "EXPORT", "IMPORT",       "RESOURCE",       "EXCEPTION", "SECURITY",    "BASERELOC",
    "DEBUG",  "ARCHITECTURE", "GLOBALPTR",      "TLS",       "LOAD_CONFIG", "BOUND_IMPORT",
    "IAT",    "DELAY_IMPORT", "COM_DESCRIPTOR", "RESERVED",
};
// Positions in the directory array and in kNames alike. The compiler doesn't compare the two
// lists, so a change of order in one has to be made in the other. The enum is unscoped, so its
// values serve directly as array indexes and in offset arithmetic.
enum Index : uint32_t {
  kExport = 0,
  kImport = 1,
  kResource = 2,
  kException = 3,
  kSecurity = 4,
  kBaseReloc = 5,
  kDebug = 6,
  kArchitecture = 7,
  kGlobalPtr = 8,
  kTls = 9,
  kLoadConfig = 10,
  kBoundImport = 11,
  kIat = 12,
  kDelayImport = 13,
  kComDescriptor = 14,
  kReserved = 15,
};
}  // namespace data_directory

// IMAGE_SECTION_HEADER.
namespace section {
// The step from one header to the next in the section table: header i starts i * 40 bytes after
// the first.
inline constexpr uint32_t kSize = 40;
inline constexpr uint32_t Name = 0x00;  // 8 bytes
inline constexpr uint32_t VirtualSize = 0x08;
// An RVA, the section's place in the loaded image, while PointerToRawData is its place in the
// file. An RVA inside the section's raw data maps to a file offset as RVA - VirtualAddress +
// PointerToRawData: 1234h with 1000h and 400h gives 634h.
inline constexpr uint32_t VirtualAddress = 0x0C;
inline constexpr uint32_t SizeOfRawData = 0x10;
inline constexpr uint32_t PointerToRawData = 0x14;
inline constexpr uint32_t PointerToRelocations = 0x18;
inline constexpr uint32_t PointerToLinenumbers = 0x1C;
inline constexpr uint32_t NumberOfRelocations = 0x20;
inline constexpr uint32_t NumberOfLinenumbers = 0x22;
inline constexpr uint32_t Characteristics = 0x24;
// Name is shown as text up to the first NUL, but a name that fills all 8 bytes has none, so the
// width has to bound the read as well.
inline constexpr Field kFields[] = {
    {Name, 8, "Name", nullptr, Show::kText},
    {VirtualSize, 4, "VirtualSize", decode::SectionSize},
    {VirtualAddress, 4, "VirtualAddress"},
    {SizeOfRawData, 4, "SizeOfRawData", decode::SectionRawSize},
    {PointerToRawData, 4, "PointerToRawData", decode::SectionRawAddr},
    {PointerToRelocations, 4, "PointerToRelocations"},
    {PointerToLinenumbers, 4, "PointerToLinenumbers"},
    {NumberOfRelocations, 2, "NumberOfRelocations"},
    {NumberOfLinenumbers, 2, "NumberOfLinenumbers"},
    {Characteristics, 4, "Characteristics", decode::SectionFlags},
};
// The rows fill the record exactly: Characteristics ends at 24h + 4 = 28h = 40.
static_assert(Fits(kFields, kSize));
}  // namespace section

}  // namespace tarvil::layout
