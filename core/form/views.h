// The four header views: each reads records of the open file into the record
// copies and yields the rows of the data table.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "file/stream.h"
#include "form/fields.h"
#include "form/meanings.h"
#include "form/records.h"
#include "text/rows.h"
#include "text/tr.h"

namespace tarvil {

// Limits of one import listing, so that a hostile file cannot ask for billions
// of rows: at most this many rows, names of at most this many bytes, and names
// adding up to less than this many bytes.
struct ImportLimits {
  int64_t max_rows = 1'000'000;
  int32_t max_name = 4096;
  int64_t max_name_total = 64 * 1024 * 1024;
};

inline const std::string kImportNotFound = TrMark("Ошибка расположения таблицы импорта");
inline const std::string kImportTruncated = TrMark("Таблица импорта показана не полностью");

// Where a header view finds its record.
enum class RecordPlace {
  kFileStart,     // at offset 0
  kPeHeader,      // at e_lfanew, as the record copy of the DOS header gives it
  kReadPosition,  // where the last operation left the read position, without a seek
};

// A header view as data: the record copy it fills, where it reads that record
// and the rows it shows of it. The size label gives the record's size.
struct HeaderView {
  std::span<uint8_t> (*record)(Records&) = nullptr;  // null for a button that is no header view
  RecordPlace place = RecordPlace::kFileStart;
  std::span<const fields::ViewRow> fields;
  // The "Физ" column written like the fixed offsets ("00h", "3Ch"), for a
  // record that always lies at 0; else like the computed ones ("3Ch", "80h").
  bool fixed_physical = false;
  // Where the view notes what its read delivered from the open file.
  ReadNow Records::*read = nullptr;
};

// Reads the view's record with one read where it lies (bytes the read does not
// deliver keep their values, and the view's ReadNow tells which were read),
// sets the size label and replaces the rows, and the rows' meanings when given.
void ShowHeaderView(const HeaderView& view, Stream& file, Records& rec, Table& rows,
                    std::string& size_label, Meanings* meanings = nullptr);

// What the import view ended with.
enum class ImportResult {
  kListed,     // rows replaced, the listing ended by itself
  kTruncated,  // rows replaced, the listing stopped at a limit
  kNotFound,   // no section holds the import directory; rows untouched
};

// The import directory view. Replaces rows (clearing them first), and their
// meanings when given, unless the directory's section is not found.
ImportResult ImportDirView(Stream& file, Records& rec, Table& rows,
                           const ImportLimits& limits = ImportLimits{},
                           Meanings* meanings = nullptr);

}  // namespace tarvil
