// The export writer: an inclusive byte range of the source as CSV text or raw bytes.
#pragma once

#include <cstdint>

#include "export/csv_text.h"
#include "file/stream.h"

namespace tarvil {

enum class ExportFormat { kCsv, kBin };

// Writes the bytes of source from start to end (both included, cut at the end of
// the source) to out. CSV entries are "0x4D, " or "4Dh, ", with CR LF after
// every 16th entry. A negative start, a start past end or at or past the end of
// the source writes nothing. Leaves the source's position behind the last byte
// read (at start when nothing was read; unchanged for a negative start).
// Throws WriteFileError with out's name when a write fails, ReadFileError with the
// source's name when a read fails before the end.
void WriteRange(Stream& source, int32_t start, int32_t end, ExportFormat format, CsvStyle style,
                Stream& out);

}  // namespace tarvil
