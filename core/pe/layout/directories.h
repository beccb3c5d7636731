// The records of five data directories: the base relocation block, the debug
// directory entry and the CodeView records it points at (RSDS and NB10), the
// TLS directory and the load configuration (each in its 32- and 64-bit form),
// and the function entry of the exception directory (x64 and ARM64). Offsets
// are from the start of each record. The records of two widths are structs of
// the same member names, so that a reader of both is written once, as a
// template over the struct.
//
// The meanings named in the tables are written by the presenters of the parts
// that read the records (pe/present/debug.cpp, pe/present/load_config.cpp).
#pragma once

#include <cstdint>
#include <optional>

#include "pe/layout/field.h"

namespace tarvil::layout {

// The machines (IMAGE_FILE_MACHINE_) whose records these directories read in
// a form of their own: relocation types 5-9 and the exception directory's entries.
namespace machine {
inline constexpr uint16_t kI386 = 0x14C;
inline constexpr uint16_t kMipsR4000 = 0x166;
inline constexpr uint16_t kMipsWceV2 = 0x169;
inline constexpr uint16_t kArm = 0x1C0;
inline constexpr uint16_t kThumb = 0x1C2;
inline constexpr uint16_t kArmNt = 0x1C4;
inline constexpr uint16_t kIa64 = 0x200;
inline constexpr uint16_t kMips16 = 0x266;
inline constexpr uint16_t kMipsFpu = 0x366;
inline constexpr uint16_t kMipsFpu16 = 0x466;
inline constexpr uint16_t kRiscV32 = 0x5032;
inline constexpr uint16_t kRiscV64 = 0x5064;
inline constexpr uint16_t kRiscV128 = 0x5128;
inline constexpr uint16_t kLoongArch32 = 0x6232;
inline constexpr uint16_t kLoongArch64 = 0x6264;
inline constexpr uint16_t kAmd64 = 0x8664;
inline constexpr uint16_t kArm64 = 0xAA64;
}  // namespace machine

// IMAGE_BASE_RELOCATION: a block of the entries of one 4 KiB page; its
// 16-bit entries follow the header up to SizeOfBlock.
namespace base_relocation {
inline constexpr uint32_t kSize = 8;  // the header; SizeOfBlock counts it
inline constexpr uint32_t VirtualAddress = 0x00;
inline constexpr uint32_t SizeOfBlock = 0x04;
inline constexpr Field kFields[] = {
    {VirtualAddress, 4, "VirtualAddress"},
    {SizeOfBlock, 4, "SizeOfBlock"},
};
static_assert(Fits(kFields, kSize));
// An entry: the type in the top 4 bits, the offset in the page in the low 12.
inline constexpr uint32_t kEntrySize = 2;
inline constexpr uint32_t kTypeShift = 12;
inline constexpr uint32_t kOffsetMask = 0x0FFF;
// The types (IMAGE_REL_BASED_ without the prefix). Types 5, 7, 8 and 9 mean
// one thing per machine; these are their names where the machine has none.
inline constexpr uint32_t kAbsolute = 0;
inline constexpr uint32_t kHighAdj = 4;  // its next entry is a parameter, not an entry
inline constexpr uint32_t kDir64 = 10;
inline constexpr const char* kTypeNames[16] = {
    "ABSOLUTE",
    "HIGH",
    "LOW",
    "HIGHLOW",
    "HIGHADJ",
    "MACHINE_SPECIFIC_5",
    "RESERVED",
    "MACHINE_SPECIFIC_7",
    "MACHINE_SPECIFIC_8",
    "MACHINE_SPECIFIC_9",
    "DIR64",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};
}  // namespace base_relocation

// IMAGE_DEBUG_DIRECTORY.
namespace debug_directory {
inline constexpr uint32_t kSize = 28;
inline constexpr uint32_t Characteristics = 0x00;
inline constexpr uint32_t TimeDateStamp = 0x04;
inline constexpr uint32_t MajorVersion = 0x08;
inline constexpr uint32_t MinorVersion = 0x0A;
inline constexpr uint32_t Type = 0x0C;
inline constexpr uint32_t SizeOfData = 0x10;
inline constexpr uint32_t AddressOfRawData = 0x14;
inline constexpr uint32_t PointerToRawData = 0x18;
std::optional<Meaning> StampMeaning(uint64_t stamp);
std::optional<Meaning> TypeMeaning(uint64_t type);
inline constexpr Field kFields[] = {
    {Characteristics, 4, "Characteristics"},
    {TimeDateStamp, 4, "TimeDateStamp", StampMeaning},
    {MajorVersion, 2, "MajorVersion"},
    {MinorVersion, 2, "MinorVersion"},
    {Type, 4, "Type", TypeMeaning},
    {SizeOfData, 4, "SizeOfData"},
    {AddressOfRawData, 4, "AddressOfRawData"},
    {PointerToRawData, 4, "PointerToRawData"},
};
static_assert(Fits(kFields, kSize));
// IMAGE_DEBUG_TYPE_ without the prefix, by value; null where none is published.
inline constexpr uint32_t kCodeView = 2;
inline constexpr uint32_t kRepro = 16;
inline constexpr uint32_t kTypeCount = 21;
inline constexpr const char* kTypeNames[kTypeCount] = {
    "UNKNOWN",    "COFF",        "CODEVIEW",
    "FPO",        "MISC",        "EXCEPTION",
    "FIXUP",      "OMAP_TO_SRC", "OMAP_FROM_SRC",
    "BORLAND",    "RESERVED10",  "CLSID",
    "VC_FEATURE", "POGO",        "ILTCG",
    "MPX",        "REPRO",       "EMBEDDED_PORTABLE_PDB",
    nullptr,      "PDBCHECKSUM", "EX_DLLCHARACTERISTICS",
};
}  // namespace debug_directory

// A GUID as it lies: Data1-3 little-endian numbers, Data4 eight bytes.
namespace guid {
inline constexpr uint32_t kSize = 16;
inline constexpr uint32_t Data1 = 0x00;
inline constexpr uint32_t Data2 = 0x04;
inline constexpr uint32_t Data3 = 0x06;
inline constexpr uint32_t Data4 = 0x08;
inline constexpr Field kFields[] = {
    {Data1, 4, "Data1"},
    {Data2, 2, "Data2"},
    {Data3, 2, "Data3"},
    {Data4, 8, "Data4", nullptr, Show::kBytes},
};
static_assert(Fits(kFields, kSize));
}  // namespace guid

// The CodeView record of a PDB 7.0 file (CV_INFO_PDB70): "RSDS", the PDB's
// GUID and age, then its path up to a NUL.
namespace codeview_rsds {
inline constexpr uint32_t kSize = 24;  // before the path
inline constexpr uint32_t CvSignature = 0x00;
inline constexpr uint32_t Signature = 0x04;  // a GUID
inline constexpr uint32_t Age = 0x14;
inline constexpr uint32_t PdbFileName = 0x18;
inline constexpr uint32_t kMagic = 0x53445352;  // "RSDS"
inline constexpr Field kFields[] = {
    {CvSignature, 4, "CvSignature", nullptr, Show::kText},
    {Signature, guid::kSize, "Signature", nullptr, Show::kBytes},
    {Age, 4, "Age"},
};
static_assert(Fits(kFields, kSize));
}  // namespace codeview_rsds

// The CodeView record of a PDB 2.0 file (CV_INFO_PDB20): "NB10", an offset
// (0), the PDB's signature (a time stamp) and age, then its path.
namespace codeview_nb10 {
inline constexpr uint32_t kSize = 16;  // before the path
inline constexpr uint32_t CvSignature = 0x00;
inline constexpr uint32_t Offset = 0x04;
inline constexpr uint32_t Signature = 0x08;
inline constexpr uint32_t Age = 0x0C;
inline constexpr uint32_t PdbFileName = 0x10;
inline constexpr uint32_t kMagic = 0x3031424E;  // "NB10"
inline constexpr Field kFields[] = {
    {CvSignature, 4, "CvSignature", nullptr, Show::kText},
    {Offset, 4, "Offset"},
    {Signature, 4, "Signature", debug_directory::StampMeaning},
    {Age, 4, "Age"},
};
static_assert(Fits(kFields, kSize));
}  // namespace codeview_nb10

// The data of a REPRO entry: the length of the hash, then the hash.
namespace repro {
inline constexpr uint32_t kSize = 4;  // before the hash
inline constexpr uint32_t Length = 0x00;
inline constexpr uint32_t Hash = 0x04;
}  // namespace repro

// IMAGE_TLS_DIRECTORY32: addresses are VAs.
struct tls32 {
  static constexpr uint32_t kSize = 24;
  static constexpr uint32_t StartAddressOfRawData = 0x00;
  static constexpr uint32_t EndAddressOfRawData = 0x04;
  static constexpr uint32_t AddressOfIndex = 0x08;
  static constexpr uint32_t AddressOfCallBacks = 0x0C;
  static constexpr uint32_t SizeOfZeroFill = 0x10;
  static constexpr uint32_t Characteristics = 0x14;
  static constexpr uint32_t kAddressWidth = 4;
  static constexpr Field kFields[] = {
      {StartAddressOfRawData, 4, "StartAddressOfRawData"},
      {EndAddressOfRawData, 4, "EndAddressOfRawData"},
      {AddressOfIndex, 4, "AddressOfIndex"},
      {AddressOfCallBacks, 4, "AddressOfCallBacks"},
      {SizeOfZeroFill, 4, "SizeOfZeroFill"},
      {Characteristics, 4, "Characteristics"},
  };
};
static_assert(Fits(tls32::kFields, tls32::kSize));

// IMAGE_TLS_DIRECTORY64: the addresses are 64-bit VAs.
struct tls64 {
  static constexpr uint32_t kSize = 40;
  static constexpr uint32_t StartAddressOfRawData = 0x00;
  static constexpr uint32_t EndAddressOfRawData = 0x08;
  static constexpr uint32_t AddressOfIndex = 0x10;
  static constexpr uint32_t AddressOfCallBacks = 0x18;
  static constexpr uint32_t SizeOfZeroFill = 0x20;
  static constexpr uint32_t Characteristics = 0x24;
  static constexpr uint32_t kAddressWidth = 8;
  static constexpr Field kFields[] = {
      {StartAddressOfRawData, 8, "StartAddressOfRawData"},
      {EndAddressOfRawData, 8, "EndAddressOfRawData"},
      {AddressOfIndex, 8, "AddressOfIndex"},
      {AddressOfCallBacks, 8, "AddressOfCallBacks"},
      {SizeOfZeroFill, 4, "SizeOfZeroFill"},
      {Characteristics, 4, "Characteristics"},
  };
};
static_assert(Fits(tls64::kFields, tls64::kSize));

// The load configuration's meanings (written in pe/present/load_config.cpp).
namespace load_config {
std::optional<Meaning> StampMeaning(uint64_t stamp);
std::optional<Meaning> GuardFlagsMeaning(uint64_t flags);
// GuardFlags: the stride of the GuardCFFunctionTable's entries in the top 4 bits.
inline constexpr uint32_t kGuardStrideShift = 28;
inline constexpr uint32_t kGuardStrideMask = 0xF0000000;
// The guard flags by bit, as IMAGE_GUARD_ names without the prefix.
struct GuardFlag {
  uint32_t bit;
  const char* name;
};
inline constexpr GuardFlag kGuardFlags[] = {
    {0x00000100, "CF_INSTRUMENTED"},
    {0x00000200, "CFW_INSTRUMENTED"},
    {0x00000400, "CF_FUNCTION_TABLE_PRESENT"},
    {0x00000800, "SECURITY_COOKIE_UNUSED"},
    {0x00001000, "PROTECT_DELAYLOAD_IAT"},
    {0x00002000, "DELAYLOAD_IAT_IN_ITS_OWN_SECTION"},
    {0x00004000, "CF_EXPORT_SUPPRESSION_INFO_PRESENT"},
    {0x00008000, "CF_ENABLE_EXPORT_SUPPRESSION"},
    {0x00010000, "CF_LONGJUMP_TABLE_PRESENT"},
    {0x00020000, "RF_INSTRUMENTED"},
    {0x00040000, "RF_ENABLE"},
    {0x00080000, "RF_STRICT"},
    {0x00100000, "RETPOLINE_PRESENT"},
    {0x00400000, "EH_CONTINUATION_TABLE_PRESENT"},
    {0x00800000, "XFG_ENABLED"},
    {0x01000000, "CASTGUARD_PRESENT"},
    {0x02000000, "MEMCPY_PRESENT"},
};
}  // namespace load_config

// IMAGE_LOAD_CONFIG_DIRECTORY32 as far as the SDK of Windows 11 declares it.
// Size says how many bytes of it the file holds; a file of an older linker
// holds fewer fields.
struct load_config32 {
  static constexpr uint32_t kSize = 0xC0;
  static constexpr uint32_t Size = 0x00;
  static constexpr uint32_t TimeDateStamp = 0x04;
  static constexpr uint32_t MajorVersion = 0x08;
  static constexpr uint32_t MinorVersion = 0x0A;
  static constexpr uint32_t GlobalFlagsClear = 0x0C;
  static constexpr uint32_t GlobalFlagsSet = 0x10;
  static constexpr uint32_t CriticalSectionDefaultTimeout = 0x14;
  static constexpr uint32_t DeCommitFreeBlockThreshold = 0x18;
  static constexpr uint32_t DeCommitTotalFreeThreshold = 0x1C;
  static constexpr uint32_t LockPrefixTable = 0x20;
  static constexpr uint32_t MaximumAllocationSize = 0x24;
  static constexpr uint32_t VirtualMemoryThreshold = 0x28;
  static constexpr uint32_t ProcessHeapFlags = 0x2C;
  static constexpr uint32_t ProcessAffinityMask = 0x30;
  static constexpr uint32_t CSDVersion = 0x34;
  static constexpr uint32_t DependentLoadFlags = 0x36;
  static constexpr uint32_t EditList = 0x38;
  static constexpr uint32_t SecurityCookie = 0x3C;
  static constexpr uint32_t SEHandlerTable = 0x40;
  static constexpr uint32_t SEHandlerCount = 0x44;
  static constexpr uint32_t GuardCFCheckFunctionPointer = 0x48;
  static constexpr uint32_t GuardCFDispatchFunctionPointer = 0x4C;
  static constexpr uint32_t GuardCFFunctionTable = 0x50;
  static constexpr uint32_t GuardCFFunctionCount = 0x54;
  static constexpr uint32_t GuardFlags = 0x58;
  static constexpr uint32_t CodeIntegrityFlags = 0x5C;
  static constexpr uint32_t CodeIntegrityCatalog = 0x5E;
  static constexpr uint32_t CodeIntegrityCatalogOffset = 0x60;
  static constexpr uint32_t CodeIntegrityReserved = 0x64;
  static constexpr uint32_t GuardAddressTakenIatEntryTable = 0x68;
  static constexpr uint32_t GuardAddressTakenIatEntryCount = 0x6C;
  static constexpr uint32_t GuardLongJumpTargetTable = 0x70;
  static constexpr uint32_t GuardLongJumpTargetCount = 0x74;
  static constexpr uint32_t DynamicValueRelocTable = 0x78;
  static constexpr uint32_t CHPEMetadataPointer = 0x7C;
  static constexpr uint32_t GuardRFFailureRoutine = 0x80;
  static constexpr uint32_t GuardRFFailureRoutineFunctionPointer = 0x84;
  static constexpr uint32_t DynamicValueRelocTableOffset = 0x88;
  static constexpr uint32_t DynamicValueRelocTableSection = 0x8C;
  static constexpr uint32_t Reserved2 = 0x8E;
  static constexpr uint32_t GuardRFVerifyStackPointerFunctionPointer = 0x90;
  static constexpr uint32_t HotPatchTableOffset = 0x94;
  static constexpr uint32_t Reserved3 = 0x98;
  static constexpr uint32_t EnclaveConfigurationPointer = 0x9C;
  static constexpr uint32_t VolatileMetadataPointer = 0xA0;
  static constexpr uint32_t GuardEHContinuationTable = 0xA4;
  static constexpr uint32_t GuardEHContinuationCount = 0xA8;
  static constexpr uint32_t GuardXFGCheckFunctionPointer = 0xAC;
  static constexpr uint32_t GuardXFGDispatchFunctionPointer = 0xB0;
  static constexpr uint32_t GuardXFGTableDispatchFunctionPointer = 0xB4;
  static constexpr uint32_t CastGuardOsDeterminedFailureMode = 0xB8;
  static constexpr uint32_t GuardMemcpyFunctionPointer = 0xBC;
  static constexpr uint32_t kPointerWidth = 4;
  static constexpr Field kFields[] = {
      {Size, 4, "Size"},
      {TimeDateStamp, 4, "TimeDateStamp", load_config::StampMeaning},
      {MajorVersion, 2, "MajorVersion"},
      {MinorVersion, 2, "MinorVersion"},
      {GlobalFlagsClear, 4, "GlobalFlagsClear"},
      {GlobalFlagsSet, 4, "GlobalFlagsSet"},
      {CriticalSectionDefaultTimeout, 4, "CriticalSectionDefaultTimeout"},
      {DeCommitFreeBlockThreshold, 4, "DeCommitFreeBlockThreshold"},
      {DeCommitTotalFreeThreshold, 4, "DeCommitTotalFreeThreshold"},
      {LockPrefixTable, 4, "LockPrefixTable"},
      {MaximumAllocationSize, 4, "MaximumAllocationSize"},
      {VirtualMemoryThreshold, 4, "VirtualMemoryThreshold"},
      {ProcessHeapFlags, 4, "ProcessHeapFlags"},
      {ProcessAffinityMask, 4, "ProcessAffinityMask"},
      {CSDVersion, 2, "CSDVersion"},
      {DependentLoadFlags, 2, "DependentLoadFlags"},
      {EditList, 4, "EditList"},
      {SecurityCookie, 4, "SecurityCookie"},
      {SEHandlerTable, 4, "SEHandlerTable"},
      {SEHandlerCount, 4, "SEHandlerCount"},
      {GuardCFCheckFunctionPointer, 4, "GuardCFCheckFunctionPointer"},
      {GuardCFDispatchFunctionPointer, 4, "GuardCFDispatchFunctionPointer"},
      {GuardCFFunctionTable, 4, "GuardCFFunctionTable"},
      {GuardCFFunctionCount, 4, "GuardCFFunctionCount"},
      {GuardFlags, 4, "GuardFlags", load_config::GuardFlagsMeaning},
      {CodeIntegrityFlags, 2, "CodeIntegrity.Flags"},
      {CodeIntegrityCatalog, 2, "CodeIntegrity.Catalog"},
      {CodeIntegrityCatalogOffset, 4, "CodeIntegrity.CatalogOffset"},
      {CodeIntegrityReserved, 4, "CodeIntegrity.Reserved"},
      {GuardAddressTakenIatEntryTable, 4, "GuardAddressTakenIatEntryTable"},
      {GuardAddressTakenIatEntryCount, 4, "GuardAddressTakenIatEntryCount"},
      {GuardLongJumpTargetTable, 4, "GuardLongJumpTargetTable"},
      {GuardLongJumpTargetCount, 4, "GuardLongJumpTargetCount"},
      {DynamicValueRelocTable, 4, "DynamicValueRelocTable"},
      {CHPEMetadataPointer, 4, "CHPEMetadataPointer"},
      {GuardRFFailureRoutine, 4, "GuardRFFailureRoutine"},
      {GuardRFFailureRoutineFunctionPointer, 4, "GuardRFFailureRoutineFunctionPointer"},
      {DynamicValueRelocTableOffset, 4, "DynamicValueRelocTableOffset"},
      {DynamicValueRelocTableSection, 2, "DynamicValueRelocTableSection"},
      {Reserved2, 2, "Reserved2"},
      {GuardRFVerifyStackPointerFunctionPointer, 4, "GuardRFVerifyStackPointerFunctionPointer"},
      {HotPatchTableOffset, 4, "HotPatchTableOffset"},
      {Reserved3, 4, "Reserved3"},
      {EnclaveConfigurationPointer, 4, "EnclaveConfigurationPointer"},
      {VolatileMetadataPointer, 4, "VolatileMetadataPointer"},
      {GuardEHContinuationTable, 4, "GuardEHContinuationTable"},
      {GuardEHContinuationCount, 4, "GuardEHContinuationCount"},
      {GuardXFGCheckFunctionPointer, 4, "GuardXFGCheckFunctionPointer"},
      {GuardXFGDispatchFunctionPointer, 4, "GuardXFGDispatchFunctionPointer"},
      {GuardXFGTableDispatchFunctionPointer, 4, "GuardXFGTableDispatchFunctionPointer"},
      {CastGuardOsDeterminedFailureMode, 4, "CastGuardOsDeterminedFailureMode"},
      {GuardMemcpyFunctionPointer, 4, "GuardMemcpyFunctionPointer"},
  };
};
static_assert(Fits(load_config32::kFields, load_config32::kSize));
static_assert(FieldNamed(load_config32::kFields, "GuardMemcpyFunctionPointer").offset + 4 ==
              load_config32::kSize);

// IMAGE_LOAD_CONFIG_DIRECTORY64: the addresses and some sizes are 64-bit, and
// ProcessAffinityMask comes before ProcessHeapFlags.
struct load_config64 {
  static constexpr uint32_t kSize = 0x140;
  static constexpr uint32_t Size = 0x00;
  static constexpr uint32_t TimeDateStamp = 0x04;
  static constexpr uint32_t MajorVersion = 0x08;
  static constexpr uint32_t MinorVersion = 0x0A;
  static constexpr uint32_t GlobalFlagsClear = 0x0C;
  static constexpr uint32_t GlobalFlagsSet = 0x10;
  static constexpr uint32_t CriticalSectionDefaultTimeout = 0x14;
  static constexpr uint32_t DeCommitFreeBlockThreshold = 0x18;
  static constexpr uint32_t DeCommitTotalFreeThreshold = 0x20;
  static constexpr uint32_t LockPrefixTable = 0x28;
  static constexpr uint32_t MaximumAllocationSize = 0x30;
  static constexpr uint32_t VirtualMemoryThreshold = 0x38;
  static constexpr uint32_t ProcessAffinityMask = 0x40;
  static constexpr uint32_t ProcessHeapFlags = 0x48;
  static constexpr uint32_t CSDVersion = 0x4C;
  static constexpr uint32_t DependentLoadFlags = 0x4E;
  static constexpr uint32_t EditList = 0x50;
  static constexpr uint32_t SecurityCookie = 0x58;
  static constexpr uint32_t SEHandlerTable = 0x60;
  static constexpr uint32_t SEHandlerCount = 0x68;
  static constexpr uint32_t GuardCFCheckFunctionPointer = 0x70;
  static constexpr uint32_t GuardCFDispatchFunctionPointer = 0x78;
  static constexpr uint32_t GuardCFFunctionTable = 0x80;
  static constexpr uint32_t GuardCFFunctionCount = 0x88;
  static constexpr uint32_t GuardFlags = 0x90;
  static constexpr uint32_t CodeIntegrityFlags = 0x94;
  static constexpr uint32_t CodeIntegrityCatalog = 0x96;
  static constexpr uint32_t CodeIntegrityCatalogOffset = 0x98;
  static constexpr uint32_t CodeIntegrityReserved = 0x9C;
  static constexpr uint32_t GuardAddressTakenIatEntryTable = 0xA0;
  static constexpr uint32_t GuardAddressTakenIatEntryCount = 0xA8;
  static constexpr uint32_t GuardLongJumpTargetTable = 0xB0;
  static constexpr uint32_t GuardLongJumpTargetCount = 0xB8;
  static constexpr uint32_t DynamicValueRelocTable = 0xC0;
  static constexpr uint32_t CHPEMetadataPointer = 0xC8;
  static constexpr uint32_t GuardRFFailureRoutine = 0xD0;
  static constexpr uint32_t GuardRFFailureRoutineFunctionPointer = 0xD8;
  static constexpr uint32_t DynamicValueRelocTableOffset = 0xE0;
  static constexpr uint32_t DynamicValueRelocTableSection = 0xE4;
  static constexpr uint32_t Reserved2 = 0xE6;
  static constexpr uint32_t GuardRFVerifyStackPointerFunctionPointer = 0xE8;
  static constexpr uint32_t HotPatchTableOffset = 0xF0;
  static constexpr uint32_t Reserved3 = 0xF4;
  static constexpr uint32_t EnclaveConfigurationPointer = 0xF8;
  static constexpr uint32_t VolatileMetadataPointer = 0x100;
  static constexpr uint32_t GuardEHContinuationTable = 0x108;
  static constexpr uint32_t GuardEHContinuationCount = 0x110;
  static constexpr uint32_t GuardXFGCheckFunctionPointer = 0x118;
  static constexpr uint32_t GuardXFGDispatchFunctionPointer = 0x120;
  static constexpr uint32_t GuardXFGTableDispatchFunctionPointer = 0x128;
  static constexpr uint32_t CastGuardOsDeterminedFailureMode = 0x130;
  static constexpr uint32_t GuardMemcpyFunctionPointer = 0x138;
  static constexpr uint32_t kPointerWidth = 8;
  static constexpr Field kFields[] = {
      {Size, 4, "Size"},
      {TimeDateStamp, 4, "TimeDateStamp", load_config::StampMeaning},
      {MajorVersion, 2, "MajorVersion"},
      {MinorVersion, 2, "MinorVersion"},
      {GlobalFlagsClear, 4, "GlobalFlagsClear"},
      {GlobalFlagsSet, 4, "GlobalFlagsSet"},
      {CriticalSectionDefaultTimeout, 4, "CriticalSectionDefaultTimeout"},
      {DeCommitFreeBlockThreshold, 8, "DeCommitFreeBlockThreshold"},
      {DeCommitTotalFreeThreshold, 8, "DeCommitTotalFreeThreshold"},
      {LockPrefixTable, 8, "LockPrefixTable"},
      {MaximumAllocationSize, 8, "MaximumAllocationSize"},
      {VirtualMemoryThreshold, 8, "VirtualMemoryThreshold"},
      {ProcessAffinityMask, 8, "ProcessAffinityMask"},
      {ProcessHeapFlags, 4, "ProcessHeapFlags"},
      {CSDVersion, 2, "CSDVersion"},
      {DependentLoadFlags, 2, "DependentLoadFlags"},
      {EditList, 8, "EditList"},
      {SecurityCookie, 8, "SecurityCookie"},
      {SEHandlerTable, 8, "SEHandlerTable"},
      {SEHandlerCount, 8, "SEHandlerCount"},
      {GuardCFCheckFunctionPointer, 8, "GuardCFCheckFunctionPointer"},
      {GuardCFDispatchFunctionPointer, 8, "GuardCFDispatchFunctionPointer"},
      {GuardCFFunctionTable, 8, "GuardCFFunctionTable"},
      {GuardCFFunctionCount, 8, "GuardCFFunctionCount"},
      {GuardFlags, 4, "GuardFlags", load_config::GuardFlagsMeaning},
      {CodeIntegrityFlags, 2, "CodeIntegrity.Flags"},
      {CodeIntegrityCatalog, 2, "CodeIntegrity.Catalog"},
      {CodeIntegrityCatalogOffset, 4, "CodeIntegrity.CatalogOffset"},
      {CodeIntegrityReserved, 4, "CodeIntegrity.Reserved"},
      {GuardAddressTakenIatEntryTable, 8, "GuardAddressTakenIatEntryTable"},
      {GuardAddressTakenIatEntryCount, 8, "GuardAddressTakenIatEntryCount"},
      {GuardLongJumpTargetTable, 8, "GuardLongJumpTargetTable"},
      {GuardLongJumpTargetCount, 8, "GuardLongJumpTargetCount"},
      {DynamicValueRelocTable, 8, "DynamicValueRelocTable"},
      {CHPEMetadataPointer, 8, "CHPEMetadataPointer"},
      {GuardRFFailureRoutine, 8, "GuardRFFailureRoutine"},
      {GuardRFFailureRoutineFunctionPointer, 8, "GuardRFFailureRoutineFunctionPointer"},
      {DynamicValueRelocTableOffset, 4, "DynamicValueRelocTableOffset"},
      {DynamicValueRelocTableSection, 2, "DynamicValueRelocTableSection"},
      {Reserved2, 2, "Reserved2"},
      {GuardRFVerifyStackPointerFunctionPointer, 8, "GuardRFVerifyStackPointerFunctionPointer"},
      {HotPatchTableOffset, 4, "HotPatchTableOffset"},
      {Reserved3, 4, "Reserved3"},
      {EnclaveConfigurationPointer, 8, "EnclaveConfigurationPointer"},
      {VolatileMetadataPointer, 8, "VolatileMetadataPointer"},
      {GuardEHContinuationTable, 8, "GuardEHContinuationTable"},
      {GuardEHContinuationCount, 8, "GuardEHContinuationCount"},
      {GuardXFGCheckFunctionPointer, 8, "GuardXFGCheckFunctionPointer"},
      {GuardXFGDispatchFunctionPointer, 8, "GuardXFGDispatchFunctionPointer"},
      {GuardXFGTableDispatchFunctionPointer, 8, "GuardXFGTableDispatchFunctionPointer"},
      {CastGuardOsDeterminedFailureMode, 8, "CastGuardOsDeterminedFailureMode"},
      {GuardMemcpyFunctionPointer, 8, "GuardMemcpyFunctionPointer"},
  };
};
static_assert(Fits(load_config64::kFields, load_config64::kSize));
static_assert(FieldNamed(load_config64::kFields, "GuardMemcpyFunctionPointer").offset + 8 ==
              load_config64::kSize);

// RUNTIME_FUNCTION of x64 (and IA-64) code: a function's RVA range and the
// RVA of its unwind information (with bit 0 set: of the entry it chains to).
namespace runtime_function_x64 {
inline constexpr uint32_t kSize = 12;
inline constexpr uint32_t BeginAddress = 0x00;
inline constexpr uint32_t EndAddress = 0x04;
inline constexpr uint32_t UnwindInfoAddress = 0x08;
inline constexpr Field kFields[] = {
    {BeginAddress, 4, "BeginAddress"},
    {EndAddress, 4, "EndAddress"},
    {UnwindInfoAddress, 4, "UnwindInfoAddress"},
};
static_assert(Fits(kFields, kSize));
}  // namespace runtime_function_x64

// IMAGE_ARM64_RUNTIME_FUNCTION_ENTRY: the function's start, then either the
// RVA of its .xdata record (Flag 0) or its packed unwind data, whose bits 2-12
// hold the function's length in 4-byte instructions.
namespace runtime_function_arm64 {
inline constexpr uint32_t kSize = 8;
inline constexpr uint32_t BeginAddress = 0x00;
inline constexpr uint32_t UnwindData = 0x04;
inline constexpr Field kFields[] = {
    {BeginAddress, 4, "BeginAddress"},
    {UnwindData, 4, "UnwindData"},
};
static_assert(Fits(kFields, kSize));
inline constexpr uint32_t kFlagMask = 0x3;  // 0: UnwindData is the .xdata RVA
inline constexpr uint32_t kPackedLengthShift = 2;
inline constexpr uint32_t kPackedLengthMask = 0x7FF;
// The .xdata record's first word: the function's length in instructions in bits 0-17.
inline constexpr uint32_t kXdataLengthMask = 0x3FFFF;
inline constexpr uint32_t kInstructionSize = 4;
}  // namespace runtime_function_arm64

}  // namespace tarvil::layout
