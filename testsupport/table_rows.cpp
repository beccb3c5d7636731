/*
 * Copies table rows into plain values, compares tables with such rows and prints both for failure
 * messages. Whole-table copies and table printing both go through RowAt, so they read cells the
 * same way.
 */
#include "table_rows.h"

#include <ostream>
#include <stdexcept>

namespace tarvil::testing {

// Returns a reference, so the empty text must be static to outlive the call. Columns past
// sub_count read as empty whatever sub holds.
const std::string& Row::Cell(int column) const {
  static const std::string kEmpty;
  if (column == 0) return caption;
  if (column >= 1 && column <= sub_count) return sub[column - 1];
  return kEmpty;
}

Row FieldRow(std::string caption, std::string c1, std::string c2, std::string c3) {
  Row row;
  row.caption = std::move(caption);
  row.sub = {std::move(c1), std::move(c2), std::move(c3)};
  row.sub_count = 3;
  return row;
}

Row CaptionRow(std::string caption) {
  Row row;
  row.caption = std::move(caption);
  return row;
}

Row RowAt(const Table& table, size_t row) {
  if (row >= table.size()) throw std::out_of_range("RowAt");
  Row out;
  out.caption = table.Cell(row, 0);
  out.sub_count = static_cast<uint8_t>(table.SubCount(row));
  // Column 0 is the caption, so sub-item c is table column c + 1; sub has room for three.
  for (int c = 0; c < out.sub_count; ++c) out.sub[c] = table.Cell(row, c + 1);
  return out;
}

Rows ToRows(const Table& table) {
  Rows out;
  out.reserve(table.size());
  for (size_t r = 0; r < table.size(); ++r) out.push_back(RowAt(table, r));
  return out;
}

void PrintTo(const Row& row, std::ostream* os) {
  *os << "{\"" << row.caption << "\"";
  for (int c = 0; c < row.sub_count; ++c) *os << ", \"" << row.sub[c] << "\"";
  *os << "}";
}

}  // namespace tarvil::testing

namespace tarvil {

bool operator==(const Table& table, const testing::Rows& rows) {
  if (rows.size() != table.size()) return false;
  for (size_t r = 0; r < table.size(); ++r) {
    // Comparing counts first keeps a caption-only row distinct from one with three empty
    // sub-items.
    if (rows[r].sub_count != table.SubCount(r)) return false;
    for (int c = 0; c <= rows[r].sub_count; ++c) {
      if (table.Cell(r, c) != rows[r].Cell(c)) return false;
    }
  }
  return true;
}

void PrintTo(const Table& table, std::ostream* os) {
  *os << "{";
  for (size_t r = 0; r < table.size(); ++r) {
    *os << (r ? ",\n " : "\n ");
    testing::PrintTo(testing::RowAt(table, r), os);
  }
  *os << "}";
}

}  // namespace tarvil
