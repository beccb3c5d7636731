// What the values of the header views mean: the machine, flags, subsystem and
// dates decoded, sizes in decimal, and for rows that do not hold the field
// their name says (a PE32+ optional header read with the PE32 offsets, a
// section header read off the section table) what they hold instead.
//
// A meaning is worked out from the record copies and the file's size alone: it
// reads nothing and moves no read position, and no row, text or button depends
// on it. Bytes of a copy that the view's read did not deliver from the open
// file now are not decoded: their row's meaning says so.
//
// The values' own meanings come from decode.h; the offsets from the layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "form/records.h"
#include "pe/decode.h"
#include "pe/meaning.h"

namespace tarvil {

// What a meaning is worked out from.
struct MeaningContext {
  const Records& rec;
  const uint8_t* record;  // the record copy the row shows
  int64_t file_size;
  uint32_t base;  // the file offset the record was read at
  ReadNow read;   // what the read into record delivered from the open file
  // An import listing of a PE32+ file, found through the PE32 offset of the
  // import directory: every row of it says it was read from elsewhere.
  bool wrong_directory = false;
  // Set while a meaning is worked out when it looks at bytes of any copy that
  // were not read from the open file now.
  mutable bool stale = false;
};

// A column of the field tables: the meaning of the field at offset in
// context.record, or nothing where the value has none.
using Explain = std::optional<Meaning> (*)(const MeaningContext& context, uint32_t offset);

// The meaning of the row of a field of width bytes at offset in context.record
// whose column entry is explain (may be null): explain's meaning where the
// field's bytes, and every byte the meaning looks at, were read now from the
// open file; else what was not read.
std::optional<Meaning> RowMeaning(const MeaningContext& context, uint32_t offset, uint32_t width,
                                  Explain explain);

// A meaning as one line of text: its text, then its names in brackets
// ("исполняемый образ, DLL (IMAGE_FILE_EXECUTABLE_IMAGE, IMAGE_FILE_DLL)").
std::string MeaningLine(const Meaning& meaning);

// Whether the optional header is a PE32+ one (magic 20Bh), read with the PE32 offsets.
bool IsPe32Plus(const Records& rec);

// The meaning of an import descriptor's index row: its time stamp and
// forwarder chain, and whether the listing was read from the right directory.
Meaning ImportDescriptorMeaning(const MeaningContext& context);

// The meaning of every other row of a PE32+ file's import listing (context.wrong_directory).
Meaning WrongDirectoryMeaning();

// The column's entries, one per kind of value.
namespace explain {
// DOS header
std::optional<Meaning> DosMagic(const MeaningContext&, uint32_t);
std::optional<Meaning> DosPageCount(const MeaningContext&, uint32_t);
std::optional<Meaning> DosParagraphs(const MeaningContext&, uint32_t);
std::optional<Meaning> PeHeaderAddr(const MeaningContext&, uint32_t);
// PE header
std::optional<Meaning> PeSignature(const MeaningContext&, uint32_t);
std::optional<Meaning> Machine(const MeaningContext&, uint32_t);
std::optional<Meaning> DosRelocCount(const MeaningContext&, uint32_t);
std::optional<Meaning> SectionCount(const MeaningContext&, uint32_t);
std::optional<Meaning> TimeStamp(const MeaningContext&, uint32_t);
std::optional<Meaning> SymbolTable(const MeaningContext&, uint32_t);
std::optional<Meaning> SymbolCount(const MeaningContext&, uint32_t);
std::optional<Meaning> OptionalHeaderSize(const MeaningContext&, uint32_t);
std::optional<Meaning> FileFlags(const MeaningContext&, uint32_t);
std::optional<Meaning> OptionalMagic(const MeaningContext&, uint32_t);
std::optional<Meaning> LinkerVersion(const MeaningContext&, uint32_t);
std::optional<Meaning> Size(const MeaningContext&, uint32_t);
std::optional<Meaning> EntryPoint(const MeaningContext&, uint32_t);
std::optional<Meaning> DataBase(const MeaningContext&, uint32_t);
std::optional<Meaning> ImageBase(const MeaningContext&, uint32_t);
std::optional<Meaning> Version16(const MeaningContext&, uint32_t);
std::optional<Meaning> CheckSum(const MeaningContext&, uint32_t);
std::optional<Meaning> Subsystem(const MeaningContext&, uint32_t);
std::optional<Meaning> DllFlags(const MeaningContext&, uint32_t);
std::optional<Meaning> StackOrHeapSize(const MeaningContext&, uint32_t);
std::optional<Meaning> LoaderFlags(const MeaningContext&, uint32_t);
std::optional<Meaning> DirectoryCount(const MeaningContext&, uint32_t);
std::optional<Meaning> Directory(const MeaningContext&, uint32_t);
// Section header
std::optional<Meaning> SectionName(const MeaningContext&, uint32_t);
std::optional<Meaning> SectionSize(const MeaningContext&, uint32_t);
std::optional<Meaning> SectionRva(const MeaningContext&, uint32_t);
std::optional<Meaning> SectionRawSize(const MeaningContext&, uint32_t);
std::optional<Meaning> SectionRawAddr(const MeaningContext&, uint32_t);
std::optional<Meaning> SectionFlags(const MeaningContext&, uint32_t);
// Import descriptor
std::optional<Meaning> ImportLookupTable(const MeaningContext&, uint32_t);
std::optional<Meaning> ImportAddressTable(const MeaningContext&, uint32_t);
}  // namespace explain

}  // namespace tarvil
