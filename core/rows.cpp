#include "rows.h"

#include "hex.h"

namespace tarvil {

const std::string& Row::Cell(int column) const {
  static const std::string kEmpty;
  if (column == 0) return caption;
  if (column >= 1 && column <= sub_count) return sub[column - 1];
  return kEmpty;
}

void AddRow(Rows& rows, std::string caption, std::string c1, std::string c2, std::string c3) {
  Row& row = rows.emplace_back();
  row.caption = CutAtNul(std::move(caption));
  row.sub[0] = CutAtNul(std::move(c1));
  row.sub[1] = CutAtNul(std::move(c2));
  row.sub[2] = CutAtNul(std::move(c3));
  row.sub_count = 3;
}

void AddCaptionRow(Rows& rows, std::string caption) {
  Row& row = rows.emplace_back();
  row.caption = CutAtNul(std::move(caption));
}

void AddSeparatorRow(Rows& rows, std::string title) {
  AddRow(rows, "---", "---", std::move(title), "---");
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
