// A COFF object as objdump reads it: its file header (or big object header),
// its sections with their relocations and line numbers, its symbol table with
// the auxiliary records, and its string table. The same reader reads an
// object file, an object member of an archive (bytes from an offset of the
// file) and the symbol table an image carries (PointerToSymbolTable). The
// long lists are read when asked for, never kept; each count is capped by the
// bytes the file holds and by the limits.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pe/image.h"
#include "pe/layout/headers.h"
#include "pe/problem.h"

namespace tarvil::pe {

struct CoffSection {
  uint64_t header_offset = 0;            // in the file
  std::vector<uint8_t> header;           // its 40 bytes
  std::string name;                      // the 8-byte name up to its NUL, as bytes
  std::optional<std::string> long_name;  // "/123" resolved in the string table
  uint32_t virtual_size = 0;
  uint32_t virtual_address = 0;
  uint32_t raw_size = 0;
  uint32_t raw_pointer = 0;
  uint32_t characteristics = 0;
  uint64_t relocations_offset = 0;  // in the file
  uint64_t relocations = 0;         // as many as are read (after the cap and the file's end)
  uint64_t relocations_left_out = 0;
  uint64_t lines_offset = 0;
  uint64_t lines = 0;
  uint64_t lines_left_out = 0;
};

struct CoffSymbol {
  uint64_t index = 0;   // of its record in the table
  uint64_t offset = 0;  // of its record in the file
  std::string name;     // as bytes: its 8 bytes or the string table's
  uint32_t value = 0;
  int32_t section = 0;  // the file's signed number: 0 undefined, -1 absolute, -2 debug
  uint16_t type = 0;
  uint8_t storage_class = 0;
  uint8_t aux_count = 0;  // NumberOfAuxSymbols as it says
  // The auxiliary records the table holds, back to back (fewer than
  // aux_count where the table ends first).
  std::vector<uint8_t> aux;
};

struct CoffRelocation {
  uint64_t offset = 0;   // of its record in the file
  uint32_t address = 0;  // VirtualAddress: where it applies in the section
  uint32_t symbol = 0;   // SymbolTableIndex
  uint16_t type = 0;
};

struct CoffLine {
  uint64_t offset = 0;
  uint32_t address = 0;  // an RVA, or the function's symbol index where line is 0
  uint16_t line = 0;
};

class CoffObject {
 public:
  // Reads the object whose bytes lie at base for size bytes of the file.
  void Read(const Image& image, uint64_t base, uint64_t size, bool bigobj);
  // Reads only a symbol table and the string table after it, as an image
  // points at them.
  void ReadSymbolTable(const Image& image, uint64_t pointer, uint64_t count);

  bool bigobj() const { return bigobj_; }
  uint64_t header_offset() const { return base_; }
  // The file header's 20 bytes, or the big object header's 56.
  const std::vector<uint8_t>& header() const { return header_; }
  uint16_t machine() const { return machine_; }
  const std::vector<CoffSection>& sections() const { return sections_; }
  uint64_t sections_left_out() const { return sections_left_out_; }

  // The symbol table: where it lies, its records as counted, and as read.
  uint64_t symbols_offset() const { return symbols_offset_; }
  uint64_t symbols_counted() const { return symbols_counted_; }
  uint64_t symbols() const { return symbols_; }
  uint64_t symbols_left_out() const { return symbols_left_out_; }
  uint32_t symbol_size() const { return symbol_size_; }
  // The string table: where it lies (after the symbols), the size its first
  // dword says, and the bytes of it the file holds (0 where it has none).
  bool has_strings() const { return has_strings_; }
  uint64_t strings_offset() const { return strings_offset_; }
  uint32_t strings_size() const { return strings_size_; }
  uint64_t strings_held() const { return strings_held_; }
  const std::vector<Problem>& problems() const { return problems_; }

  // The symbols in the table's order, each with its auxiliary records.
  void ForEachSymbol(const std::function<void(const CoffSymbol&)>& take) const;
  // The symbol of record index, or nothing where the table holds none there.
  std::optional<CoffSymbol> SymbolAt(uint64_t index) const;
  void ForEachRelocation(size_t section,
                         const std::function<void(const CoffRelocation&)>& take) const;
  void ForEachLine(size_t section, const std::function<void(const CoffLine&)>& take) const;
  // The strings of the string table, each with its offset in the table, up
  // to the cap; gives how many were left out.
  uint64_t ForEachString(const std::function<void(uint64_t at, const std::string&)>& take) const;
  // The NUL-ended string at offset at of the string table, or nothing.
  std::optional<std::string> StringAt(uint64_t at) const;

 private:
  void ReadSymbolsAt(uint64_t offset, uint64_t count);
  void ReadSections(uint64_t table, uint64_t count);
  void ReadStringTable();
  void FillSymbol(const uint8_t* record, uint64_t index, CoffSymbol& out) const;

  const Image* image_ = nullptr;
  bool bigobj_ = false;
  uint64_t base_ = 0;
  uint64_t end_ = 0;  // where the object's bytes end in the file
  std::vector<uint8_t> header_;
  uint16_t machine_ = 0;
  std::vector<CoffSection> sections_;
  uint64_t sections_left_out_ = 0;
  uint64_t symbols_offset_ = 0;
  uint64_t symbols_counted_ = 0;
  uint64_t symbols_ = 0;
  uint64_t symbols_left_out_ = 0;
  uint32_t symbol_size_ = 18;
  bool has_strings_ = false;
  uint64_t strings_offset_ = 0;
  uint32_t strings_size_ = 0;
  uint64_t strings_held_ = 0;
  std::vector<Problem> problems_;
};

}  // namespace tarvil::pe
