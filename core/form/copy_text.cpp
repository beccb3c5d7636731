/*
 * Builds the text in one string, cell by cell, with header and row cells passing through the same
 * replacement of separators.
 */
#include "form/copy_text.h"

namespace tarvil {

namespace {

void AppendCell(std::string& out, std::string_view cell) {
  // Replaces one character by one, so a CR LF pair becomes two blanks.
  for (const char c : cell) out += (c == '\t' || c == '\n' || c == '\r') ? ' ' : c;
}

void AppendRow(std::string& out, const Table& table, size_t row) {
  const int cells = table.SubCount(row) == 0 ? 1 : 4;
  for (int column = 0; column < cells; ++column) {
    if (column > 0) out += '\t';
    AppendCell(out, table.Cell(row, column));
  }
}

}  // namespace

std::string RowText(const Table& table, size_t row) {
  std::string out;
  AppendRow(out, table, row);
  return out;
}

std::string TableText(const Table& table, const std::vector<std::string>& headers) {
  std::string out;
  for (size_t column = 0; column < headers.size(); ++column) {
    if (column > 0) out += '\t';
    AppendCell(out, headers[column]);
  }
  // Added even when headers is empty: the text then starts with an empty line.
  out += '\n';
  for (size_t row = 0; row < table.size(); ++row) {
    AppendRow(out, table, row);
    out += '\n';
  }
  return out;
}

}  // namespace tarvil
