// The four header views: each reads records of the open file into the record
// copies and yields the rows of lsvData.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "records.h"
#include "rows.h"
#include "stream.h"

namespace tarvil {

// Limits of one import listing, so that a hostile file cannot ask for billions
// of rows: at most this many rows, names of at most this many bytes, and names
// adding up to less than this many bytes.
struct ImportLimits {
  int64_t max_rows = 1'000'000;
  int32_t max_name = 4096;
  int64_t max_name_total = 64 * 1024 * 1024;
};

inline const std::string kImportNotFound = "Ошибка расположения таблицы импорта";
inline const std::string kImportTruncated = "Таблица импорта показана не полностью";

// Seeks to 0 and reads DosHeader; returns its 17 rows. *size_label gets the label.
void DosHeaderView(Stream& file, Records& rec, Table& rows, std::string& size_label);

// Seeks to e_lfanew and reads PEHeader; returns its 51 rows.
void PeHeaderView(Stream& file, Records& rec, Table& rows, std::string& size_label);

// Reads SectHeader at the read position (no seek); returns its 6 rows.
void SectionHeaderView(Stream& file, Records& rec, Table& rows, std::string& size_label);

// What the import view ended with.
enum class ImportResult {
  kListed,     // rows replaced, the listing ended by itself
  kTruncated,  // rows replaced, the listing stopped at a limit
  kNotFound,   // no section holds the import directory; rows untouched
};

// The import directory view. Replaces rows (clearing them first) unless the
// directory's section is not found.
ImportResult ImportDirView(Stream& file, Records& rec, Table& rows,
                           const ImportLimits& limits = ImportLimits{});

// RvaToOffset: rva - SectHeader.VirtualAddress + SectHeader.PointerToRawData, modulo 2^32.
uint32_t RvaToOffset(const Records& rec, uint32_t rva);

}  // namespace tarvil
