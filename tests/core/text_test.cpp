// Hexadecimal text and input, the error box text, Windows-1251 characters and
// the row shapes.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "table_rows.h"
#include "text/buffer.h"
#include "text/errors.h"
#include "text/format.h"
#include "text/hex.h"
#include "text/json.h"
#include "text/tr.h"

namespace tarvil::testing {
namespace {

TEST(HexStrTest, WritesAll32BitsWithoutLeadingZerosOrSign) {
  const std::vector<std::pair<uint32_t, std::string>> cases = {
      {0, "0"},
      {10, "A"},
      {64, "40"},
      {0x4D5A, "4D5A"},
      {0xFFFF, "FFFF"},
      {0x0ABCDEF0, "ABCDEF0"},
      {0x80000000, "80000000"},
      {0xFFFFFFFF, "FFFFFFFF"},
      {0x100, "100"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(HexStr(value), text) << value;
  // A negative value is shown as its 32-bit pattern.
  EXPECT_EQ(HexStr(static_cast<uint32_t>(-1)), "FFFFFFFF");
}

TEST(ByteHexTest, AlwaysTwoUppercaseDigits) {
  const std::vector<std::pair<uint8_t, std::string>> cases = {
      {0x00, "00"}, {0x0A, "0A"}, {0x4D, "4D"}, {0xAB, "AB"}, {0xFF, "FF"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(ByteHex(value), text) << int(value);
}

// HexNumber (and HexText, WriteHexNumber in place) writes what snprintf's
// "%0*llX" writes, with the suffix after it; at most 16 digits are padded to.
TEST(HexNumberTest, WritesAsSnprintfWithPaddingAndSuffix) {
  const uint64_t values[] = {
      0,         1, 0xA, 0x4D5A, 0xFFFFFFFF, 0x100000000ull, 0x140000000ull, 0x8000000000000000ull,
      UINT64_MAX};
  for (uint64_t value : values) {
    for (int digits : {0, 1, 2, 4, 8, 16}) {
      for (char suffix : {'\0', 'h'}) {
        char want[24];
        std::snprintf(want, sizeof want, "%0*llX%s", digits, static_cast<unsigned long long>(value),
                      suffix != 0 ? "h" : "");
        EXPECT_EQ(HexNumber(value, digits, suffix), want) << value << " " << digits;
        EXPECT_EQ(HexText(value, digits, suffix).view(), want) << value << " " << digits;
        // WriteHexNumber writes the text and nothing past it.
        char room[24];
        std::memset(room, '#', sizeof room);
        const size_t length = WriteHexNumber(room, value, digits, suffix);
        EXPECT_EQ(std::string(room, length), want);
        EXPECT_EQ(std::string(room + length, sizeof room - length),
                  std::string(sizeof room - length, '#'));
      }
    }
  }
  EXPECT_EQ(HexNumber(0x1A2B), "1A2B");
  EXPECT_EQ(HexNumber(1, 20), "0000000000000001");
}

TEST(HexBytesTest, TwoDigitsEachInEitherCase) {
  const uint8_t bytes[] = {0x00, 0x0A, 0xAB, 0x7F, 0xFF};
  EXPECT_EQ(HexBytes(bytes, sizeof bytes), "000AAB7FFF");
  EXPECT_EQ(HexBytes(bytes, sizeof bytes, true), "000aab7fff");
  EXPECT_EQ(HexBytes(bytes, 0), "");
}

// --- Hex input ---

TEST(HexInputTest, AcceptsOneToEightSignificantDigitsAfterAnyZeros) {
  const std::vector<std::pair<std::string, int32_t>> cases = {
      {"0", 0},
      {"ff", 0xFF},
      {"FF", 0xFF},
      {"aBcD", 0xABCD},
      {"0010", 0x10},
      {"7FFFFFFF", 0x7FFFFFFF},
      {"80000000", INT32_MIN},
      {"FFFFFFFF", -1},
      {"fffffffe", -2},
      {"000000001", 1},
      {"0000000000000000FFFFFFFF", -1},
      {"00000000000000000000", 0},
      {"12345678", 0x12345678},
  };
  for (const auto& [text, value] : cases) {
    EXPECT_NO_THROW(EXPECT_EQ(HexInputToInt(text), value) << text) << text;
  }
}

TEST(HexInputTest, RejectsEverythingElseWithTheTypedTextInTheMessage) {
  const std::vector<std::string> cases = {
      "",          " ",         " 1",           "1 ",  "1 0", "\t1", "1\n",     "-1",  "+1",
      "0x10",      "0X10",      "$10",          "10h", "h",   "12G", "g",       "1.0", "1,0",
      "100000000", "FFFFFFFFF", "000123456789", "１",  "é",   "0x",  "1e5\x01",
  };
  for (const std::string& text : cases) {
    try {
      HexInputToInt(text);
      ADD_FAILURE() << "accepted '" << text << "'";
    } catch (const ConversionError& e) {
      EXPECT_EQ(std::string(e.what()), "'0x" + text + "' is not a valid integer value");
    }
  }
}

TEST(HexInputTest, TheMessageOfARejectedTextAndItsErrorBox) {
  try {
    HexInputToInt("12G");
    FAIL() << "accepted 12G";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "'0x12G' is not a valid integer value");
    EXPECT_EQ(ErrorBoxText(e.what()), "'0x12G' is not a valid integer value.");
  }
}

TEST(HexInputTest, ATextWithANulCharacterIsRejected) {
  const std::string text("1\0", 2);
  EXPECT_THROW(HexInputToInt(text), ConversionError);
}

// --- Error box text ---

TEST(ErrorBoxTextTest, AddsAFullStopAfterCharactersAboveTheFullStop) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Cannot open file a.exe", "Cannot open file a.exe."},
      {"ends with slash/", "ends with slash/."},    // 2Fh
      {"ends with digit 0", "ends with digit 0."},  // 30h
      {"Ошибка", "Ошибка."},                        // a Cyrillic letter
      {"already.", "already."},                     // 2Eh itself
      {"dash-", "dash-"},                           // 2Dh
      {"comma,", "comma,"},
      {"bracket)", "bracket)"},
      {"Cannot create file ", "Cannot create file "},  // blank
      {"", ""},
  };
  for (const auto& [message, text] : cases) EXPECT_EQ(ErrorBoxText(message), text) << message;
}

TEST(ErrorTextsTest, CarryThePathAsGiven) {
  EXPECT_STREQ(OpenFileError("a/../b.exe").what(), "Cannot open file a/../b.exe");
  EXPECT_STREQ(CreateFileError("c:\\1.csv").what(), "Cannot create file c:\\1.csv");
  EXPECT_STREQ(WriteFileError("/dev/full").what(), "Cannot write file /dev/full");
  EXPECT_STREQ(ReadFileError("x.exe").what(), "Cannot read file x.exe");
}

// --- Windows-1251 ---

// Decodes one UTF-8 character; -1 when the text is not exactly one character.
long DecodeOne(const std::string& text) {
  if (text.empty()) return -1;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  long code;
  size_t length;
  if (p[0] < 0x80) {
    code = p[0], length = 1;
  } else if ((p[0] & 0xE0) == 0xC0) {
    code = p[0] & 0x1F, length = 2;
  } else if ((p[0] & 0xF0) == 0xE0) {
    code = p[0] & 0x0F, length = 3;
  } else {
    return -1;
  }
  if (text.size() != length) return -1;
  for (size_t i = 1; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) return -1;
    code = (code << 6) | (p[i] & 0x3F);
  }
  return code;
}

// The code point Python's cp1251 codec gives for each byte; -1 where it has none.
std::vector<long> PythonCp1251() {
  const std::string command = std::string(TARVIL_PYTHON3) +
                              " -c \"import sys\n"
                              "for b in range(256):\n"
                              "  try: print(ord(bytes([b]).decode('cp1251')))\n"
                              "  except UnicodeDecodeError: print(-1)\"";
  std::vector<long> codes;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return codes;
  long code;
  while (std::fscanf(pipe, "%ld", &code) == 1) codes.push_back(code);
  pclose(pipe);
  return codes;
}

TEST(Cp1251Test, AgreesWithPythonsCodecForEveryByte) {
  const std::vector<long> expected = PythonCp1251();
  if (expected.size() != 256) GTEST_SKIP() << "python3 is not available to compare with";
  int unassigned = 0;
  for (int b = 0; b < 256; ++b) {
    const uint8_t byte = static_cast<uint8_t>(b);
    std::string text;
    AppendCp1251Text(text, &byte, 1);
    if (expected[b] < 0) {
      // The code page leaves only 98h unassigned; it stands for U+0098.
      ++unassigned;
      EXPECT_EQ(b, 0x98);
      EXPECT_EQ(DecodeOne(text), 0x98);
    } else {
      EXPECT_EQ(DecodeOne(text), expected[b]) << "byte " << b;
    }
    std::string appended = "x";
    AppendCp1251(appended, byte);
    EXPECT_EQ(appended, "x" + text) << "byte " << b;
  }
  EXPECT_EQ(unassigned, 1);
}

TEST(Cp1251Test, KnownCharactersAndWholeTexts) {
  const uint8_t bytes[] = {'M', 0xC0, 0xFF, 0x88, 0xB9, 0x00, 'Z'};
  // "M", "А", "я", "€", "№", NUL, "Z": the NUL is kept, not dropped.
  std::string text = ">";
  AppendCp1251Text(text, bytes, sizeof bytes);
  EXPECT_EQ(text, std::string(">MАя€№\0Z", 14));
  AppendCp1251Text(text, bytes, 0);
  EXPECT_EQ(text, std::string(">MАя€№\0Z", 14));
}

TEST(CutAtNulTest, KeepsTheTextUpToTheFirstNul) {
  EXPECT_EQ(CutAtNul(std::string("ab\0cd", 5)), "ab");
  EXPECT_EQ(CutAtNul(std::string("\0x", 2)), "");
  EXPECT_EQ(CutAtNul("abc"), "abc");
  EXPECT_EQ(CutAtNul(""), "");
}

// --- Rows ---

TEST(RowsTest, TheThreeShapesAndTheirCells) {
  Table rows;
  rows.Add("00h", "00h", std::string("Ma\0x", 4), std::string("M\0Z", 3));
  AddSeparatorRow(rows, "--Main--");
  rows.AddCaption(std::string("7\0", 2));
  ASSERT_EQ(rows.size(), 3u);

  EXPECT_EQ(RowAt(rows, 0), FieldRow("00h", "00h", "Ma", "M"));
  EXPECT_EQ(RowAt(rows, 1), FieldRow("---", "---", "--Main--", "---"));
  EXPECT_EQ(RowAt(rows, 2), CaptionRow("7"));
  EXPECT_EQ(RowAt(rows, 2).sub_count, 0);
  for (int column = 1; column < 4; ++column) EXPECT_EQ(RowAt(rows, 2).Cell(column), "");
  EXPECT_EQ(RowAt(rows, 0).Cell(0), "00h");
  EXPECT_EQ(RowAt(rows, 0).Cell(2), "Ma");
  EXPECT_EQ(RowAt(rows, 1).Cell(3), "---");
}

TEST(RowsTest, ATableKeepsEveryRowAcrossItsTextBlocksAndEdits) {
  Table rows;
  // Enough text to fill several blocks; each row must read back intact.
  const std::string long_cell(40000, 'x');
  for (int round = 0; round < 2; ++round) {
    rows.clear();
    EXPECT_TRUE(rows.empty());
    for (int i = 0; i < 100; ++i) {
      const std::string n = std::to_string(i);
      if (i % 10 == 9) {
        rows.AddCaption(n);
      } else {
        rows.Add(n, "", long_cell + n, n + "!");
      }
    }
    ASSERT_EQ(rows.size(), 100u);
    for (size_t i = 0; i < rows.size(); ++i) {
      const std::string n = std::to_string(i);
      if (i % 10 == 9) {
        EXPECT_EQ(RowAt(rows, i), CaptionRow(n));
      } else {
        EXPECT_EQ(RowAt(rows, i), FieldRow(n, "", long_cell + n, n + "!")) << i;
      }
    }
  }
  rows.SetCaption(3, std::string("new\0tail", 8));
  rows.SetCaption(9, "caption only");
  rows.SetCaption(100, "past the end changes nothing");
  EXPECT_EQ(RowAt(rows, 3), FieldRow("new", "", long_cell + "3", "3!"));
  EXPECT_EQ(RowAt(rows, 9), CaptionRow("caption only"));
  EXPECT_EQ(RowAt(rows, 4), FieldRow("4", "", long_cell + "4", "4!"));
  EXPECT_EQ(rows.size(), 100u);
  EXPECT_THROW(RowAt(rows, 100), std::out_of_range);

  // A cell longer than a table holds is cut, and the row stays whole.
  rows.Add(std::string(Table::kMaxCell + 10, 'c'), "a", "b", "c");
  EXPECT_EQ(rows.Cell(100, 0).size(), Table::kMaxCell);
  EXPECT_EQ(rows.Cell(100, 3), "c");
}

TEST(RowsTest, RowsAcrossEntryChunksBlocksAndMovesReadBack) {
  // Entry chunks start at rows 64, 1088, 17472 and 279616; text blocks change
  // at 4 KiB, 68 KiB and every 2 MiB after. Each round writes other texts, the
  // later ones longer than the blocks kept from the round before.
  Table rows;
  const size_t counts[] = {300000, 70, 2000};
  const size_t widths[] = {1, 5000, 70000};
  for (int round = 0; round < 3; ++round) {
    rows.clear();
    const std::string pad(std::min<size_t>(widths[round], Table::kMaxCell), 'p');
    for (size_t i = 0; i < counts[round]; ++i) {
      const std::string n = std::to_string(i * 7 + static_cast<size_t>(round));
      if (i % 1000 == 999) {
        rows.AddCaption(n);
      } else if (round == 1) {
        rows.AddNoNul(n, pad, "", n);
      } else {
        rows.Add(n, pad, n + "()", "");
      }
    }
    ASSERT_EQ(rows.size(), counts[round]);
    for (size_t i = 0; i < rows.size(); ++i) {
      const std::string n = std::to_string(i * 7 + static_cast<size_t>(round));
      const Row expected = i % 1000 == 999 ? CaptionRow(n)
                           : round == 1    ? FieldRow(n, pad, "", n)
                                           : FieldRow(n, pad, n + "()", "");
      ASSERT_EQ(RowAt(rows, i), expected) << "round " << round << ", row " << i;
    }
  }

  // A table moved from is empty and takes rows again; the one moved to has them.
  Table moved(std::move(rows));
  EXPECT_EQ(moved.size(), 2000u);
  EXPECT_EQ(moved.Cell(1998, 0), "13988");
  EXPECT_TRUE(rows.empty());  // NOLINT(bugprone-use-after-move)
  rows.Add("a", "b", "c", "d");
  EXPECT_EQ(RowAt(rows, 0), FieldRow("a", "b", "c", "d"));
  moved = std::move(rows);
  EXPECT_EQ(moved.size(), 1u);
  EXPECT_EQ(RowAt(moved, 0), FieldRow("a", "b", "c", "d"));
  EXPECT_TRUE(rows.empty());  // NOLINT(bugprone-use-after-move)
}

TEST(RowsTest, TheSummaryTellsEveryByteThatIsNotPrintableOrAQuote) {
  // Each byte value at each place of cells of 1 to 20 bytes, among printable
  // ones, in each column: the summary must see it wherever it lies.
  for (int value = 1; value < 256; ++value) {
    const auto b = static_cast<char>(value);
    const bool printable = value >= 0x20 && value < 0x7F;
    const bool quote = b == '"' || b == '\\';
    for (size_t length = 1; length <= 20; ++length) {
      for (size_t at = 0; at < length; ++at) {
        std::string cell(length, 'a');
        cell[at] = b;
        const int column = static_cast<int>((length + at) % 4);
        std::string cells[4] = {"x", "yy", "zzz", "w"};
        cells[column] = cell;
        Table rows;
        rows.Add("0", "1", "2", "3");
        rows.Add(cells[0], cells[1], cells[2], cells[3]);
        const Table::Summary& summary = rows.summary();
        ASSERT_TRUE(summary.known);
        ASSERT_EQ(summary.printable, printable) << value << " " << length << " " << at;
        ASSERT_EQ(summary.printable_no_quotes, printable && !quote)
            << value << " " << length << " " << at;
      }
    }
  }
}

TEST(RowsTest, TheSummaryKeepsTheLongestCellsOfRowsWithSubItems) {
  Table rows;
  EXPECT_TRUE(rows.summary().known && rows.summary().printable);
  rows.AddCaption("a caption longer than any cell");
  rows.Add("12", "1234", "", "1");
  rows.AddNoNul("1", "12", "123456", "");
  AddSeparatorRow(rows, "--x--");
  const Table::Summary& summary = rows.summary();
  EXPECT_EQ(summary.longest[0], 3u);  // "---"; the caption-only row left out
  EXPECT_EQ(summary.longest[1], 4u);
  EXPECT_EQ(summary.longest[2], 6u);
  EXPECT_EQ(summary.longest[3], 3u);
  EXPECT_TRUE(summary.printable && summary.printable_no_quotes);
  rows.AddCaption("\xD0\x9F");  // "П"
  EXPECT_FALSE(rows.summary().printable || rows.summary().printable_no_quotes);
  EXPECT_EQ(rows.summary().longest[0], 3u);

  // An edit may shorten the longest cell: the summary then says nothing.
  rows.SetCaption(1, "1");
  EXPECT_FALSE(rows.summary().known);
  // A cleared table starts a summary anew, and a move takes it along.
  rows.clear();
  rows.Add("\"", "", "", "");
  EXPECT_TRUE(rows.summary().known && rows.summary().printable);
  EXPECT_FALSE(rows.summary().printable_no_quotes);
  Table moved(std::move(rows));
  EXPECT_FALSE(moved.summary().printable_no_quotes);
  EXPECT_EQ(moved.summary().longest[0], 1u);
  EXPECT_TRUE(rows.summary().printable_no_quotes);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(rows.summary().longest[0], 0u);         // NOLINT(bugprone-use-after-move)
}

TEST(RowsTest, SizeLabelAndTwoCharacterText) {
  EXPECT_EQ(SizeLabelText(0), "Размер = 0 ");
  EXPECT_EQ(SizeLabelText(0x40), "Размер = 40 ");
  EXPECT_EQ(SizeLabelText(0xF8), "Размер = F8 ");
  EXPECT_EQ(SizeLabelText(0x28), "Размер = 28 ");

  const uint8_t mz[] = {0x4D, 0x5A};
  const uint8_t zero_first[] = {0x00, 0x5A};
  const uint8_t zero_second[] = {0x4D, 0x00};
  const uint8_t cyrillic[] = {0xC0, 0xE0};
  EXPECT_EQ(TwoCharText(mz), "MZ");
  EXPECT_EQ(TwoCharText(zero_first), std::string("\0Z", 2));
  EXPECT_EQ(TwoCharText(zero_second), std::string("M\0", 2));
  EXPECT_EQ(TwoCharText(cyrillic), "Аа");
}

// JSON strings: each byte that must be escaped is, valid UTF-8 passes whole
// (Cyrillic, a 4-byte character), and a byte that is not part of valid UTF-8
// (a Windows-1251 byte, a cut sequence, an overlong form, a surrogate) is
// written as U+FFFD, with the bytes around it kept.
// How many of the small pages of [data, data + size) are resident.
size_t ResidentPages(const char* data, size_t size) {
  const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  const auto address = reinterpret_cast<uintptr_t>(data);
  const uintptr_t begin = address / page * page;
  std::vector<unsigned char> resident((address + size - begin + page - 1) / page);
  EXPECT_EQ(::mincore(reinterpret_cast<void*>(begin), address + size - begin, resident.data()), 0);
  size_t count = 0;
  for (unsigned char r : resident) count += r & 1;
  return count;
}

TEST(BufferTest, PagesAreSetUpAtOnceOnlyWhereAsked) {
  const size_t size = Buffer::LargeSize();
  const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  {
    // Kernels before 5.14 have no such advice: the pages then come on touch.
    Buffer probe(size);
    if (::madvise(probe.data(), page, MADV_POPULATE_WRITE) != 0 && errno == EINVAL) {
      GTEST_SKIP() << "the kernel sets up no pages on advice";
    }
  }
  Buffer on_touch(size);
  EXPECT_EQ(ResidentPages(on_touch.data(), size), 0u);
  Buffer at_once(size, Buffer::kAtOnce);
  EXPECT_EQ(ResidentPages(at_once.data(), size), size / page);

  // Commit sets up at least the whole small pages of its range, and nothing of
  // a huge page apart from it (where huge pages are given, the whole huge
  // page of the range comes at once).
  Buffer part(2 * size);
  part.Commit(size + 3 * page + 1, page);
  EXPECT_EQ(ResidentPages(part.data(), size), 0u);
  EXPECT_EQ(ResidentPages(part.data() + size + 3 * page, 2 * page), 2u);
  part.Commit(2 * size - page, 10 * page);  // cut at the end
  EXPECT_EQ(ResidentPages(part.data() + 2 * size - page, page), 1u);

  // A small piece comes from the heap, where Commit does nothing.
  Buffer small(64);
  small.Commit(0, 64);
  small.data()[63] = 'x';
  EXPECT_EQ(small.data()[63], 'x');
}

TEST(JsonTextTest, EscapesControlsQuotesAndBadUtf8) {
  struct Case {
    std::string text;
    std::string json;
  };
  const Case cases[] = {
      {"", "\"\""},
      {"plain ~\x7F", "\"plain ~\x7F\""},
      {"a\"b\\c/", "\"a\\\"b\\\\c/\""},
      {"\n\r\t\b\f", "\"\\n\\r\\t\\b\\f\""},
      {std::string("\x00\x01\x1F", 3), "\"\\u0000\\u0001\\u001f\""},
      {"Да \xF0\x9F\x98\x80!", "\"Да \xF0\x9F\x98\x80!\""},
      {"x\xC4\xE0y", "\"x\\ufffd\\ufffdy\""},
      {"\xD0", "\"\\ufffd\""},
      {"\xC0\xAF", "\"\\ufffd\\ufffd\""},
      {"\xED\xA0\x80z", "\"\\ufffd\\ufffd\\ufffdz\""},
  };
  for (const Case& c : cases) {
    std::string out = "[";
    AppendJsonText(out, c.text);
    EXPECT_EQ(out, "[" + c.json) << c.json;
  }
  // Plain bytes are looked at sixteen or eight at a time: a byte to escape is
  // found at any place of a step, after plain bytes that are its neighbours
  // in value (! and # beside the quote, [ and ] beside the backslash, space
  // and DEL).
  const std::string plain = "!#[] \x7F~!#[] \x7F~!#[] \x7F~!#[] \x7F~";
  EXPECT_EQ(
      [&] {
        std::string out;
        AppendJsonText(out, plain);
        return out;
      }(),
      "\"" + plain + "\"");
  const Case stops[] = {{"\"", "\\\""},      {"\\", "\\\\"},      {"\n", "\\n"},
                        {"\x1F", "\\u001f"}, {"\x80", "\\ufffd"}, {"Д", "Д"}};
  for (const Case& stop : stops) {
    for (size_t at = 0; at < 33; ++at) {
      const std::string text = plain.substr(0, at) + stop.text + plain;
      std::string out;
      AppendJsonText(out, text);
      EXPECT_EQ(out, "\"" + plain.substr(0, at) + stop.json + plain + "\"") << at;
      // The last bytes of a text, fewer than eight, are looked at as one word
      // too: the byte to escape as the text's last, plain bytes after it, or
      // none (the text's end is no byte to escape).
      for (size_t after = 0; after < 3; ++after) {
        const std::string before = plain.substr(0, at);
        const std::string tail = plain.substr(0, after);
        std::string short_out;
        AppendJsonText(short_out, before + stop.text + tail);
        EXPECT_EQ(short_out, "\"" + before + stop.json + tail + "\"") << at << " " << after;
      }
      std::string plain_out;
      AppendJsonText(plain_out, plain.substr(0, at));
      EXPECT_EQ(plain_out, "\"" + plain.substr(0, at) + "\"") << at;
    }
  }
}

// Numbers are written in decimal, the widest ones whole.
TEST(JsonTextTest, NumbersInDecimal) {
  std::string out;
  {
    JsonWriter json([&out](std::string_view piece) { out += piece; });
    json.BeginArray();
    for (const uint64_t n :
         {uint64_t{0}, uint64_t{9}, uint64_t{10}, uint64_t{4294967296}, uint64_t{UINT64_MAX}}) {
      json.Number(n);
    }
    json.Signed(-1);
    json.Signed(INT64_MIN);
    json.Signed(INT64_MAX);
    json.EndArray();
  }
  EXPECT_EQ(out,
            "[0,9,10,4294967296,18446744073709551615,-1,-9223372036854775808,"
            "9223372036854775807]");
  std::string appended = "x";
  AppendJsonNumber(appended, UINT64_MAX);
  AppendJsonNumber(appended, 0);
  EXPECT_EQ(appended, "x184467440737095516150");
}

// A name that is not valid UTF-8 keeps "file" as before and adds "file_hex",
// its bytes, right after it; a valid one (Cyrillic, an emoji) adds nothing.
TEST(JsonTextTest, FileKeysGiveTheBytesOfANameThatIsNotUtf8) {
  struct Case {
    std::string name;
    std::string json;
  };
  const Case cases[] = {
      {"prog.exe", R"({"file":"prog.exe","x":1})"},
      {"", R"({"file":"","x":1})"},
      {"Файл \xF0\x9F\x98\x80.dll", "{\"file\":\"Файл \xF0\x9F\x98\x80.dll\",\"x\":1}"},
      {"\xD4\xE0\xE9\xEB.exe",  // "Файл" in Windows-1251
       R"({"file":"\ufffd\ufffd\ufffd\ufffd.exe","file_hex":"d4e0e9eb2e657865","x":1})"},
      {"a\xC0\xAF", R"({"file":"a\ufffd\ufffd","file_hex":"61c0af","x":1})"},
      {"\xED\xA0\x80", R"({"file":"\ufffd\ufffd\ufffd","file_hex":"eda080","x":1})"},
      {"cut\xD0", R"({"file":"cut\ufffd","file_hex":"637574d0","x":1})"},
  };
  for (const Case& c : cases) {
    std::string out;
    {
      JsonWriter json([&out](std::string_view piece) { out += piece; });
      json.BeginObject();
      WriteFileKeys(json, c.name);
      json.Member("x", 1);
      json.EndObject();
    }
    EXPECT_EQ(out, c.json);
    EXPECT_EQ(IsValidUtf8(c.name), c.json.find("file_hex") == std::string::npos);
  }
}

}  // namespace
}  // namespace tarvil::testing

namespace tarvil {
namespace {

TEST(FormatTest, FillsNumberedPlacesAndLeavesTheRestAsWritten) {
  struct Case {
    const char* pattern;
    std::string out;
  };
  for (const Case& c : {
           Case{"{0}-{1}, раскрутка {2}", "a-b, раскрутка c"},
           Case{"{1} до {0}", "b до a"},  // a translation may move the places
           Case{"{0:x8}", "a"},           // the form is the caller's to read
           Case{"{{0}} и {0}", "{0}} и a"},
           Case{"{5}", ""},  // past the values: empty
           Case{"{", "{"},
           Case{"{x}", "{x}"},
           Case{"{0", "{0"},
           Case{"{0:x", "{0:x"},
           Case{"", ""},
       }) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(Format(c.pattern, {"a", "b", "c"}), c.out);
    // Split once and filled again, a pattern writes the same.
    const Pattern split(c.pattern);
    std::string twice;
    split.Append(twice, {"a", "b", "c"});
    split.Append(twice, {"a", "b", "c"});
    EXPECT_EQ(twice, c.out + c.out);
  }
}

const char* Pirate(const char* source) {
  return std::string_view(source) == "Ошибка" ? "Arr" : nullptr;
}

TEST(TrTest, TheCatalogueGivesWhatItTranslatesAndTheTextItselfElsewhere) {
  EXPECT_STREQ(Tr("Ошибка"), "Ошибка");
  SetCatalogue(Pirate);
  EXPECT_STREQ(Tr("Ошибка"), "Arr");
  EXPECT_STREQ(Tr("Исключения"), "Исключения");
  SetCatalogue(nullptr);
  EXPECT_STREQ(Tr("Ошибка"), "Ошибка");
}

TEST(TrTest, CountedWordsTakeTheFormTheLanguageCountsBy) {
  struct Case {
    unsigned long long n;
    CountForm russian;
    CountForm english;
  };
  const auto english = [](unsigned long long n) {
    return n == 1 ? CountForm::kOne : CountForm::kMany;
  };
  for (const Case& c :
       {Case{0, CountForm::kMany, CountForm::kMany}, Case{1, CountForm::kOne, CountForm::kOne},
        Case{2, CountForm::kFew, CountForm::kMany}, Case{5, CountForm::kMany, CountForm::kMany},
        Case{11, CountForm::kMany, CountForm::kMany}, Case{14, CountForm::kMany, CountForm::kMany},
        Case{21, CountForm::kOne, CountForm::kMany}, Case{22, CountForm::kFew, CountForm::kMany},
        Case{111, CountForm::kMany, CountForm::kMany}}) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(CountFormOf(c.n), c.russian);
    SetCatalogue(Pirate, english);
    EXPECT_EQ(CountFormOf(c.n), c.english);
    SetCatalogue(nullptr);
  }
}

}  // namespace
}  // namespace tarvil
