// The export directory. Offsets are from the start of the record.
#pragma once

#include <cstdint>
#include <optional>

#include "pe/layout/field.h"

namespace tarvil::layout {

// IMAGE_EXPORT_DIRECTORY. The address table holds NumberOfFunctions RVAs, the
// entry at index i for ordinal Base + i; the name pointer table holds
// NumberOfNames RVAs of names, and the ordinal table beside it, for each name,
// the 16-bit index of its entry in the address table. An address inside the
// directory's own range is a forwarder: the RVA of a string "DLL.Function" or
// "DLL.#ordinal".
namespace export_directory {
inline constexpr uint32_t kSize = 40;
inline constexpr uint32_t Characteristics = 0x00;
inline constexpr uint32_t TimeDateStamp = 0x04;
inline constexpr uint32_t MajorVersion = 0x08;
inline constexpr uint32_t MinorVersion = 0x0A;
inline constexpr uint32_t Name = 0x0C;
inline constexpr uint32_t Base = 0x10;
inline constexpr uint32_t NumberOfFunctions = 0x14;
inline constexpr uint32_t NumberOfNames = 0x18;
inline constexpr uint32_t AddressOfFunctions = 0x1C;
inline constexpr uint32_t AddressOfNames = 0x20;
inline constexpr uint32_t AddressOfNameOrdinals = 0x24;
inline constexpr uint32_t kAddressSize = 4;      // an entry of the address table
inline constexpr uint32_t kNamePointerSize = 4;  // an entry of the name pointer table
inline constexpr uint32_t kOrdinalSize = 2;      // an entry of the ordinal table
std::optional<Meaning> StampMeaning(uint64_t stamp);
inline constexpr Field kFields[] = {
    {Characteristics, 4, "Characteristics"},
    {TimeDateStamp, 4, "TimeDateStamp", StampMeaning},
    {MajorVersion, 2, "MajorVersion"},
    {MinorVersion, 2, "MinorVersion"},
    {Name, 4, "Name"},
    {Base, 4, "Base"},
    {NumberOfFunctions, 4, "NumberOfFunctions"},
    {NumberOfNames, 4, "NumberOfNames"},
    {AddressOfFunctions, 4, "AddressOfFunctions"},
    {AddressOfNames, 4, "AddressOfNames"},
    {AddressOfNameOrdinals, 4, "AddressOfNameOrdinals"},
};
static_assert(Fits(kFields, kSize));
}  // namespace export_directory

}  // namespace tarvil::layout
