// The records of hybrid images that the load configuration points at: the
// CHPE metadata of ARM64EC and ARM64X images (IMAGE_ARM64EC_METADATA) and of
// x86 images compiled for ARM64 (IMAGE_CHPE_METADATA_X86), their code range
// tables, and the dynamic value relocation table with its ARM64X fixups, as
// the Windows SDK's winnt.h declares them (Microsoft's pages "Overview of
// ARM64EC ABI conventions" and "PE Format", "Load Configuration Structure").
#pragma once

#include <cstdint>

#include "pe/layout/field.h"

namespace tarvil::layout {

// IMAGE_ARM64EC_METADATA: every field 4 bytes, the addresses RVAs.
struct chpe_arm64ec {
  static constexpr uint32_t kSize = 0x50;
  static constexpr uint32_t Version = 0x00;
  static constexpr uint32_t CodeMap = 0x04;
  static constexpr uint32_t CodeMapCount = 0x08;
  static constexpr uint32_t CodeRangesToEntryPoints = 0x0C;
  static constexpr uint32_t RedirectionMetadata = 0x10;
  static constexpr uint32_t CodeRangesToEntryPointsCount = 0x30;
  static constexpr uint32_t RedirectionMetadataCount = 0x34;
  static constexpr Field kFields[] = {
      {0x00, 4, "Version"},
      {0x04, 4, "CodeMap"},
      {0x08, 4, "CodeMapCount"},
      {0x0C, 4, "CodeRangesToEntryPoints"},
      {0x10, 4, "RedirectionMetadata"},
      {0x14, 4, "__os_arm64x_dispatch_call_no_redirect"},
      {0x18, 4, "__os_arm64x_dispatch_ret"},
      {0x1C, 4, "__os_arm64x_dispatch_call"},
      {0x20, 4, "__os_arm64x_dispatch_icall"},
      {0x24, 4, "__os_arm64x_dispatch_icall_cfg"},
      {0x28, 4, "AlternateEntryPoint"},
      {0x2C, 4, "AuxiliaryIAT"},
      {0x30, 4, "CodeRangesToEntryPointsCount"},
      {0x34, 4, "RedirectionMetadataCount"},
      {0x38, 4, "GetX64InformationFunctionPointer"},
      {0x3C, 4, "SetX64InformationFunctionPointer"},
      {0x40, 4, "ExtraRFETable"},
      {0x44, 4, "ExtraRFETableSize"},
      {0x48, 4, "__os_arm64x_dispatch_fptr"},
      {0x4C, 4, "AuxiliaryIATCopy"},
  };
};
static_assert(Fits(chpe_arm64ec::kFields, chpe_arm64ec::kSize));

// IMAGE_CHPE_METADATA_X86: the range table's address an RVA, the function
// pointers VAs; CompilerIATPointer from version 2, WowA64RdtscFunctionPointer
// from version 3.
struct chpe_x86 {
  static constexpr uint32_t kSize = 0x30;
  static constexpr uint32_t kSizeVersion1 = 0x28;
  static constexpr uint32_t kSizeVersion2 = 0x2C;
  static constexpr uint32_t Version = 0x00;
  static constexpr uint32_t CHPECodeAddressRangeOffset = 0x04;
  static constexpr uint32_t CHPECodeAddressRangeCount = 0x08;
  static constexpr Field kFields[] = {
      {0x00, 4, "Version"},
      {0x04, 4, "CHPECodeAddressRangeOffset"},
      {0x08, 4, "CHPECodeAddressRangeCount"},
      {0x0C, 4, "WowA64ExceptionHandlerFunctionPointer"},
      {0x10, 4, "WowA64DispatchCallFunctionPointer"},
      {0x14, 4, "WowA64DispatchIndirectCallFunctionPointer"},
      {0x18, 4, "WowA64DispatchIndirectCallCfgFunctionPointer"},
      {0x1C, 4, "WowA64DispatchRetFunctionPointer"},
      {0x20, 4, "WowA64DispatchRetLeafFunctionPointer"},
      {0x24, 4, "WowA64DispatchJumpFunctionPointer"},
      {0x28, 4, "CompilerIATPointer"},
      {0x2C, 4, "WowA64RdtscFunctionPointer"},
  };
};
static_assert(Fits(chpe_x86::kFields, chpe_x86::kSize));

// A code range: IMAGE_ARM64EC_CODE_MAP_ENTRY (StartOffset's bits 0-1 the
// kind: 0 ARM64, 1 ARM64EC, 2 x64) or IMAGE_CHPE_RANGE_ENTRY (bit 0
// NativeCode: 1 ARM64, 0 x86), then Length.
namespace chpe_range {
inline constexpr uint32_t kSize = 8;
inline constexpr uint32_t StartOffset = 0;
inline constexpr uint32_t Length = 4;
inline constexpr uint32_t kArm64ecKindMask = 0x3;
inline constexpr uint32_t kX86NativeMask = 0x1;
}  // namespace chpe_range

// IMAGE_ARM64EC_CODE_RANGE_ENTRY_POINT: StartRva, EndRva, EntryPoint.
namespace chpe_entry_point {
inline constexpr uint32_t kSize = 12;
}  // namespace chpe_entry_point

// IMAGE_ARM64EC_REDIRECTION_ENTRY: Source, Destination.
namespace chpe_redirection {
inline constexpr uint32_t kSize = 8;
}  // namespace chpe_redirection

// IMAGE_DYNAMIC_RELOCATION_TABLE: Version, Size, then the relocations:
// version 1 IMAGE_DYNAMIC_RELOCATION32/64 (Symbol of the image's pointer
// width, BaseRelocSize, then base relocation blocks), version 2
// IMAGE_DYNAMIC_RELOCATION32_V2/64_V2 (HeaderSize, FixupInfoSize, Symbol,
// SymbolGroup, Flags, the fixups HeaderSize bytes from the start).
namespace dynamic_relocations {
inline constexpr uint32_t kHeaderSize = 8;
inline constexpr uint32_t Version = 0;
inline constexpr uint32_t Size = 4;
inline constexpr uint64_t kArm64xSymbol = 6;  // IMAGE_DYNAMIC_RELOCATION_ARM64X
// An ARM64X fixup record (IMAGE_DVRT_ARM64X_FIXUP_RECORD): Offset in bits
// 0-11 (from the block's page), Type in 12-13, and Size in 14-15 (the bytes
// zeroed or set are 1 << Size; a value of that width follows the record); a
// delta's bits 14 and 15 are its sign (1: minus) and scale (1: 8, 0: 4), its
// value the 16-bit word after the record.
inline constexpr uint32_t kFixupOffsetMask = 0xFFF;
inline constexpr uint32_t kFixupTypeShift = 12;
inline constexpr uint32_t kFixupSizeShift = 14;
inline constexpr uint32_t kZeroFill = 0;
inline constexpr uint32_t kValue = 1;
inline constexpr uint32_t kDelta = 2;
}  // namespace dynamic_relocations

}  // namespace tarvil::layout
