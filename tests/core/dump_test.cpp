// The hex dump page: rows of 16 bytes at a typed offset, the next page's
// offset, where the read position ends, and files that deliver less than
// their size promises.
#include "form/dump.h"

#include <gtest/gtest.h>

#include "memory_files.h"
#include "pe_builder.h"
#include "reference.h"
#include "table_rows.h"
#include "text/errors.h"
#include "window.h"

namespace tarvil::testing {
namespace {

// The row the page shows for the bytes of file at offset, independently built.
Row ExpectedDumpRow(const Bytes& file, uint32_t offset, size_t count) {
  // The caller must keep offset + count within the file, since the pointer is formed without a
  // check; offset goes in a second time as the number the row shows.
  return ReferenceDumpRow(file.data() + offset, offset, count);
}

// Builds up to 16 rows and stops at the first row that would start at or past the end, so no empty
// row appears. For a file of 0x105 bytes and start 0x10 the last row starts at 0x100 and holds 5
// bytes.
Rows ExpectedPage(const Bytes& file, uint32_t start) {
  Rows rows;
  for (uint32_t r = 0; r < 16; ++r) {
    const uint32_t offset = start + 16 * r;
    if (offset >= file.size()) break;
    rows.push_back(ExpectedDumpRow(file, offset, std::min<size_t>(16, file.size() - offset)));
  }
  return rows;
}

// One typed offset on a file of size bytes. start is addr as a number and must agree with it,
// because the expected page is built from start while the model converts addr.
struct PageCase {
  const char* label;
  size_t size;
  const char* addr;
  uint32_t start;
  size_t rows;
  // The address moves on by 0x100 only when all 256 bytes were there. From 10h, a file of 0x110
  // bytes gives "110", while one of 0x105 bytes also shows 16 rows but keeps "10", its last row
  // being short.
  const char* addr_after;
  // The end of the bytes read, or the typed offset itself when that lies past the end: 0x1000 in a
  // file of 256 bytes.
  int64_t position;
};

class DumpPageTest : public ::testing::TestWithParam<PageCase> {};

TEST_P(DumpPageTest, RowsNextOffsetAndReadPosition) {
  const PageCase& c = GetParam();
  Window w;
  const Bytes file = Pattern(c.size, 1, 0x30);
  w.Open("a.bin", file);
  w.model.dump_address = c.addr;
  w.model.ShowDumpPage();
  EXPECT_TRUE(w.model.HexTableVisible());
  EXPECT_EQ(w.model.HexTable().size(), c.rows);
  EXPECT_EQ(w.model.HexTable(), ExpectedPage(file, c.start));
  EXPECT_EQ(w.model.dump_address, c.addr_after);
  EXPECT_EQ(w.Position(), c.position);
  // The dump fills the hex table alone; the field table and the size label stay as they are with
  // no header shown.
  EXPECT_TRUE(w.model.DataTable().empty());
  EXPECT_EQ(w.model.SizeLabel(), "Размер = 0 ");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DumpPageTest,
    ::testing::Values(PageCase{"twenty_bytes", 20, "0", 0, 2, "0", 20},
                      PageCase{"two_full_rows", 32, "0", 0, 2, "0", 32},
                      PageCase{"one_byte", 1, "0", 0, 1, "0", 1},
                      PageCase{"empty_file", 0, "0", 0, 0, "0", 0},
                      PageCase{"exactly_a_page", 256, "0", 0, 16, "100", 0x100},
                      PageCase{"page_after_the_end", 256, "100", 0x100, 0, "100", 0x100},
                      PageCase{"far_past_the_end", 256, "1000", 0x1000, 0, "1000", 0x1000},
                      PageCase{"lower_case", 0x300, "ff", 0xFF, 16, "1FF", 0x1FF},
                      PageCase{"leading_zeros", 0x300, "0010", 0x10, 16, "110", 0x110},
                      PageCase{"last_row_short", 0x105, "10", 0x10, 16, "10", 0x105},
                      PageCase{"last_row_full", 0x110, "10", 0x10, 16, "110", 0x110}),
    [](const auto& info) { return std::string(info.param.label); });

// No address is typed here, so the page starts at the window's initial "0". A short row ends after
// its last byte's blank and is not padded to 16 bytes.
TEST(DumpTest, TheTwentyByteFileRowByRow) {
  Window w;
  const std::string text = "ABCDEFGHIJKLMNOPQRST";
  w.Open("a.bin", Bytes(text.begin(), text.end()));
  w.model.ShowDumpPage();
  EXPECT_EQ(w.model.HexTable(),
            (Rows{FieldRow("0", "0", "41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 ",
                           "ABCDEFGHIJKLMNOP"),
                  FieldRow("10", "10", "51 52 53 54 ", "QRST")}));
}

TEST(DumpTest, CharactersBelowBlankShowAsBlanksAndTheRestAsWindows1251) {
  Window w;
  w.Open("a.bin", {0x00, 0x0A, 0x1F, 0x20, 0x41, 0x7F, 0x80, 0x98, 0xC0, 0xFF, 0x61, 0x7A, 0x30,
                   0x39, 0x2E, 0x5C});
  w.model.ShowDumpPage();
  ASSERT_EQ(w.model.HexTable().size(), 1u);
  EXPECT_EQ(RowAt(w.model.HexTable(), 0).sub[1],
            "00 0A 1F 20 41 7F 80 98 C0 FF 61 7A 30 39 2E 5C ");
  // Four blanks stand for 00, 0A, 1F and the real blank 20. 7F passes unchanged, and 98, which
  // Windows-1251 leaves undefined, comes out as U+0098.
  EXPECT_EQ(RowAt(w.model.HexTable(), 0).sub[2],
            "    A\x7F"
            "Ђ\u0098Аяaz09.\\");
}

TEST(DumpTest, SuccessivePagesWalkTheFile) {
  Window w;
  const Bytes file = Pattern(0x250, 3, 7);
  w.Open("a.bin", file);
  // Each pair is the address after a click and the offset that click showed. The third page has
  // only 0x50 bytes, so the address stays at "200" and a fourth click shows the same page again.
  const std::vector<std::pair<std::string, uint32_t>> clicks = {
      {"100", 0}, {"200", 0x100}, {"200", 0x200}, {"200", 0x200}};
  for (const auto& [addr_after, start] : clicks) {
    w.model.ShowDumpPage();
    EXPECT_EQ(w.model.HexTable(), ExpectedPage(file, start)) << start;
    EXPECT_EQ(w.model.dump_address, addr_after);
  }
  EXPECT_EQ(w.Position(), 0x250);
}

// The typed text is converted with "0x" put before it, which is why "0x10" fails as '0x0x10'.
// "100000000" has only hex digits but needs 33 bits.
TEST(DumpTest, AnOffsetThatDoesNotConvertLeavesAnEmptyVisiblePage) {
  for (const std::string text : {"12G", "1 0", "", "0x10", "10h", "-1", "100000000"}) {
    Window w;
    w.Open("a.bin", Pattern(0x200));
    w.model.ShowDumpPage();   // a page on screen
    w.model.ShowDosHeader();  // hides it and leaves the position at 40h
    w.model.dump_address = text;
    try {
      w.model.ShowDumpPage();
      ADD_FAILURE() << "accepted '" << text << "'";
    } catch (const ConversionError& e) {
      EXPECT_EQ(ErrorBoxText(e.what()), "'0x" + text + "' is not a valid integer value.");
    }
    // The page is shown and emptied before the conversion throws, so no rows of the earlier page
    // remain, while the typed text and the read position are untouched.
    EXPECT_TRUE(w.model.HexTableVisible()) << text;
    EXPECT_TRUE(w.model.HexTable().empty()) << text;
    EXPECT_EQ(w.model.dump_address, text);
    EXPECT_EQ(w.Position(), 0x40) << text;
  }
}

// Eight hex digits with the top bit set convert without an error to a negative 32-bit number:
// "fffffff0" is -16. Unlike text that does not convert, this raises nothing and shows no message.
TEST(DumpTest, ANegativeOffsetGivesAnEmptyPageAndKeepsThePosition) {
  for (const std::string text : {"80000000", "FFFFFFFF", "fffffff0"}) {
    Window w;
    w.Open("a.bin", Pattern(0x200));
    // A position that no dump row starts or ends at, so that a stray seek or read would show.
    w.File().Seek(0x33);
    w.model.dump_address = text;
    w.model.ShowDumpPage();
    EXPECT_TRUE(w.model.HexTableVisible());
    EXPECT_TRUE(w.model.HexTable().empty()) << text;
    EXPECT_EQ(w.model.dump_address, text);
    EXPECT_EQ(w.Position(), 0x33) << text;
    EXPECT_TRUE(w.ui.messages.empty());
  }
}

// The section header is read from wherever the last read stopped, not from the section table's own
// offset. The dump of 200h to 2FFh leaves the position at 300h, so the record must hold the
// pattern copied there.
TEST(DumpTest, ASectionHeaderAfterTheDumpReadsBehindThePage) {
  Window w;
  PeLayout layout;
  Bytes file = BuildPe(layout);
  // Makes room for exactly the 0x100 pattern bytes copied to 0x300; a shorter file would let the
  // copy run past its end.
  file.resize(0x400);
  const Bytes tail = Pattern(0x100, 5, 3);
  std::copy(tail.begin(), tail.end(), file.begin() + 0x300);
  w.Open("a.exe", file);
  w.model.ShowDosHeader();
  w.model.ShowPeHeader();
  w.model.dump_address = "200";
  w.model.ShowDumpPage();
  w.model.ShowNextSectionHeader();
  EXPECT_TRUE(std::equal(w.model.records().section_header.begin(),
                         w.model.records().section_header.end(), file.begin() + 0x300));
  EXPECT_FALSE(w.model.HexTableVisible());
}

// --- Streams that deliver less than their size ---

struct ShortCase {
  const char* label;
  // How many bytes can really be read, although the stream reports a size of 256.
  int64_t delivered;
  // The offset from which reads fail, or -1 for no failure.
  int64_t fail_at;
  std::vector<size_t> row_lengths;
};

class ShortDumpTest : public ::testing::TestWithParam<ShortCase> {};

TEST_P(ShortDumpTest, BytesNotDeliveredCountAsOutsideTheFile) {
  const ShortCase& c = GetParam();
  const Bytes bytes = Pattern(256, 1, 0x40);
  ShortStream stream(bytes, 256, c.delivered, c.fail_at);
  Table rows;
  EXPECT_FALSE(DumpPage(stream, 0, rows));
  // Fatal on a mismatch, because the loop below indexes row_lengths by the row number.
  ASSERT_EQ(rows.size(), c.row_lengths.size());
  for (size_t r = 0; r < rows.size(); ++r) {
    EXPECT_EQ(RowAt(rows, r),
              ExpectedDumpRow(bytes, static_cast<uint32_t>(16 * r), c.row_lengths[r]))
        << "row " << r;
  }
}

// A stop on a row boundary must not add an empty row: an error at 48 gives three full rows, one at
// 40 gives two and a row of 8 bytes.
INSTANTIATE_TEST_SUITE_P(Cases, ShortDumpTest,
                         ::testing::Values(ShortCase{"shrunk_inside_a_row", 20, -1, {16, 4}},
                                           ShortCase{"shrunk_at_a_row", 16, -1, {16}},
                                           ShortCase{"shrunk_to_nothing", 0, -1, {}},
                                           ShortCase{
                                               "read_error_inside_a_row", 256, 40, {16, 16, 8}},
                                           ShortCase{"read_error_at_a_row", 256, 48, {16, 16, 16}},
                                           ShortCase{"read_error_at_once", 256, 0, {}}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(DumpTest, AShrunkFileThroughTheWindowKeepsTheOffset) {
  Window w;
  const Bytes bytes = Pattern(256, 1, 0x40);
  // The stream claims 256 bytes and delivers 20, so the page ends short and the address must not
  // advance to "100".
  w.fs.custom["shrunk.bin"] = [bytes] { return std::make_unique<ShortStream>(bytes, 256, 20); };
  w.ui.open_answers.push_back("shrunk.bin");
  w.model.ChooseAndOpenFile();
  w.model.ShowDumpPage();
  EXPECT_EQ(w.model.HexTable(),
            (Rows{ExpectedDumpRow(bytes, 0, 16), ExpectedDumpRow(bytes, 16, 4)}));
  EXPECT_EQ(w.model.dump_address, "0");
}

TEST(DumpTest, APageDirectlyFromAStream) {
  MemoryStream stream(Pattern(0x120));
  Table rows;
  EXPECT_TRUE(DumpPage(stream, 0x20, rows));
  EXPECT_EQ(rows.size(), 16u);
  EXPECT_EQ(stream.Position(), 0x120);
  rows.clear();
  // One byte further on only 255 bytes are left: still 16 rows, but the last has 15 bytes, 45
  // characters of hex, and the result is false because the page is not full.
  EXPECT_FALSE(DumpPage(stream, 0x21, rows));
  EXPECT_EQ(rows.size(), 16u);
  EXPECT_EQ(rows.Cell(15, 2).size(), 15u * 3);
  EXPECT_EQ(stream.Position(), 0x120);
  rows.clear();
  stream.Seek(5);
  // A negative offset returns before any seek, so the position set just above survives.
  EXPECT_FALSE(DumpPage(stream, -16, rows));
  EXPECT_TRUE(rows.empty());
  EXPECT_EQ(stream.Position(), 5);
}

}  // namespace
}  // namespace tarvil::testing
