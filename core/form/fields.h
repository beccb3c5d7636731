// The field tables of the header views: for each record, the rows its view
// shows, in order. Each row names a field of records.h, the name the view shows
// and how the value is written.
#pragma once

#include <cstddef>
#include <cstdint>

#include "form/meanings.h"
#include "form/records.h"

namespace tarvil::fields {

// How a field's value is shown.
enum class Kind {
  kSeparator,     // no field: a separator row titled with the name
  kTwoChars,      // a 16-bit magic as two characters
  k8,             // HexStr of a byte
  k16,            // HexStr of a 16-bit word
  k32,            // HexStr of a 32-bit word
  kDirectory,     // a data directory: "address, size"
  kText8,         // 8 bytes of text (a section name)
  kRvaAndOffset,  // an RVA and the file offset it converts to
  kNameRva,       // the name an RVA points at, then the RVA; read by the import view
};

// The bytes of the record a field of this kind takes.
constexpr uint32_t FieldWidth(Kind kind) {
  switch (kind) {
    case Kind::kSeparator:
      return 0;
    case Kind::k8:
      return 1;
    case Kind::kTwoChars:
    case Kind::k16:
      return 2;
    case Kind::k32:
    case Kind::kRvaAndOffset:
    case Kind::kNameRva:
      return 4;
    case Kind::kDirectory:
    case Kind::kText8:
      return 8;
  }
  return 0;
}

// One row of a record's view: the field's offset in the record, its name, how
// it is shown, and what its value means (null where it means nothing more).
struct ViewRow {
  uint32_t offset;
  const char* name;
  Kind kind;
  Explain explain = nullptr;
};

// Whether every field lies inside a record of record_size bytes.
template <size_t N>
constexpr bool FitsRecord(const ViewRow (&fields)[N], int record_size) {
  for (const ViewRow& f : fields) {
    if (f.offset + FieldWidth(f.kind) > static_cast<uint32_t>(record_size)) return false;
  }
  return true;
}

namespace dos = dos_header;
inline constexpr ViewRow kDosFields[] = {
    {dos::kMagic, "Magic", Kind::kTwoChars, explain::DosMagic},
    {dos::kLastByteCount, "LastByteCount", Kind::k16},
    {dos::kPageCount, "PageCount", Kind::k16, explain::DosPageCount},
    {dos::kRelocCount, "RelocCount", Kind::k16, explain::DosRelocCount},
    {dos::kHeaderSize, "HeaderSize", Kind::k16, explain::DosParagraphs},
    {dos::kMinAlloc, "MinAlloc", Kind::k16, explain::DosParagraphs},
    {dos::kMaxAlloc, "MaxAlloc", Kind::k16, explain::DosParagraphs},
    {dos::kInitSS, "InitSS", Kind::k16},
    {dos::kInitSP, "InitSP", Kind::k16},
    {dos::kCheckSum, "CheckSum", Kind::k16},
    {dos::kInitIP, "InitIP", Kind::k16},
    {dos::kInitCS, "InitCS", Kind::k16},
    {dos::kRelocAddr, "RelocAddr", Kind::k16},
    {dos::kOverlayCount, "OverlayCount", Kind::k16},
    {dos::kOEMIdentifier, "OEMIdentifier", Kind::k16},
    {dos::kOEMInfo, "OEMInfo", Kind::k16},
    {dos::kPEHeaderAddr, "PEHeaderAddr", Kind::k32, explain::PeHeaderAddr},
};
static_assert(FitsRecord(kDosFields, kDosHeaderSize));

namespace pe = pe_header;
inline constexpr ViewRow kPeFields[] = {
    {0, "--Main--", Kind::kSeparator},
    {pe::kMagic, "Magic", Kind::kTwoChars, explain::PeSignature},
    {pe::kCPUType, "CPUType", Kind::k16, explain::Machine},
    {pe::kSectionCount, "SectionCount", Kind::k16, explain::SectionCount},
    {pe::kDateTime, "DateTime", Kind::k32, explain::TimeStamp},
    {pe::kSymbolTableAddr, "SymbolTableAddr", Kind::k32, explain::SymbolTable},
    {pe::kSymbolTableSize, "SymbolTableSize", Kind::k32, explain::SymbolCount},
    {pe::kOptionalHeaderSize, "OptionalHeaderSize", Kind::k16, explain::OptionalHeaderSize},
    {pe::kFlags, "Flags", Kind::k16, explain::FileFlags},
    {0, "--Optional--", Kind::kSeparator},
    {pe::kOptionalMagic, "Magic", Kind::k16, explain::OptionalMagic},
    {pe::kMajorLinkVer, "MajorLinkVer", Kind::k8, explain::LinkerVersion},
    {pe::kMinorLinkVer, "MinorLinkVer", Kind::k8, explain::LinkerVersion},
    {pe::kCodeSize, "CodeSize", Kind::k32, explain::Size},
    {pe::kInitDataSize, "InitDataSize", Kind::k32, explain::Size},
    {pe::kUnInitDataSize, "UnInitDataSize", Kind::k32, explain::Size},
    {pe::kEntryPointAddr, "EntryPointAddr", Kind::k32, explain::EntryPoint},
    {pe::kCodeBase, "CodeBase", Kind::k32},
    {pe::kDataBase, "DataBase", Kind::k32, explain::DataBase},
    {pe::kImageBase, "ImageBase", Kind::k32, explain::ImageBase},
    {pe::kSectionAlign, "SectionAlign", Kind::k32, explain::Size},
    {pe::kFileAlign, "FileAlign", Kind::k32, explain::Size},
    {pe::kMajorOSVer, "MajorOSVer", Kind::k16, explain::Version16},
    {pe::kMinorOSVer, "MinorOSVer", Kind::k16, explain::Version16},
    {pe::kMajorImageVer, "MajorImageVer", Kind::k16, explain::Version16},
    {pe::kMinorImageVer, "MinorImageVer", Kind::k16, explain::Version16},
    {pe::kMajorSubSysVer, "MajorSubSysVer", Kind::k16, explain::Version16},
    {pe::kMinorSubSysVer, "MinorSubSysVer", Kind::k16, explain::Version16},
    {pe::kImageSize, "ImageSize", Kind::k32, explain::Size},
    {pe::kHeaderSize, "HeaderSize", Kind::k32, explain::Size},
    {pe::kCheckSum, "CheckSum", Kind::k32, explain::CheckSum},
    {pe::kSubSystem, "SubSystem", Kind::k16, explain::Subsystem},
    {pe::kDllFlags, "DllFlags", Kind::k16, explain::DllFlags},
    {pe::kStackReserveSize, "StackReserveSize", Kind::k32, explain::StackOrHeapSize},
    {pe::kStackCommitSize, "StackCommitSize", Kind::k32, explain::StackOrHeapSize},
    {pe::kHeapReserveSize, "HeapReserveSize", Kind::k32, explain::StackOrHeapSize},
    {pe::kHeapComitSize, "HeapComitSize", Kind::k32, explain::StackOrHeapSize},
    {pe::kLoaderFlags, "LoaderFlags", Kind::k32, explain::LoaderFlags},
    {pe::kDataDirSize, "DataDirSize", Kind::k32, explain::DirectoryCount},
    {0, "--DataDir--", Kind::kSeparator},
    {pe::kExportDir, "ExportDir (Addr, Size)", Kind::kDirectory, explain::Directory},
    {pe::kImportDir, "ImportDir (Addr, Size)", Kind::kDirectory, explain::Directory},
    {pe::kResourceDir, "ResourceDir (Addr, Size)", Kind::kDirectory, explain::Directory},
    {pe::kExceptionDir, "ExceptionDir (Addr, Size)", Kind::kDirectory, explain::Directory},
    {pe::kSecurityDir, "SecurityDir (Addr, Size)", Kind::kDirectory, explain::Directory},
    {pe::kBaseRelocDir, "BaseRelocDir (Addr, Size)", Kind::kDirectory, explain::Directory},
    {pe::kDebugDir, "DebugDir (Addr, Size)", Kind::kDirectory, explain::Directory},
    {pe::kCopyrightDir, "CopyrightDir (Addr, Size)", Kind::kDirectory, explain::Directory},
    {pe::kCpuSpecDir, "CpuSpecDir (Addr, Size)", Kind::kDirectory, explain::Directory},
    {pe::kTLSDir, "TLSDir (Addr, Size)", Kind::kDirectory, explain::Directory},
    {pe::kConfigDir, "ConfigDir (Addr, Size)", Kind::kDirectory, explain::Directory},
};
static_assert(FitsRecord(kPeFields, kPeHeaderSize));

namespace sect = sect_header;
inline constexpr ViewRow kSectFields[] = {
    {sect::kSectName, "SectName", Kind::kText8, explain::SectionName},
    {sect::kVirtualSize, "VirtualSize", Kind::k32, explain::SectionSize},
    {sect::kVirtualAddr, "VirtualAddr", Kind::k32, explain::SectionRva},
    {sect::kPhysicalSize, "PhysicalSize", Kind::k32, explain::SectionRawSize},
    {sect::kPhysicalAddr, "PhysicalAddr", Kind::k32, explain::SectionRawAddr},
    {sect::kSectFlags, "SectFlags", Kind::k32, explain::SectionFlags},
};
static_assert(FitsRecord(kSectFields, kSectHeaderSize));

// The rows of one descriptor; its index and the function names are rows of their own.
inline constexpr ViewRow kImportFields[] = {
    {import_desc::kFuncNameList, "FuncNameList", Kind::kRvaAndOffset, explain::ImportLookupTable},
    {import_desc::kLibName, "LibName", Kind::kNameRva},
    {import_desc::kFuncAddrList, "FuncAddrList", Kind::kRvaAndOffset, explain::ImportAddressTable},
};
static_assert(FitsRecord(kImportFields, kImportDescSize));

}  // namespace tarvil::fields
