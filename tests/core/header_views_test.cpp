// The DOS, PE and section header views through the main window model.
#include <gtest/gtest.h>

#include "memory_files.h"
#include "pe_builder.h"
#include "reference.h"
#include "table_rows.h"
#include "text/hex.h"
#include "text/rows.h"
#include "window.h"

namespace tarvil::testing {
namespace {

// Assembles a little-endian dword from four bytes. Each byte is widened to uint32_t before the
// shift, so a top byte of 80h or more does not shift into the sign bit of an int. There is no
// bounds check, so the caller must keep at + 3 inside b.
uint32_t Read32(const Bytes& b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
         uint32_t{b[at + 3]} << 24;
}
// Returns uint32_t rather than uint16_t, so the result goes to Hex in the same type as one from
// Read32.
uint32_t Read16(const Bytes& b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8;
}

// --- DOS header ---

// A DOS header whose every word tells its own offset, with e_maxalloc FFFFh,
// e_ovno 0 and e_lfanew 80000000h.
Bytes DistinctDosHeader() {
  Bytes b(64);
  b[0] = 'M';
  b[1] = 'Z';
  // The word at 02h becomes 1002h, the one at 24h becomes 1024h. The reserved words are filled
  // too, so a view that read one of them by mistake would show a wrong value instead of a harmless
  // zero. The loop stops before 3Ch, where the dword e_lfanew begins.
  for (size_t at = 2; at < 0x3C; at += 2) Put16(b, at, static_cast<uint16_t>(0x1000 + at));
  // These three writes replace the pattern with edge values: the largest word, a zero that must
  // show as a single "0", and a dword with its top bit set that must show as unsigned.
  Put16(b, 0x0C, 0xFFFF);
  Put16(b, 0x1A, 0);
  Put32(b, 0x3C, 0x80000000);
  return b;
}

// The cells are the offset in the file, the offset within the header, the name and the value in
// hex. The first two agree because the DOS header starts at file offset 0. The offsets jump from
// 1Ah to 24h and from 26h to 3Ch, past the reserved words.
const Rows kDistinctDosRows = {
    FieldRow("00h", "00h", "Magic", "MZ"),
    FieldRow("02h", "02h", "LastByteCount", "1002"),
    FieldRow("04h", "04h", "PageCount", "1004"),
    FieldRow("06h", "06h", "RelocCount", "1006"),
    FieldRow("08h", "08h", "HeaderSize", "1008"),
    FieldRow("0Ah", "0Ah", "MinAlloc", "100A"),
    FieldRow("0Ch", "0Ch", "MaxAlloc", "FFFF"),
    FieldRow("0Eh", "0Eh", "InitSS", "100E"),
    FieldRow("10h", "10h", "InitSP", "1010"),
    FieldRow("12h", "12h", "CheckSum", "1012"),
    FieldRow("14h", "14h", "InitIP", "1014"),
    FieldRow("16h", "16h", "InitCS", "1016"),
    FieldRow("18h", "18h", "RelocAddr", "1018"),
    FieldRow("1Ah", "1Ah", "OverlayCount", "0"),
    FieldRow("24h", "24h", "OEMIdentifier", "1024"),
    FieldRow("26h", "26h", "OEMInfo", "1026"),
    FieldRow("3Ch", "3Ch", "PEHeaderAddr", "80000000"),
};

TEST(DosHeaderViewTest, SeventeenRowsSkippingTheReservedWords) {
  Window w;
  Bytes file = DistinctDosHeader();
  // The extra bytes put the end of the file well past the header, so the position check below
  // proves that exactly 64 bytes were read, not the whole file.
  file.resize(200, 0x77);
  w.Open("a.exe", file);
  w.model.ShowDosHeader();
  EXPECT_EQ(w.model.DataTable(), kDistinctDosRows);
  // The size is in hex, 40h for 64 bytes, and the trailing space is part of the expected text.
  EXPECT_EQ(w.model.SizeLabel(), "Размер = 40 ");
  EXPECT_EQ(w.Position(), 0x40);
  EXPECT_TRUE(std::equal(file.begin(), file.begin() + 64, w.model.records().dos_header.begin()));
}

TEST(DosHeaderViewTest, ABuiltFileShowsItsHeader) {
  Window w;
  w.Open("a.exe", BuildPe(PeLayout{}));
  w.model.ShowDosHeader();
  const Rows rows = ToRows(w.model.DataTable());
  ASSERT_EQ(rows.size(), 17u);
  EXPECT_EQ(rows[0], FieldRow("00h", "00h", "Magic", "MZ"));
  EXPECT_EQ(rows[1], FieldRow("02h", "02h", "LastByteCount", "90"));
  EXPECT_EQ(rows[5], FieldRow("0Ah", "0Ah", "MinAlloc", "0"));
  // Offset 80h for the PE header is what the later tests with built files count on: their captions
  // start at 80h, and their section table at 80h + F8h = 178h.
  EXPECT_EQ(rows[16], FieldRow("3Ch", "3Ch", "PEHeaderAddr", "80"));
}

TEST(DosHeaderViewTest, ShortFilesKeepWhatTheRecordHeldBefore) {
  // "MZ" and then the words 1, 2, 3 and 4 at 02h to 08h, which fill rows 0 to 4. The data ends
  // right before 0Ah, so row 5, MinAlloc, is the first one the file does not supply.
  const Bytes ten = {'M', 'Z', 1, 0, 2, 0, 3, 0, 4, 0};
  {
    // Right after start the record is zero.
    Window w;
    w.Open("ten.bin", ten);
    w.model.ShowDosHeader();
    const Rows rows = ToRows(w.model.DataTable());
    ASSERT_EQ(rows.size(), 17u);
    EXPECT_EQ(rows[0].sub[2], "MZ");
    EXPECT_EQ(rows[4].sub[2], "4");
    for (size_t i = 5; i < 17; ++i) EXPECT_EQ(rows[i].sub[2], "0") << i;
    // The label gives the size of the record, not the number of bytes that arrived. The short read
    // shows in the position alone, which is 10.
    EXPECT_EQ(w.model.SizeLabel(), "Размер = 40 ");
    EXPECT_EQ(w.Position(), 10);
  }
  {
    // After another file's DOS header, that file's bytes fill in from 0Ah on.
    Window w;
    w.Open("a.exe", DistinctDosHeader());
    w.model.ShowDosHeader();
    // Closing must leave the records as they are; the expected rows below depend on it.
    w.Close();
    w.Open("ten.bin", ten);
    w.model.ShowDosHeader();
    Rows expected = kDistinctDosRows;
    // Row i holds the word i, and for 1 to 4 decimal and hex digits are the same, so
    // std::to_string will do. The magic in row 0 is "MZ" in both files and needs no change.
    for (size_t i = 1; i < 5; ++i) expected[i].sub[2] = std::to_string(i);
    EXPECT_EQ(w.model.DataTable(), expected);
    EXPECT_EQ(w.Position(), 10);
    // An empty file shows the record unchanged.
    w.Close();
    // No byte arrives, so the record still mixes ten.bin's first 10 bytes with the rest of a.exe's
    // header.
    w.Open("empty.bin", {});
    w.model.ShowDosHeader();
    EXPECT_EQ(w.model.DataTable(), expected);
    EXPECT_EQ(w.model.SizeLabel(), "Размер = 40 ");
    EXPECT_EQ(w.Position(), 0);
  }
}

TEST(DosHeaderViewTest, MagicCellsStopAtANulAndShowCyrillicBytes) {
  // A leading NUL gives an empty cell even though 5Ah follows it. C0h and E0h are the Windows-1251
  // codes of the two Cyrillic letters, expected here as UTF-8. "ZM" shows that the bytes appear in
  // file order and that the view does not insist on "MZ".
  const std::vector<std::pair<Bytes, std::string>> cases = {
      {{0x00, 0x5A}, ""}, {{0x4D, 0x00}, "M"}, {{0xC0, 0xE0}, "Аа"}, {{0x5A, 0x4D}, "ZM"}};
  for (const auto& [magic, shown] : cases) {
    Window w;
    Bytes file(64);
    file[0] = magic[0];
    file[1] = magic[1];
    w.Open("a.exe", file);
    w.model.ShowDosHeader();
    EXPECT_EQ(RowAt(w.model.DataTable(), 0).sub[2], shown);
  }
}

// --- PE header ---

enum Width { kSeparator = 0, kTwoChars = -1, kDirectory = 8 };

// One expected row of the PE header view. The offset counts from the "PE" signature and is unused
// in separator rows. kTwoChars is negative so that it can't be confused with the plain width 2,
// which means a word shown in hex.
struct PeField {
  const char* name;
  int offset;
  int width;  // 1, 2, 4 bytes, or a Width
};

// The order is the display order, and separators count as rows, so tests that pick rows by index
// depend on it: index 7 is OptionalHeaderSize, index 50 ConfigDir. The dword at 4Ch has no row.
// The last row ends at D0h, so the final 28h bytes of the F8h-byte record, five more directories,
// are read but not shown.
const PeField kPeRows[] = {
    {"--Main--", 0, kSeparator},
    {"Magic", 0x00, kTwoChars},
    {"CPUType", 0x04, 2},
    {"SectionCount", 0x06, 2},
    {"DateTime", 0x08, 4},
    {"SymbolTableAddr", 0x0C, 4},
    {"SymbolTableSize", 0x10, 4},
    {"OptionalHeaderSize", 0x14, 2},
    {"Flags", 0x16, 2},
    {"--Optional--", 0, kSeparator},
    {"Magic", 0x18, 2},
    {"MajorLinkVer", 0x1A, 1},
    {"MinorLinkVer", 0x1B, 1},
    {"CodeSize", 0x1C, 4},
    {"InitDataSize", 0x20, 4},
    {"UnInitDataSize", 0x24, 4},
    {"EntryPointAddr", 0x28, 4},
    {"CodeBase", 0x2C, 4},
    {"DataBase", 0x30, 4},
    {"ImageBase", 0x34, 4},
    {"SectionAlign", 0x38, 4},
    {"FileAlign", 0x3C, 4},
    {"MajorOSVer", 0x40, 2},
    {"MinorOSVer", 0x42, 2},
    {"MajorImageVer", 0x44, 2},
    {"MinorImageVer", 0x46, 2},
    {"MajorSubSysVer", 0x48, 2},
    {"MinorSubSysVer", 0x4A, 2},
    {"ImageSize", 0x50, 4},
    {"HeaderSize", 0x54, 4},
    {"CheckSum", 0x58, 4},
    {"SubSystem", 0x5C, 2},
    {"DllFlags", 0x5E, 2},
    {"StackReserveSize", 0x60, 4},
    {"StackCommitSize", 0x64, 4},
    {"HeapReserveSize", 0x68, 4},
    {"HeapComitSize", 0x6C, 4},
    {"LoaderFlags", 0x70, 4},
    {"DataDirSize", 0x74, 4},
    {"--DataDir--", 0, kSeparator},
    {"ExportDir (Addr, Size)", 0x78, kDirectory},
    {"ImportDir (Addr, Size)", 0x80, kDirectory},
    {"ResourceDir (Addr, Size)", 0x88, kDirectory},
    {"ExceptionDir (Addr, Size)", 0x90, kDirectory},
    {"SecurityDir (Addr, Size)", 0x98, kDirectory},
    {"BaseRelocDir (Addr, Size)", 0xA0, kDirectory},
    {"DebugDir (Addr, Size)", 0xA8, kDirectory},
    {"CopyrightDir (Addr, Size)", 0xB0, kDirectory},
    {"CpuSpecDir (Addr, Size)", 0xB8, kDirectory},
    {"TLSDir (Addr, Size)", 0xC0, kDirectory},
    {"ConfigDir (Addr, Size)", 0xC8, kDirectory},
};

// The 51 rows expected for a PE header record held in pe, at file offset lfanew.
Rows ExpectedPeRows(const Bytes& pe, uint32_t lfanew) {
  Rows rows;
  for (const PeField& field : kPeRows) {
    if (field.width == kSeparator) {
      rows.push_back(FieldRow("---", "---", field.name, "---"));
      continue;
    }
    // The inner offset is padded to two digits, as in "04h", while the file offset built below is
    // not padded.
    const std::string within = Hex(field.offset, 2) + "h";
    std::string value;
    switch (field.width) {
      case kTwoChars:
        // The text ends at the first NUL, so 'P', 0 gives "P" and 0, 'E' gives an empty cell.
        value = CutAtNul(TwoCharText(pe.data()));
        break;
      case 1:
        value = Hex(pe[field.offset]);
        break;
      case 2:
        value = Hex(Read16(pe, field.offset));
        break;
      case 4:
        value = Hex(Read32(pe, field.offset));
        break;
      case kDirectory:
        // A directory is two adjacent dwords, address first and size 4 bytes later, shown in one
        // cell as in "3000, 28".
        value = Hex(Read32(pe, field.offset)) + ", " + Hex(Read32(pe, field.offset + 4));
        break;
    }
    // The sum wraps at 32 bits, as the view's captions are expected to: FFFFFFF0h + 14h gives
    // "4h".
    rows.push_back(FieldRow(Hex(uint32_t(lfanew + field.offset)) + "h", within, field.name, value));
  }
  return rows;
}

// A file with the PE header at lfanew holding the given 248 bytes.
Bytes FileWithPeHeader(uint32_t lfanew, const Bytes& pe, size_t size) {
  // The file grows if needed so that the whole header fits: 80h + F8h = 178h, so a requested 200h
  // stays 200h. An lfanew below 40h would let the copy below overwrite the e_lfanew field at 3Ch;
  // the callers here all pass 80h.
  Bytes file(std::max<size_t>(size, lfanew + pe.size()));
  file[0] = 'M';
  file[1] = 'Z';
  Put32(file, 0x3C, lfanew);
  std::copy(pe.begin(), pe.end(), file.begin() + lfanew);
  return file;
}

// Distinct bytes, beginning with "PE\0\0", and no NUL among the rest.
Bytes DistinctPeHeader() {
  // 248 bytes, or F8h, are the 4-byte signature, the 20-byte file header and the 224-byte PE32
  // optional header with its 16 directories.
  Bytes pe = Pattern(248, 7, 0x11);
  // Zeros are replaced so that a field left unread in a zeroed record can't match its expected
  // value by chance.
  for (auto& b : pe) b = b ? b : 0xAA;
  pe[0] = 'P';
  pe[1] = 'E';
  pe[2] = pe[3] = 0;
  return pe;
}

TEST(PeHeaderViewTest, FiftyOneRowsAtTheFixedOffsets) {
  ASSERT_EQ(std::size(kPeRows), 51u);
  Window w;
  const Bytes pe = DistinctPeHeader();
  w.Open("a.exe", FileWithPeHeader(0x80, pe, 0x400));
  // The DOS view comes first because it loads the record that holds e_lfanew, which says where the
  // PE header lies.
  w.model.ShowDosHeader();
  w.model.ShowPeHeader();
  EXPECT_EQ(w.model.DataTable(), ExpectedPeRows(pe, 0x80));
  EXPECT_EQ(w.model.SizeLabel(), "Размер = F8 ");
  // The read ends at 178h, right where the section table starts in this layout; the section header
  // view goes on from that position.
  EXPECT_EQ(w.Position(), 0x80 + 0xF8);
  EXPECT_TRUE(std::equal(pe.begin(), pe.end(), w.model.records().pe_header.begin()));
}

TEST(PeHeaderViewTest, ABuiltFileShowsItsHeader) {
  PeLayout layout;
  layout.time_date_stamp = 0x5F5E0FF0;
  // The values after the name are virtual size, virtual address, size in the file, offset in the
  // file and flags.
  layout.sections = {{".text", 0x100, 0x1000, 0x200, 0x400, 0x60000020}};
  layout.imports = {{"a.dll", {{1, "f"}}}};
  Window w;
  w.Open("a.exe", BuildPe(layout));
  w.model.ShowDosHeader();
  w.model.ShowPeHeader();
  const Rows rows = ToRows(w.model.DataTable());
  ASSERT_EQ(rows.size(), 51u);
  EXPECT_EQ(rows[0], FieldRow("---", "---", "--Main--", "---"));
  EXPECT_EQ(rows[1], FieldRow("80h", "00h", "Magic", "PE"));
  EXPECT_EQ(rows[2], FieldRow("84h", "04h", "CPUType", "14C"));
  // One section is listed above, yet two are expected: the import adds one of its own. That fits
  // the import directory at 3000h, past .text at 1000h, and the image size of 4000h.
  EXPECT_EQ(rows[3], FieldRow("86h", "06h", "SectionCount", "2"));
  EXPECT_EQ(rows[4], FieldRow("88h", "08h", "DateTime", "5F5E0FF0"));
  EXPECT_EQ(rows[7], FieldRow("94h", "14h", "OptionalHeaderSize", "E0"));
  EXPECT_EQ(rows[8], FieldRow("96h", "16h", "Flags", "102"));
  EXPECT_EQ(rows[10], FieldRow("98h", "18h", "Magic", "10B"));
  EXPECT_EQ(rows[19], FieldRow("B4h", "34h", "ImageBase", "400000"));
  EXPECT_EQ(rows[20], FieldRow("B8h", "38h", "SectionAlign", "1000"));
  EXPECT_EQ(rows[21], FieldRow("BCh", "3Ch", "FileAlign", "200"));
  EXPECT_EQ(rows[27], FieldRow("CAh", "4Ah", "MinorSubSysVer", "0"));
  EXPECT_EQ(rows[28], FieldRow("D0h", "50h", "ImageSize", "4000"));
  // 10h is 16 directories in hex, although the view has rows for the first 11.
  EXPECT_EQ(rows[38], FieldRow("F4h", "74h", "DataDirSize", "10"));
  // 28h is 40 bytes: two 20-byte import descriptors, one for a.dll and the zero one that ends the
  // list.
  EXPECT_EQ(rows[41], FieldRow("100h", "80h", "ImportDir (Addr, Size)", "3000, 28"));
  EXPECT_EQ(rows[50], FieldRow("148h", "C8h", "ConfigDir (Addr, Size)", "0, 0"));
}

// A second file read after a first one's PE header: what it does not hold
// stays from the first file's record, shown at the second file's offsets.
TEST(PeHeaderViewTest, ASecondFileShortOfTheRecordKeepsTheFirstFilesBytes) {
  struct Case {
    const char* label;
    Bytes second;      // the second file (e_lfanew set below)
    uint32_t lfanew;   // its e_lfanew
    size_t delivered;  // bytes of the record it holds
    int64_t position;  // the read position afterwards: the end of the second file
  };
  const Case cases[] = {
      {"offset past the end", Bytes(0x200, 0x33), 0x1000, 0, 0x1000},
      {"file ending inside the record", Bytes(0x90, 0x44), 0x80, 0x10, 0x90},
  };
  const Bytes pe = DistinctPeHeader();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Window w;
    w.Open("a.exe", FileWithPeHeader(0x80, pe, 0x200));
    w.model.ShowDosHeader();
    w.model.ShowPeHeader();
    w.Close();
    Bytes other = c.second;
    Put32(other, 0x3C, c.lfanew);
    w.Open("b.exe", other);
    w.model.ShowDosHeader();
    w.model.ShowPeHeader();
    Bytes mixed = pe;
    // The min keeps the source iterator within the file: for e_lfanew 1000h it becomes end(), from
    // which zero bytes are copied.
    std::copy_n(other.begin() + std::min<size_t>(c.lfanew, other.size()), c.delivered,
                mixed.begin());
    EXPECT_EQ(w.model.DataTable(), ExpectedPeRows(mixed, c.lfanew));
    EXPECT_EQ(w.Position(), c.position);
    // "Section Header" finds nothing there either.
    const auto sect = w.model.records().section_header;
    w.model.ShowNextSectionHeader();
    EXPECT_EQ(w.Position(), c.position);
    EXPECT_EQ(w.model.records().section_header, sect);
  }
}

TEST(PeHeaderViewTest, ANegativeOffsetReadsFromWhereTheDosHeaderLeftOff) {
  struct Case {
    uint32_t lfanew;
    std::vector<std::pair<size_t, std::string>> captions;  // row index, Физ
  };
  const std::vector<Case> cases = {
      {0x80000000, {{1, "80000000h"}, {2, "80000004h"}, {50, "800000C8h"}}},
      {0xFFFFFFF0, {{1, "FFFFFFF0h"}, {2, "FFFFFFF4h"}, {6, "0h"}, {7, "4h"}, {50, "B8h"}}},
  };
  for (const Case& c : cases) {
    Window w;
    Bytes file = Pattern(0x200, 3, 1);
    Put32(file, 0x3C, c.lfanew);
    w.Open("a.exe", file);
    w.model.ShowDosHeader();
    w.model.ShowPeHeader();
    // The record is expected to hold the 248 bytes right after the DOS header, 40h to 137h, which
    // fit in the 200h-byte file.
    const Bytes pe(file.begin() + 0x40, file.begin() + 0x40 + 248);
    EXPECT_EQ(w.model.DataTable(), ExpectedPeRows(pe, c.lfanew)) << Hex(c.lfanew);
    for (const auto& [index, caption] : c.captions) {
      EXPECT_EQ(RowAt(w.model.DataTable(), index).caption, caption);
    }
    EXPECT_EQ(w.Position(), 0x40 + 0xF8);
  }
}

TEST(PeHeaderViewTest, APe32PlusHeaderIsReadWithThePe32Layout) {
  PeLayout layout;
  layout.optional_magic = 0x20B;
  layout.size_of_optional_header = 0xF0;
  Bytes file = BuildPe(layout);
  // The 64-bit image base 140000000h lies where PE32 has BaseOfData and ImageBase.
  Put32(file, 0x80 + 0x30, 0x40000000);
  Put32(file, 0x80 + 0x34, 0x1);
  Window w;
  w.Open("a.exe", file);
  w.model.ShowDosHeader();
  w.model.ShowPeHeader();
  const Rows rows = ToRows(w.model.DataTable());
  EXPECT_EQ(rows.at(7).sub[2], "F0");
  EXPECT_EQ(rows.at(10).sub[2], "20B");
  EXPECT_EQ(rows.at(18), FieldRow("B0h", "30h", "DataBase", "40000000"));
  EXPECT_EQ(rows.at(19), FieldRow("B4h", "34h", "ImageBase", "1"));
  // The amount read stays F8h, even though the header states an optional header of F0h bytes
  // rather than E0h.
  EXPECT_EQ(w.Position(), 0x80 + 0xF8);
}

TEST(PeHeaderViewTest, TheSignatureIsShownNotChecked) {
  const std::vector<std::pair<Bytes, std::string>> cases = {
      {{'N', 'E'}, "NE"}, {{0, 'E'}, ""}, {{'P', 0}, "P"}};
  for (const auto& [signature, shown] : cases) {
    Bytes pe = DistinctPeHeader();
    pe[0] = signature[0];
    pe[1] = signature[1];
    Window w;
    w.Open("a.exe", FileWithPeHeader(0x80, pe, 0x200));
    w.model.ShowDosHeader();
    w.model.ShowPeHeader();
    // Row 1, since row 0 is the "--Main--" separator.
    EXPECT_EQ(RowAt(w.model.DataTable(), 1).sub[2], shown);
  }
}

// --- Section header ---

PeLayout ThreeSectionsLayout() {
  // The three names cover the cases of an 8-byte name field: full with no NUL at the end, cut by a
  // NUL in the middle, and starting with a NUL. The explicit lengths 5 and 4 keep the bytes after
  // the NUL, which a plain literal would lose, so the view has something to cut off.
  PeLayout layout;
  layout.sections = {
      {"ABCDEFGH", 0x11111111, 0x1000, 0x200, 0x400, 0xC0000040},
      {std::string("ab\0cd", 5), 0x20, 0x2000, 0x200, 0x600, 0x40000040},
      {std::string("\0xyz", 4), 0x30, 0x3000, 0, 0, 0x80000000},
  };
  return layout;
}

TEST(SectionHeaderViewTest, WalksTheSectionTableOneHeaderPerClick) {
  Window w;
  w.Open("a.exe", BuildPe(ThreeSectionsLayout()));
  w.model.ShowDosHeader();
  w.model.ShowPeHeader();
  w.model.ShowNextSectionHeader();
  // The captions start at 178h, the end of the PE header. They jump from 18Ch to 19Ch because the
  // fields at 18h to 23h of a section header have no rows.
  const Rows first = {
      FieldRow("178h", "00h", "SectName", "ABCDEFGH"),
      FieldRow("180h", "08h", "VirtualSize", "11111111"),
      FieldRow("184h", "0Ch", "VirtualAddr", "1000"),
      FieldRow("188h", "10h", "PhysicalSize", "200"),
      FieldRow("18Ch", "14h", "PhysicalAddr", "400"),
      FieldRow("19Ch", "24h", "SectFlags", "C0000040"),
  };
  EXPECT_EQ(w.model.DataTable(), first);
  EXPECT_EQ(w.model.SizeLabel(), "Размер = 28 ");
  EXPECT_EQ(w.Position(), 0x178 + 0x28);

  // Later headers: the values of the next header; where their Физ column
  // starts is left open, so only the other columns are compared.
  const std::vector<std::vector<std::string>> later = {
      {"ab", "20", "2000", "200", "600", "40000040"},
      {"", "30", "3000", "0", "0", "80000000"},
  };
  const char* names[] = {"SectName",     "VirtualSize",  "VirtualAddr",
                         "PhysicalSize", "PhysicalAddr", "SectFlags"};
  const char* within[] = {"00h", "08h", "0Ch", "10h", "14h", "24h"};
  for (size_t k = 0; k < later.size(); ++k) {
    w.model.ShowNextSectionHeader();
    const Rows rows = ToRows(w.model.DataTable());
    ASSERT_EQ(rows.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
      EXPECT_EQ(rows[i].sub[0], within[i]);
      EXPECT_EQ(rows[i].sub[1], names[i]);
      EXPECT_EQ(rows[i].sub[2], later[k][i]) << k << " " << i;
    }
    // Each click moves on by one 28h-byte header: the second ends at 1C8h, the third at 1F0h.
    EXPECT_EQ(w.Position(), 0x178 + 0x28 * (k + 2));
  }
  // "PE Header" again starts over at the first header.
  w.model.ShowPeHeader();
  w.model.ShowNextSectionHeader();
  EXPECT_EQ(w.model.DataTable(), first);
}

TEST(SectionHeaderViewTest, AtTheEndOfTheFileClicksShowTheSameRows) {
  PeLayout layout;
  // Both sections have no data in the file, so it ends right after the table, at 178h + 50h =
  // 1C8h. The assertion below guards this, because otherwise the third click would read something
  // else.
  layout.sections = {{"one", 1, 0x1000, 0, 0, 0x20}, {"two", 2, 0x2000, 0, 0, 0x40}};
  Bytes file = BuildPe(layout);
  ASSERT_EQ(file.size(), 0x178u + 2 * 40);
  file.resize(file.size() + 12, 0x5A);  // part of a third header
  Window w;
  w.Open("a.exe", file);
  w.model.ShowDosHeader();
  w.model.ShowPeHeader();
  w.model.ShowNextSectionHeader();
  w.model.ShowNextSectionHeader();
  EXPECT_EQ(RowAt(w.model.DataTable(), 0).sub[2], "two");
  const auto second = w.model.records().section_header;
  // The third click reads 12 bytes; the rest of the record is the second header's.
  w.model.ShowNextSectionHeader();
  EXPECT_EQ(w.Position(), static_cast<int64_t>(file.size()));
  auto expected = second;
  std::fill(expected.begin(), expected.begin() + 12, 0x5A);
  EXPECT_EQ(w.model.records().section_header, expected);
  // The 12 bytes cover the 8-byte name and the 4-byte VirtualSize, each 5Ah being 'Z'. VirtualAddr
  // at 0Ch is the first field left from the second header, hence 2000.
  EXPECT_EQ(RowAt(w.model.DataTable(), 0).sub[2], "ZZZZZZZZ");
  EXPECT_EQ(RowAt(w.model.DataTable(), 1).sub[2], "5A5A5A5A");
  EXPECT_EQ(RowAt(w.model.DataTable(), 2).sub[2], "2000");
  // Two clicks at the end show the same rows and keep the record.
  w.model.ShowNextSectionHeader();
  // The rows compared come from two clicks that both start at the end of the file; the click that
  // reached the end is not part of the comparison.
  const Rows at_end = ToRows(w.model.DataTable());
  w.model.ShowNextSectionHeader();
  EXPECT_EQ(w.model.DataTable(), at_end);
  EXPECT_EQ(w.model.records().section_header, expected);
  EXPECT_EQ(w.model.SizeLabel(), "Размер = 28 ");
}

}  // namespace
}  // namespace tarvil::testing
