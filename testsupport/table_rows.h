// Tables as tests look at them: owning copies of rows to build expected tables
// from, comparisons of a table with such rows, and printing for failure messages.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "text/rows.h"

namespace tarvil::testing {

// One row: the caption (first column) and zero or three sub-items.
struct Row {
  std::string caption;
  std::array<std::string, 3> sub;
  uint8_t sub_count = 0;  // 0: caption-only row; 3: field, separator or dump row

  // The text of column 0..3 ("" where the row has no such cell).
  const std::string& Cell(int column) const;
  bool operator==(const Row&) const = default;
};

using Rows = std::vector<Row>;

Row FieldRow(std::string caption, std::string c1, std::string c2, std::string c3);
Row CaptionRow(std::string caption);

// A copy of one row of a table; throws std::out_of_range past its end.
Row RowAt(const Table& table, size_t row);
// A copy of every row of a table.
Rows ToRows(const Table& table);

void PrintTo(const Row& row, std::ostream* os);

}  // namespace tarvil::testing

namespace tarvil {

// Beside Table, so that comparisons and gtest's printer find them.
bool operator==(const Table& table, const testing::Rows& rows);
void PrintTo(const Table& table, std::ostream* os);

}  // namespace tarvil
