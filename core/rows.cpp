#include "rows.h"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <stdexcept>

#include "hex.h"

namespace tarvil {

namespace {

// Four cells of at most kMaxCell bytes always fit one block.
constexpr size_t kBlockSize = 4 * Table::kMaxCell + 4;

std::string_view Cut(std::string_view text) {
  return CutAtNul(text).substr(0, Table::kMaxCell);
}

}  // namespace

const std::string& Row::Cell(int column) const {
  static const std::string kEmpty;
  if (column == 0) return caption;
  if (column >= 1 && column <= sub_count) return sub[column - 1];
  return kEmpty;
}

Table::Table() = default;

std::string_view Table::Cell(size_t row, int column) const {
  const Entry& e = entries_[row];
  if (column < 0 || column > e.sub_count) return {};
  size_t offset = e.offset;
  for (int c = 0; c < column; ++c) offset += e.lengths[c];
  return {blocks_[e.block].get() + offset, e.lengths[column]};
}

Row Table::operator[](size_t row) const {
  Row out;
  out.caption = Cell(row, 0);
  out.sub_count = entries_[row].sub_count;
  for (int c = 0; c < out.sub_count; ++c) out.sub[c] = Cell(row, c + 1);
  return out;
}

Row Table::at(size_t row) const {
  if (row >= size()) throw std::out_of_range("Table::at");
  return (*this)[row];
}

Rows Table::ToRows() const {
  Rows out;
  out.reserve(size());
  for (size_t r = 0; r < size(); ++r) out.push_back((*this)[r]);
  return out;
}

bool Table::operator==(const Rows& rows) const {
  if (rows.size() != size()) return false;
  for (size_t r = 0; r < size(); ++r) {
    if (rows[r].sub_count != SubCount(r)) return false;
    for (int c = 0; c <= rows[r].sub_count; ++c) {
      if (Cell(r, c) != rows[r].Cell(c)) return false;
    }
  }
  return true;
}

void Table::clear() {
  entries_.clear();
  block_ = 0;
  used_ = 0;
}

void Table::Add(std::string_view caption, std::string_view c1, std::string_view c2,
                std::string_view c3) {
  const std::string_view cells[4] = {Cut(caption), Cut(c1), Cut(c2), Cut(c3)};
  Append(cells, 3);
}

void Table::AddCaption(std::string_view caption) {
  const std::string_view cells[4] = {Cut(caption), {}, {}, {}};
  Append(cells, 0);
}

void Table::SetCaption(size_t row, std::string_view text) {
  if (row >= size()) return;
  // The cells of a row lie together, so the row is written anew and its entry
  // pointed there; the old text stays unused until the table is cleared.
  const Row old = (*this)[row];
  const std::string caption(Cut(text));
  const std::string_view cells[4] = {caption, old.sub[0], old.sub[1], old.sub[2]};
  Append(cells, old.sub_count);
  entries_[row] = entries_.back();
  entries_.pop_back();
}

void Table::Append(const std::string_view* cells, uint8_t sub_count) {
  size_t total = 0;
  for (int c = 0; c < 4; ++c) total += cells[c].size();
  if (blocks_.empty() || used_ + total > kBlockSize) {
    if (!blocks_.empty()) ++block_;
    if (block_ == blocks_.size()) {
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockSize));
    }
    used_ = 0;
  }
  Entry e;
  e.block = static_cast<uint32_t>(block_);
  e.offset = static_cast<uint32_t>(used_);
  e.sub_count = sub_count;
  char* out = blocks_[block_].get() + used_;
  for (int c = 0; c < 4; ++c) {
    e.lengths[c] = static_cast<uint16_t>(cells[c].size());
    if (!cells[c].empty()) std::memcpy(out, cells[c].data(), cells[c].size());
    out += cells[c].size();
  }
  used_ += total;
  entries_.push_back(e);
}

void PrintTo(const Row& row, std::ostream* os) {
  *os << "{\"" << row.caption << "\"";
  for (int c = 0; c < row.sub_count; ++c) *os << ", \"" << row.sub[c] << "\"";
  *os << "}";
}

void PrintTo(const Table& table, std::ostream* os) {
  *os << "{";
  for (size_t r = 0; r < table.size(); ++r) {
    *os << (r ? ",\n " : "\n ");
    PrintTo(table[r], os);
  }
  *os << "}";
}

void AddRow(Table& rows, std::string_view caption, std::string_view c1, std::string_view c2,
            std::string_view c3) {
  rows.Add(caption, c1, c2, c3);
}

void AddCaptionRow(Table& rows, std::string_view caption) {
  rows.AddCaption(caption);
}

void AddSeparatorRow(Table& rows, std::string_view title) {
  rows.Add("---", "---", title, "---");
}

std::string SizeLabel(uint32_t size) {
  return "Размер = " + HexStr(size) + " ";
}

std::string TwoCharText(const uint8_t* bytes) {
  std::string text;
  AppendCp1251(text, bytes[0]);
  AppendCp1251(text, bytes[1]);
  return text;
}

}  // namespace tarvil
