// What the values of the headers' fields mean on their own: the machine, the
// flags, the subsystem and the optional header's magic by their published
// names, dates in UTC, sizes and counts in decimal. Each decoder looks at the
// value alone (layout::ValueMeaning), so the layout's field tables carry them
// in their meaning column and the reader of the whole file shows them; the
// form's meanings (meanings.h) start from the same decoders and add what the
// form's reading of a record says beside the value.
//
// Also the words they are written with, which the form's meanings share.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pe/meaning.h"

namespace tarvil {

// The date of a time stamp: no date for 0 and FFFFFFFFh.
Meaning DateMeaning(uint32_t stamp);

namespace decode {

// ---- the words

// n and the Russian word for n things: one, few (2-4) or many ("3 секции"),
// the word chosen by Russian's rule and read through Tr (mark the three with
// TrMark where they are written).
std::string Counted(uint64_t n, const char* one, const char* few, const char* many);
// A size in decimal bytes, and in KiB, MiB or GiB from 1 KiB on ("12,5 КиБ").
std::string SizeText(uint64_t bytes);
// HexStr and "h" ("3Ch"); a value past 32 bits with all its digits.
std::string HexH(uint64_t value);
// Sixteen hexadecimal digits and "h" ("0000000140000000h").
std::string Hex64(uint64_t value);
// The pieces one after another, made with one allocation at most: the
// meanings are worked out for every row a view shows, so a text costs one
// string rather than one for each "+" that would build it.
std::string Cat(std::initializer_list<std::string_view> pieces);
// Words joined with ", ".
std::string Joined(const std::vector<std::string>& words);
// A meaning of this text, and of this text and one published name.
Meaning Text(std::string text);
Meaning Text(std::string text, const char* name);

// ---- the decoders

// IMAGE_DOS_HEADER
std::optional<Meaning> DosMagic(uint64_t value);       // e_magic
std::optional<Meaning> DosRelocCount(uint64_t value);  // e_crlc
std::optional<Meaning> DosParagraphs(uint64_t value);  // e_cparhdr, e_minalloc, e_maxalloc
std::optional<Meaning> PeHeaderAddr(uint64_t value);   // e_lfanew
// IMAGE_FILE_HEADER
std::optional<Meaning> Machine(uint64_t value);
std::optional<Meaning> SectionCount(uint64_t value);
std::optional<Meaning> TimeStamp(uint64_t value);  // any TimeDateStamp
std::optional<Meaning> SymbolTable(uint64_t value);
std::optional<Meaning> SymbolCount(uint64_t value);
std::optional<Meaning> OptionalHeaderSize(uint64_t value);
std::optional<Meaning> FileFlags(uint64_t value);
// IMAGE_OPTIONAL_HEADER32/64
std::optional<Meaning> OptionalMagic(uint64_t value);
std::optional<Meaning> Size(uint64_t value);  // any size in bytes
std::optional<Meaning> ImageBase(uint64_t value);
std::optional<Meaning> CheckSum(uint64_t value);
std::optional<Meaning> Subsystem(uint64_t value);
std::optional<Meaning> DllFlags(uint64_t value);
std::optional<Meaning> LoaderFlags(uint64_t value);
std::optional<Meaning> DirectoryCount(uint64_t value);  // NumberOfRvaAndSizes
// IMAGE_SECTION_HEADER
std::optional<Meaning> SectionSize(uint64_t value);     // VirtualSize
std::optional<Meaning> SectionRawSize(uint64_t value);  // SizeOfRawData
std::optional<Meaning> SectionRawAddr(uint64_t value);  // PointerToRawData
std::optional<Meaning> SectionFlags(uint64_t value);    // Characteristics

}  // namespace decode

}  // namespace tarvil
