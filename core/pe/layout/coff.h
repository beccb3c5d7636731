// The records of COFF objects and archives: the big object header
// (ANON_OBJECT_HEADER_BIGOBJ), a symbol record in its two widths, a
// relocation, a line number, the auxiliary records, an archive member's
// header and the short import object's header (IMPORT_OBJECT_HEADER). An
// object's file header and section headers are those of headers.h.
#pragma once

#include <cstdint>

#include "pe/decode.h"
#include "pe/layout/field.h"

namespace tarvil::layout {

// ANON_OBJECT_HEADER_BIGOBJ: Sig1 0, Sig2 FFFFh, Version 2 or more and the
// ClassID below; 32-bit section numbers, and symbols of 20 bytes.
namespace bigobj {
inline constexpr uint32_t kSize = 56;
inline constexpr uint32_t Sig1 = 0x00;
inline constexpr uint32_t Sig2 = 0x02;
inline constexpr uint32_t Version = 0x04;
inline constexpr uint32_t Machine = 0x06;
inline constexpr uint32_t TimeDateStamp = 0x08;
inline constexpr uint32_t ClassID = 0x0C;  // 16 bytes
inline constexpr uint32_t SizeOfData = 0x1C;
inline constexpr uint32_t Flags = 0x20;
inline constexpr uint32_t MetaDataSize = 0x24;
inline constexpr uint32_t MetaDataOffset = 0x28;
inline constexpr uint32_t NumberOfSections = 0x2C;
inline constexpr uint32_t PointerToSymbolTable = 0x30;
inline constexpr uint32_t NumberOfSymbols = 0x34;
// {D1BAA1C7-BAEE-4BA9-AF20-FAF66AA4DCB8} as it lies in the file.
inline constexpr uint8_t kClassId[16] = {0xC7, 0xA1, 0xBA, 0xD1, 0xEE, 0xBA, 0xA9, 0x4B,
                                         0xAF, 0x20, 0xFA, 0xF6, 0x6A, 0xA4, 0xDC, 0xB8};
inline constexpr Field kFields[] = {
    {Sig1, 2, "Sig1"},
    {Sig2, 2, "Sig2"},
    {Version, 2, "Version"},
    {Machine, 2, "Machine", decode::Machine},
    {TimeDateStamp, 4, "TimeDateStamp", decode::TimeStamp},
    {ClassID, 16, "ClassID", nullptr, Show::kBytes},
    {SizeOfData, 4, "SizeOfData"},
    {Flags, 4, "Flags"},
    {MetaDataSize, 4, "MetaDataSize"},
    {MetaDataOffset, 4, "MetaDataOffset"},
    {NumberOfSections, 4, "NumberOfSections", decode::SectionCount},
    {PointerToSymbolTable, 4, "PointerToSymbolTable", decode::SymbolTable},
    {NumberOfSymbols, 4, "NumberOfSymbols", decode::SymbolCount},
};
static_assert(Fits(kFields, kSize));
}  // namespace bigobj

// IMAGE_SYMBOL (18 bytes) and IMAGE_SYMBOL_EX (20 bytes: a 32-bit section number).
namespace symbol {
inline constexpr uint32_t kSize = 18;
inline constexpr uint32_t kBigSize = 20;
inline constexpr uint32_t Name = 0x00;  // 8 bytes: the name, or 0 and an offset in the string table
inline constexpr uint32_t Value = 0x08;
inline constexpr uint32_t SectionNumber = 0x0C;  // 2 bytes, or 4 in a big object
// After the section number:
inline constexpr uint32_t kType = 0;  // 2 bytes
inline constexpr uint32_t kStorageClass = 2;
inline constexpr uint32_t kNumberOfAuxSymbols = 3;
}  // namespace symbol

// IMAGE_SYM_CLASS_ values the auxiliary records are read by.
namespace storage_class {
inline constexpr uint8_t kExternal = 2;
inline constexpr uint8_t kStatic = 3;
inline constexpr uint8_t kFunction = 101;
inline constexpr uint8_t kFile = 103;
inline constexpr uint8_t kWeakExternal = 105;
}  // namespace storage_class

// The auxiliary records, by their first bytes.
namespace aux {
// A section definition (IMAGE_AUX_SYMBOL.Section).
inline constexpr uint32_t Length = 0x00;
inline constexpr uint32_t NumberOfRelocations = 0x04;
inline constexpr uint32_t NumberOfLinenumbers = 0x06;
inline constexpr uint32_t CheckSum = 0x08;
inline constexpr uint32_t Number = 0x0C;
inline constexpr uint32_t Selection = 0x0E;
inline constexpr uint32_t HighNumber = 0x10;  // big objects: the section number's high word
// A function definition (IMAGE_AUX_SYMBOL.Sym with FcnAry.Function).
inline constexpr uint32_t TagIndex = 0x00;
inline constexpr uint32_t TotalSize = 0x04;
inline constexpr uint32_t PointerToLinenumber = 0x08;
inline constexpr uint32_t PointerToNextFunction = 0x0C;
// .bf and .ef (IMAGE_SYM_CLASS_FUNCTION): the line number.
inline constexpr uint32_t Linenumber = 0x04;
// A weak external (IMAGE_AUX_SYMBOL_EX.Sym): TagIndex, then Characteristics.
inline constexpr uint32_t WeakCharacteristics = 0x04;
}  // namespace aux

// IMAGE_RELOCATION.
namespace relocation {
inline constexpr uint32_t kSize = 10;
inline constexpr uint32_t VirtualAddress = 0x00;
inline constexpr uint32_t SymbolTableIndex = 0x04;
inline constexpr uint32_t Type = 0x08;
// IMAGE_SCN_LNK_NRELOC_OVFL: the count is the first relocation's VirtualAddress.
inline constexpr uint32_t kOverflowFlag = 0x01000000;
}  // namespace relocation

// IMAGE_LINENUMBER.
namespace linenumber {
inline constexpr uint32_t kSize = 6;
inline constexpr uint32_t Address = 0x00;  // SymbolTableIndex where Linenumber is 0
inline constexpr uint32_t Linenumber = 0x04;
}  // namespace linenumber

// An archive: "!<arch>\n", then members, each after a header of text fields
// and at an even offset.
namespace archive {
inline constexpr char kMagic[] = "!<arch>\n";
inline constexpr uint32_t kMagicSize = 8;
inline constexpr uint32_t kHeaderSize = 60;
inline constexpr uint32_t Name = 0;  // 16 bytes
inline constexpr uint32_t Date = 16;
inline constexpr uint32_t UserID = 28;
inline constexpr uint32_t GroupID = 34;
inline constexpr uint32_t Mode = 40;
inline constexpr uint32_t Size = 48;         // 10 bytes, decimal
inline constexpr uint32_t EndOfHeader = 58;  // "`\n"
inline constexpr Field kFields[] = {
    {Name, 16, "Name", nullptr, Show::kText},
    {Date, 12, "Date", nullptr, Show::kText},
    {UserID, 6, "UserID", nullptr, Show::kText},
    {GroupID, 6, "GroupID", nullptr, Show::kText},
    {Mode, 8, "Mode", nullptr, Show::kText},
    {Size, 10, "Size", nullptr, Show::kText},
    {EndOfHeader, 2, "EndOfHeader", nullptr, Show::kBytes},
};
static_assert(Fits(kFields, kHeaderSize));
}  // namespace archive

// IMPORT_OBJECT_HEADER, then the symbol's name and the DLL's, each NUL-ended.
namespace import_object {
inline constexpr uint32_t kSize = 20;
inline constexpr uint32_t Sig1 = 0x00;
inline constexpr uint32_t Sig2 = 0x02;
inline constexpr uint32_t Version = 0x04;
inline constexpr uint32_t Machine = 0x06;
inline constexpr uint32_t TimeDateStamp = 0x08;
inline constexpr uint32_t SizeOfData = 0x0C;
inline constexpr uint32_t OrdinalOrHint = 0x10;
inline constexpr uint32_t TypeInfo = 0x12;  // Type: 2 bits, NameType: 3 bits
inline constexpr Field kFields[] = {
    {Sig1, 2, "Sig1"},
    {Sig2, 2, "Sig2"},
    {Version, 2, "Version"},
    {Machine, 2, "Machine", decode::Machine},
    {TimeDateStamp, 4, "TimeDateStamp", decode::TimeStamp},
    {SizeOfData, 4, "SizeOfData"},
    {OrdinalOrHint, 2, "OrdinalOrHint"},
    {TypeInfo, 2, "Type"},
};
static_assert(Fits(kFields, kSize));
}  // namespace import_object

}  // namespace tarvil::layout
