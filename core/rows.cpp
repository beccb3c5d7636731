/*
 * Packs the cell texts of table rows into fixed-size blocks and finds them again by block number,
 * offset and lengths. Adding a row cuts its texts, copies them back to back into the block being
 * filled and records an entry for them. Reading a cell returns a view straight into the block, so
 * clearing the table and adding rows again overwrites text that earlier views point at.
 */
#include "rows.h"

#include <algorithm>
#include <cstring>

#include "hex.h"

namespace tarvil {

namespace {

// Four cells of at most kMaxCell bytes always fit one block.
constexpr size_t kBlockSize = 4 * Table::kMaxCell + 4;

std::string_view Cut(std::string_view text) {
  return CutAtNul(text).substr(0, Table::kMaxCell);
}

}  // namespace

Table::Table() = default;

// The row must be below size(); only the column is checked. A cell starts after the lengths of
// those before it: with lengths 5, 3, 2, 4, column 2 begins 8 bytes past the entry's offset.
std::string_view Table::Cell(size_t row, int column) const {
  const Entry& e = entries_[row];
  if (column < 0 || column > e.sub_count) return {};
  size_t offset = e.offset;
  for (int c = 0; c < column; ++c) offset += e.lengths[c];
  return {blocks_[e.block].get() + offset, e.lengths[column]};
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
  const std::string caption(Cut(text));
  const std::string sub[3] = {std::string(Cell(row, 1)), std::string(Cell(row, 2)),
                              std::string(Cell(row, 3))};
  const std::string_view cells[4] = {caption, sub[0], sub[1], sub[2]};
  // The new entry lands at the end, then moves over the old one, so row count and order stay the
  // same. Passing the old sub_count keeps a caption-only row caption-only.
  Append(cells, entries_[row].sub_count);
  entries_[row] = entries_.back();
  entries_.pop_back();
}

void Table::Append(const std::string_view* cells, uint8_t sub_count) {
  size_t total = 0;
  for (int c = 0; c < 4; ++c) total += cells[c].size();
  // A row never spans two blocks: with 262000 of 262144 bytes used, a row of 200 goes to the next
  // block and the last 144 bytes stay unused.
  if (blocks_.empty() || used_ + total > kBlockSize) {
    if (!blocks_.empty()) ++block_;
    // After clear() the next block may already exist and is filled again; a new one is allocated
    // only past the last.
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
