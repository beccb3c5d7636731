// The resource tree and the version resource: the resource directory, its
// entries and data entries, the header of a block of the version resource and
// the fixed file information. Offsets are from the start of each record.
#pragma once

#include <cstdint>
#include <optional>

#include "pe/layout/field.h"

namespace tarvil::layout {

// IMAGE_RESOURCE_DIRECTORY; its entries follow it, the named ones first.
namespace resource_directory {
inline constexpr uint32_t kSize = 16;
inline constexpr uint32_t Characteristics = 0x00;
inline constexpr uint32_t TimeDateStamp = 0x04;
inline constexpr uint32_t MajorVersion = 0x08;
inline constexpr uint32_t MinorVersion = 0x0A;
inline constexpr uint32_t NumberOfNamedEntries = 0x0C;
inline constexpr uint32_t NumberOfIdEntries = 0x0E;
std::optional<Meaning> StampMeaning(uint64_t value);
inline constexpr Field kFields[] = {
    {Characteristics, 4, "Characteristics"},
    {TimeDateStamp, 4, "TimeDateStamp", StampMeaning},
    {MajorVersion, 2, "MajorVersion"},
    {MinorVersion, 2, "MinorVersion"},
    {NumberOfNamedEntries, 2, "NumberOfNamedEntries"},
    {NumberOfIdEntries, 2, "NumberOfIdEntries"},
};
static_assert(Fits(kFields, kSize));
}  // namespace resource_directory

// IMAGE_RESOURCE_DIRECTORY_ENTRY. Name: an id, or with the high bit the offset
// of an IMAGE_RESOURCE_DIR_STRING_U (a WORD count of UTF-16 units, then the
// units) from the start of the resource directory. OffsetToData: with the high
// bit the offset of a subdirectory, else of a data entry, from the same start.
namespace resource_entry {
inline constexpr uint32_t kSize = 8;
inline constexpr uint32_t Name = 0x00;
inline constexpr uint32_t OffsetToData = 0x04;
inline constexpr uint32_t kNameIsString = 0x80000000;     // IMAGE_RESOURCE_NAME_IS_STRING
inline constexpr uint32_t kDataIsDirectory = 0x80000000;  // IMAGE_RESOURCE_DATA_IS_DIRECTORY
inline constexpr uint32_t kOffsetMask = 0x7FFFFFFF;
inline constexpr Field kFields[] = {
    {Name, 4, "Name"},
    {OffsetToData, 4, "OffsetToData"},
};
static_assert(Fits(kFields, kSize));
// The name string's count of units before them.
inline constexpr uint32_t kNameLengthSize = 2;
}  // namespace resource_entry

// IMAGE_RESOURCE_DATA_ENTRY. OffsetToData is an RVA.
namespace resource_data {
inline constexpr uint32_t kSize = 16;
inline constexpr uint32_t OffsetToData = 0x00;
inline constexpr uint32_t Size = 0x04;
inline constexpr uint32_t CodePage = 0x08;
inline constexpr uint32_t Reserved = 0x0C;
inline constexpr Field kFields[] = {
    {OffsetToData, 4, "OffsetToData"},
    {Size, 4, "Size"},
    {CodePage, 4, "CodePage"},
    {Reserved, 4, "Reserved"},
};
static_assert(Fits(kFields, kSize));
}  // namespace resource_data

// The header of every block of the version resource (VS_VERSIONINFO,
// StringFileInfo, StringTable, String, VarFileInfo, Var). The block's key, a
// NUL-terminated UTF-16 string, follows it; its value starts at the next
// 32-bit boundary after the key, its children at the next one after the value.
namespace version_block {
inline constexpr uint32_t kSize = 6;
inline constexpr uint32_t wLength = 0x00;       // the block's bytes, children included
inline constexpr uint32_t wValueLength = 0x02;  // the value's bytes, or UTF-16 units for text
inline constexpr uint32_t wType = 0x04;         // 1 text, 0 binary
inline constexpr uint32_t kKey = 0x06;
inline constexpr Field kFields[] = {
    {wLength, 2, "wLength"},
    {wValueLength, 2, "wValueLength"},
    {wType, 2, "wType"},
};
static_assert(Fits(kFields, kSize));
inline constexpr uint32_t kAlignment = 4;
}  // namespace version_block

// VS_FIXEDFILEINFO, the value of the VS_VERSIONINFO block.
namespace fixed_file_info {
inline constexpr uint32_t kSize = 52;
inline constexpr uint32_t dwSignature = 0x00;
inline constexpr uint32_t dwStrucVersion = 0x04;
inline constexpr uint32_t dwFileVersionMS = 0x08;
inline constexpr uint32_t dwFileVersionLS = 0x0C;
inline constexpr uint32_t dwProductVersionMS = 0x10;
inline constexpr uint32_t dwProductVersionLS = 0x14;
inline constexpr uint32_t dwFileFlagsMask = 0x18;
inline constexpr uint32_t dwFileFlags = 0x1C;
inline constexpr uint32_t dwFileOS = 0x20;
inline constexpr uint32_t dwFileType = 0x24;
inline constexpr uint32_t dwFileSubtype = 0x28;
inline constexpr uint32_t dwFileDateMS = 0x2C;
inline constexpr uint32_t dwFileDateLS = 0x30;
inline constexpr uint32_t kSignatureValue = 0xFEEF04BD;
std::optional<Meaning> SignatureMeaning(uint64_t value);
std::optional<Meaning> FlagsMeaning(uint64_t value);
std::optional<Meaning> OsMeaning(uint64_t value);
std::optional<Meaning> TypeMeaning(uint64_t value);
inline constexpr Field kFields[] = {
    {dwSignature, 4, "dwSignature", SignatureMeaning},
    {dwStrucVersion, 4, "dwStrucVersion"},
    {dwFileVersionMS, 4, "dwFileVersionMS"},
    {dwFileVersionLS, 4, "dwFileVersionLS"},
    {dwProductVersionMS, 4, "dwProductVersionMS"},
    {dwProductVersionLS, 4, "dwProductVersionLS"},
    {dwFileFlagsMask, 4, "dwFileFlagsMask"},
    {dwFileFlags, 4, "dwFileFlags", FlagsMeaning},
    {dwFileOS, 4, "dwFileOS", OsMeaning},
    {dwFileType, 4, "dwFileType", TypeMeaning},
    {dwFileSubtype, 4, "dwFileSubtype"},
    {dwFileDateMS, 4, "dwFileDateMS"},
    {dwFileDateLS, 4, "dwFileDateLS"},
};
static_assert(Fits(kFields, kSize));
}  // namespace fixed_file_info

// The standard resource types: RT_ names by id (0 where the id has none).
namespace resource_type {
inline constexpr uint32_t kVersion = 16;   // RT_VERSION
inline constexpr uint32_t kManifest = 24;  // RT_MANIFEST
inline constexpr const char* kNames[] = {
    nullptr,     "RT_CURSOR",       "RT_BITMAP",       "RT_ICON", "RT_MENU",
    "RT_DIALOG", "RT_STRING",       "RT_FONTDIR",      "RT_FONT", "RT_ACCELERATOR",
    "RT_RCDATA", "RT_MESSAGETABLE", "RT_GROUP_CURSOR", nullptr,   "RT_GROUP_ICON",
    nullptr,     "RT_VERSION",      "RT_DLGINCLUDE",   nullptr,   "RT_PLUGPLAY",
    "RT_VXD",    "RT_ANICURSOR",    "RT_ANIICON",      "RT_HTML", "RT_MANIFEST",
};
inline constexpr const char* Name(uint32_t id) {
  return id < sizeof kNames / sizeof kNames[0] ? kNames[id] : nullptr;
}
static_assert(Name(kVersion)[3] == 'V' && Name(kManifest)[3] == 'M' && Name(13) == nullptr);
}  // namespace resource_type

}  // namespace tarvil::layout
