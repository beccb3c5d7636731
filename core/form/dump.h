// The hex dump page: up to 16 rows of 16 bytes.
#pragma once

#include <cstdint>

#include "file/stream.h"
#include "text/rows.h"

namespace tarvil {

// The shape of a page: rows of 16 bytes, 16 rows, so 100h bytes a page.
inline constexpr int kDumpRowBytes = 16;
inline constexpr int kDumpPageRows = 16;
inline constexpr int kDumpPageBytes = kDumpRowBytes * kDumpPageRows;

// Seeks to start and appends the page's rows to rows. Returns true when the
// page is complete (kDumpPageRows full rows). A negative start gives an empty page and
// leaves the read position.
bool DumpPage(Stream& file, int32_t start, Table& rows);

}  // namespace tarvil
