// The nodes and JSON keys of COFF objects, of the symbol tables images carry,
// and of archives.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pe/node.h"
#include "pe/parts/archive.h"
#include "pe/parts/coff.h"
#include "text/json.h"

namespace tarvil::pe::present {

// A symbol's name as its rows and its JSON write it: the one place a
// symbol's name becomes text, so that what a name is shown with (its
// demangled form) is added once.
struct SymbolName {
  std::string name;  // the file's bytes as Windows-1251 text
  // A C++ name's demangled form, where the name is mangled and demangles.
  std::optional<std::string> demangled;
};
// The name alone, or with its demangled form too where with_demangled says.
SymbolName NameOfSymbol(std::string_view bytes, bool with_demangled = false);

// The name of a relocation type of machine (IMAGE_REL_AMD64_ADDR64), or
// null where it has none.
const char* RelocationTypeName(uint16_t machine, uint16_t type);
// IMAGE_SYM_CLASS_ without the prefix, or null.
const char* StorageClassName(uint8_t storage_class);

// An object's "Заголовок файла COFF" (id "coff_header") and "Секции COFF"
// (id "coff_sections", a child a section with its relocations and line
// numbers), then for objects and images "Символы COFF" (id "coff_symbols")
// and "Таблица строк COFF" (id "coff_strings").
void CoffNodes(const CoffPart& part, std::vector<Node>& top);
// "symbols": [{index, name, value, section, type, storage_class, aux}], []
// where the file has no symbol table; "string_table": {offset, size} or null.
void CoffJson(const CoffPart& part, JsonWriter& json);
// An object's sections as the "sections" array, each with its "relocations".
void CoffSectionsJson(const CoffObject& object, JsonWriter& json);

// "Архив" (id "archive"): a row a member, a child a member.
void ArchiveNodes(const ArchivePart& part, std::vector<Node>& top);
// "members": [...] for an archive, else null.
void ArchiveJson(const ArchivePart& part, JsonWriter& json);

}  // namespace tarvil::pe::present
