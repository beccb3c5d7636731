// Rows as clipboard text: each row shape, cells that hold tabs or line breaks,
// and a whole table under its headers.
#include "form/copy_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "table_rows.h"

namespace tarvil::testing {
namespace {

TEST(RowTextTest, JoinsTheCellsARowHasWithTabs) {
  Table table;
  table.Add("3Ch", "3Ch", "PEHeaderAddr", "80");
  AddSeparatorRow(table, "--Main--");
  table.AddCaption("libgcc_s_dw2-1.dll (20AE7C)");
  table.Add("10", "10", "", "");
  table.Add("a\tb", "line\r\nbreak", "tab\tand\nfeed", "ok");
  table.Add("Физ", "", "", "Значение");
  const std::vector<std::string> expected = {
      "3Ch\t3Ch\tPEHeaderAddr\t80",         "---\t---\t--Main--\t---",
      "libgcc_s_dw2-1.dll (20AE7C)",        "10\t10\t\t",
      "a b\tline  break\ttab and feed\tok", "Физ\t\t\tЗначение",
  };
  ASSERT_EQ(table.size(), expected.size());
  for (size_t row = 0; row < expected.size(); ++row) {
    EXPECT_EQ(RowText(table, row), expected[row]) << "row " << row;
  }
}

TEST(TableTextTest, HeadersThenOneRowALine) {
  const std::vector<std::string> headers = {"Физ", "Вирт", "Имя", "Значение"};
  struct Case {
    const char* what;
    std::function<void(Table&)> fill;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"no rows", [](Table&) {}, "Физ\tВирт\tИмя\tЗначение\n"},
      {"field and caption rows",
       [](Table& t) {
         t.Add("00h", "00h", "e_magic", "MZ");
         t.AddCaption("KERNEL32.dll (3040)");
       },
       "Физ\tВирт\tИмя\tЗначение\n00h\t00h\te_magic\tMZ\nKERNEL32.dll (3040)\n"},
      {"a cell with a line break stays on its line",
       [](Table& t) { t.Add("0", "0", "4D\n5A", "M\tZ"); },
       "Физ\tВирт\tИмя\tЗначение\n0\t0\t4D 5A\tM Z\n"},
  };
  for (const Case& c : cases) {
    Table table;
    c.fill(table);
    EXPECT_EQ(TableText(table, headers), c.text) << c.what;
  }
}

TEST(TableTextTest, EveryRowOfALargeTableInOrder) {
  // Field rows with a tab to blank out, and a caption every hundred rows: the
  // text must hold each of them once, on its own line, in the table's order.
  Table table;
  std::string expected = "a\tb\tc\td\n";
  for (int i = 0; i < 1000; ++i) {
    if (i % 100 == 0) {
      table.AddCaption("caption " + std::to_string(i));
      expected += "caption " + std::to_string(i) + "\n";
    }
    table.Add(std::to_string(i), "x", "y\tz", "w");
    expected += std::to_string(i) + "\tx\ty z\tw\n";
  }
  EXPECT_EQ(TableText(table, {"a", "b", "c", "d"}), expected);
}

}  // namespace
}  // namespace tarvil::testing
