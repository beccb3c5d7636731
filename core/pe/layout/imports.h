// The import tables: the import descriptor, the 32- and 64-bit thunks and the
// hint/name entry they point at, the delay-load descriptor, and the bound
// import descriptor with its forwarder references. Offsets are from the start
// of each record.
#pragma once

#include <cstdint>
#include <optional>

#include "pe/layout/field.h"

namespace tarvil::layout {

// IMAGE_IMPORT_DESCRIPTOR: one a DLL, the table ends with one of zeros.
namespace import_descriptor {
inline constexpr uint32_t kSize = 20;
inline constexpr uint32_t OriginalFirstThunk = 0x00;  // the lookup table (Characteristics)
inline constexpr uint32_t TimeDateStamp = 0x04;
inline constexpr uint32_t ForwarderChain = 0x08;
inline constexpr uint32_t Name = 0x0C;
inline constexpr uint32_t FirstThunk = 0x10;  // the import address table
// TimeDateStamp: 0 not bound, FFFFFFFFh bound the new way, else the date of an old binding.
std::optional<Meaning> BindingMeaning(uint64_t stamp);
// ForwarderChain: FFFFFFFFh none, else the first forwarded entry of an old binding.
std::optional<Meaning> ForwarderChainMeaning(uint64_t chain);
inline constexpr Field kFields[] = {
    {OriginalFirstThunk, 4, "OriginalFirstThunk"},
    {TimeDateStamp, 4, "TimeDateStamp", BindingMeaning},
    {ForwarderChain, 4, "ForwarderChain", ForwarderChainMeaning},
    {Name, 4, "Name"},
    {FirstThunk, 4, "FirstThunk"},
};
static_assert(Fits(kFields, kSize));
}  // namespace import_descriptor

// IMAGE_THUNK_DATA32 and IMAGE_THUNK_DATA64 of a lookup table: an ordinal in
// the low 16 bits where the high bit is set, else the RVA of a hint/name entry
// in the low 31 bits. A table ends with a zero thunk.
namespace thunk32 {
inline constexpr uint32_t kSize = 4;
inline constexpr uint32_t AddressOfData = 0x00;
inline constexpr uint64_t kOrdinalFlag = 0x80000000u;  // IMAGE_ORDINAL_FLAG32
inline constexpr Field kFields[] = {{AddressOfData, 4, "AddressOfData"}};
static_assert(Fits(kFields, kSize));
}  // namespace thunk32
namespace thunk64 {
inline constexpr uint32_t kSize = 8;
inline constexpr uint32_t AddressOfData = 0x00;
inline constexpr uint64_t kOrdinalFlag = 0x8000000000000000u;  // IMAGE_ORDINAL_FLAG64
inline constexpr Field kFields[] = {{AddressOfData, 8, "AddressOfData"}};
static_assert(Fits(kFields, kSize));
}  // namespace thunk64
namespace thunk {
inline constexpr uint64_t kOrdinalMask = 0xFFFF;
inline constexpr uint64_t kNameRvaMask = 0x7FFFFFFF;
}  // namespace thunk

// IMAGE_IMPORT_BY_NAME: the hint, then the name and its NUL.
namespace import_by_name {
inline constexpr uint32_t Hint = 0x00;
inline constexpr uint32_t Name = 0x02;
inline constexpr Field kFields[] = {{Hint, 2, "Hint"}};
static_assert(Fits(kFields, Name));
}  // namespace import_by_name

// ImgDelayDescr (IMAGE_DELAYLOAD_DESCRIPTOR): one a DLL, the table ends with
// one of zeros. Its addresses are RVAs where Attributes has bit 0 set, else
// virtual addresses (the linkers before Visual C++ 7).
namespace delay_descriptor {
inline constexpr uint32_t kSize = 32;
inline constexpr uint32_t Attributes = 0x00;
inline constexpr uint32_t DllNameRVA = 0x04;
inline constexpr uint32_t ModuleHandleRVA = 0x08;
inline constexpr uint32_t ImportAddressTableRVA = 0x0C;
inline constexpr uint32_t ImportNameTableRVA = 0x10;
inline constexpr uint32_t BoundImportAddressTableRVA = 0x14;
inline constexpr uint32_t UnloadInformationTableRVA = 0x18;
inline constexpr uint32_t TimeDateStamp = 0x1C;
inline constexpr uint32_t kRvaBased = 1;  // dlattrRva
std::optional<Meaning> AttributesMeaning(uint64_t attributes);
// TimeDateStamp: 0 not bound, else the date of the bound DLL.
std::optional<Meaning> StampMeaning(uint64_t stamp);
inline constexpr Field kFields[] = {
    {Attributes, 4, "Attributes", AttributesMeaning},
    {DllNameRVA, 4, "DllNameRVA"},
    {ModuleHandleRVA, 4, "ModuleHandleRVA"},
    {ImportAddressTableRVA, 4, "ImportAddressTableRVA"},
    {ImportNameTableRVA, 4, "ImportNameTableRVA"},
    {BoundImportAddressTableRVA, 4, "BoundImportAddressTableRVA"},
    {UnloadInformationTableRVA, 4, "UnloadInformationTableRVA"},
    {TimeDateStamp, 4, "TimeDateStamp", StampMeaning},
};
static_assert(Fits(kFields, kSize));
}  // namespace delay_descriptor

// IMAGE_BOUND_IMPORT_DESCRIPTOR: one a bound DLL, followed by its
// NumberOfModuleForwarderRefs forwarder references; the table ends with one
// of zeros. OffsetModuleName is from the start of the directory.
namespace bound_descriptor {
inline constexpr uint32_t kSize = 8;
inline constexpr uint32_t TimeDateStamp = 0x00;
inline constexpr uint32_t OffsetModuleName = 0x04;
inline constexpr uint32_t NumberOfModuleForwarderRefs = 0x06;
inline constexpr Field kFields[] = {
    {TimeDateStamp, 4, "TimeDateStamp", delay_descriptor::StampMeaning},
    {OffsetModuleName, 2, "OffsetModuleName"},
    {NumberOfModuleForwarderRefs, 2, "NumberOfModuleForwarderRefs"},
};
static_assert(Fits(kFields, kSize));
}  // namespace bound_descriptor

// IMAGE_BOUND_FORWARDER_REF: a DLL that a bound DLL forwards to.
namespace bound_forwarder {
inline constexpr uint32_t kSize = 8;
inline constexpr uint32_t TimeDateStamp = 0x00;
inline constexpr uint32_t OffsetModuleName = 0x04;
inline constexpr uint32_t Reserved = 0x06;
inline constexpr Field kFields[] = {
    {TimeDateStamp, 4, "TimeDateStamp", delay_descriptor::StampMeaning},
    {OffsetModuleName, 2, "OffsetModuleName"},
    {Reserved, 2, "Reserved"},
};
static_assert(Fits(kFields, kSize));
}  // namespace bound_forwarder

}  // namespace tarvil::layout
