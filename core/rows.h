// Table rows and the size label.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tarvil {

// One list item: the caption (first column) and zero or three sub-items.
// Texts are UTF-8 and already cut at their first NUL, as the table shows them.
struct Row {
  std::string caption;
  std::array<std::string, 3> sub;
  uint8_t sub_count = 0;  // 0: caption-only row; 3: field, separator or dump row

  // The text of column 0..3 ("" where the row has no such cell).
  const std::string& Cell(int column) const;
  bool operator==(const Row&) const = default;
};

using Rows = std::vector<Row>;

// Appends a field row, cutting each text at its first NUL.
void AddRow(Rows& rows, std::string caption, std::string c1, std::string c2, std::string c3);
// Appends a caption-only row.
void AddCaptionRow(Rows& rows, std::string caption);
// Appends a separator row "---", "---", title, "---".
void AddSeparatorRow(Rows& rows, std::string title);

// "Размер = <HexStr(size)> "
std::string SizeLabel(uint32_t size);

// The two bytes of a 16-bit magic value as two characters, low byte first.
std::string TwoCharText(const uint8_t* bytes);

}  // namespace tarvil
