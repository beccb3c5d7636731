// Table rows and the size label.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/buffer.h"

namespace tarvil {

// The rows of a table (the data table, the dump table), in the order they were
// added. The texts of all rows lie back to back in large blocks, so a listing
// of a million rows costs a few dozen bytes a row and no allocation per row.
// Faces read the cells in place with Cell().
class Table {
 public:
  // Longest text of a cell; a longer one is cut.
  static constexpr size_t kMaxCell = 0xFFFF;

  Table();
  ~Table();
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;
  // A table moved from is left empty.
  Table(Table&& other) noexcept;
  Table& operator=(Table&& other) noexcept;

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // The text of column 0..3 of a row ("" where the row has no such cell).
  std::string_view Cell(size_t row, int column) const;
  // The four cells of a row at once ("" where it has none); returns SubCount(row).
  int Cells(size_t row, std::string_view (&cells)[4]) const;
  // 0 for a caption-only row, else 3.
  int SubCount(size_t row) const;

  // Removes every row; the memory stays for the next rows.
  void clear();
  // Appends a row of four cells, or a caption-only row; each text is cut at its first NUL.
  void Add(std::string_view caption, std::string_view c1, std::string_view c2, std::string_view c3);
  void AddCaption(std::string_view caption);
  // Like Add, for cells known to hold no NUL (the texts a view builds itself).
  void AddNoNul(std::string_view caption, std::string_view c1, std::string_view c2,
                std::string_view c3);
  // A row whose first two cells are numbers as HexNumber(number, 1, suffix)
  // writes them, each empty where missing, written in place; name and value
  // are known to hold no NUL.
  void AddNumbered(std::optional<uint64_t> first, std::optional<uint64_t> second, char suffix,
                   std::string_view name, std::string_view value);
  // Replaces the caption of a row (an edit in place).
  void SetCaption(size_t row, std::string_view text);

  // What the cells hold, noted as rows are added, so that a face can lay the
  // table out and copy its text without reading every cell first.
  struct Summary {
    // False once a caption was edited: the rest then says nothing.
    bool known = true;
    // Every byte of every cell is printable ASCII (20h..7Eh).
    bool printable = true;
    // ... and none of them is '"' or '\\'.
    bool printable_no_quotes = true;
    // The longest cell of each column, in bytes, among the rows that have
    // sub-items (caption-only rows left out).
    size_t longest[4] = {0, 0, 0, 0};
  };
  // It takes in the text of the rows added since it was last asked for, so
  // two threads must not ask for it at once.
  const Summary& summary() const {
    NoteText();
    return summary_;
  }

 private:
  struct Entry;   // where the cells of a row lie
  class Entries;  // the entries of the rows, in order
  const Entry& EntryAt(size_t row) const;
  Entry& EntryAt(size_t row);
  void Append(const std::string_view* cells, uint8_t sub_count);
  // Room for at most `most` bytes of a row's text, in the block it will lie
  // in; the row is then made by Close with its cells' lengths.
  char* RowRoom(size_t most);
  void Close(const uint16_t (&lengths)[4], uint8_t sub_count);
  // Notes in the summary what the text written since the last note holds.
  // The bytes are looked at in runs, well after they were written, rather than
  // row by row as they are copied: a read of bytes just stored in pieces
  // waits for the stores.
  void NoteText() const;

  std::unique_ptr<Entries> entries_;  // null until a row is added
  size_t size_ = 0;
  std::vector<Buffer> blocks_;
  size_t block_ = 0;          // the block being filled
  size_t used_ = 0;           // bytes used in it
  mutable size_t noted_ = 0;  // bytes of it whose text the summary has taken
  mutable Summary summary_;
};

// Appends a separator row "---", "---", title, "---".
void AddSeparatorRow(Table& rows, std::string_view title);

// "Размер = <HexStr(size)> "
std::string SizeLabelText(uint32_t size);

// The two bytes of a 16-bit magic value as two characters, low byte first.
std::string TwoCharText(const uint8_t* bytes);

}  // namespace tarvil
