// Table rows and the size label.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarvil {

// The rows of a table (lsvData, lsvHex), in the order they were added. The
// texts of all rows lie back to back in large blocks, so a listing of a million
// rows costs a few dozen bytes a row and no allocation per row. Faces read the
// cells in place with Cell().
class Table {
 public:
  // Longest text of a cell; a longer one is cut.
  static constexpr size_t kMaxCell = 0xFFFF;

  Table();
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;
  Table(Table&&) noexcept = default;
  Table& operator=(Table&&) noexcept = default;

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  // The text of column 0..3 of a row ("" where the row has no such cell).
  std::string_view Cell(size_t row, int column) const;
  // 0 for a caption-only row, else 3.
  int SubCount(size_t row) const { return entries_[row].sub_count; }

  // Removes every row; the memory stays for the next rows.
  void clear();
  // Appends a row of four cells, or a caption-only row; each text is cut at its first NUL.
  void Add(std::string_view caption, std::string_view c1, std::string_view c2, std::string_view c3);
  void AddCaption(std::string_view caption);
  // Replaces the caption of a row (an edit in place).
  void SetCaption(size_t row, std::string_view text);

 private:
  struct Entry {
    uint32_t block;
    uint32_t offset;
    uint16_t lengths[4];
    uint8_t sub_count;
  };
  void Append(const std::string_view* cells, uint8_t sub_count);

  std::vector<Entry> entries_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t block_ = 0;  // the block being filled
  size_t used_ = 0;   // bytes used in it
};

// Appends a separator row "---", "---", title, "---".
void AddSeparatorRow(Table& rows, std::string_view title);

// "Размер = <HexStr(size)> "
std::string SizeLabel(uint32_t size);

// The two bytes of a 16-bit magic value as two characters, low byte first.
std::string TwoCharText(const uint8_t* bytes);

}  // namespace tarvil
