// Rows of a table as plain text for the clipboard: cells joined by tabs, one
// row a line, as spreadsheets and notes take them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "text/rows.h"

namespace tarvil {

// The cells a row has, joined by tabs: the caption alone for a caption-only
// row, four cells otherwise. Tabs and line breaks inside a cell become blanks,
// so the text keeps one row on one line and one cell between two tabs.
std::string RowText(const Table& table, size_t row);

// The column headers joined by tabs on the first line, then every row as
// RowText gives it, each line ended by a line feed.
std::string TableText(const Table& table, const std::vector<std::string>& headers);

}  // namespace tarvil
