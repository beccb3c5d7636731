// The import directory view: the section search, the descriptor and function
// rows, reads at the end of the file, refused seeks, and the listing limits.
#include <gtest/gtest.h>

#include "form/views.h"
#include "pe_builder.h"
#include "reference.h"
#include "table_rows.h"
#include "text/hex.h"
#include "window.h"

namespace tarvil::testing {
namespace {

// The five rows of descriptor n of a table at file offset t.
Rows DescriptorRows(int n, uint32_t t, const std::string& name_list, const std::string& lib,
                    const std::string& addr_list) {
  const uint32_t at = t + 20 * n;
  return {CaptionRow(std::to_string(n)), FieldRow(Hex(at) + "h", "00h", "FuncNameList", name_list),
          FieldRow(Hex(uint32_t(at + 0x0C)) + "h", "0Ch", "LibName", lib),
          FieldRow(Hex(uint32_t(at + 0x10)) + "h", "10h", "FuncAddrList", addr_list),
          CaptionRow("--func--")};
}

Rows Concat(std::initializer_list<Rows> parts) {
  Rows all;
  for (const Rows& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Two libraries imported by name: the builder lays the ".idata" section at RVA
// 3000h, file offset 600h (descriptors, lookup arrays, address tables, then
// hint/name entries from 64h on and the library names).
PeLayout TwoLibraries() {
  PeLayout layout;
  layout.sections = {{".text", 0x100, 0x1000, 0x200, 0x400, 0x60000020}};
  layout.imports = {{"KERNEL32.dll", {{0x10, "ExitProcess"}, {0x2A, "GetTickCount"}}},
                    {"msvcrt.dll", {{5, "printf"}}}};
  return layout;
}

const Rows kTwoLibraryRows = Concat({
    DescriptorRows(0, 0x600, "303C 63C", "KERNEL32.dll (308C)", "3048 648"),
    {FieldRow("664h", "3064", "  ExitProcess()", "10"),
     FieldRow("672h", "3072", "  GetTickCount()", "2A")},
    DescriptorRows(1, 0x600, "3054 654", "msvcrt.dll (3099)", "305C 65C"),
    {FieldRow("682h", "3082", "  printf()", "5")},
});

std::string SectionName(const Records& records) {
  return std::string(
      CutAtNul(std::string(records.section_header.begin(), records.section_header.begin() + 8)));
}

// Opens a file and runs "DOS Header", "PE Header" and "Import Dir Table".
void ShowImports(Window& w, const Bytes& file) {
  w.Open("a.exe", file);
  w.model.ShowDosHeader();
  w.model.ShowPeHeader();
  w.model.ShowImports();
}

TEST(ImportViewTest, ListsDescriptorsAndFunctionsOfABuiltFile) {
  Window w;
  w.Open("a.exe", BuildPe(TwoLibraries()));
  w.model.ShowDosHeader();
  w.model.ShowPeHeader();
  const std::string label = w.model.SizeLabel();
  w.model.ShowDumpPage();
  w.model.ShowImports();
  EXPECT_EQ(w.model.DataTable(), kTwoLibraryRows);
  EXPECT_TRUE(w.ui.messages.empty());
  EXPECT_FALSE(w.model.HexTableVisible());
  EXPECT_EQ(w.model.SizeLabel(), label);
  // Behind the terminating descriptor: T + 20 * (2 + 1).
  EXPECT_EQ(w.Position(), 0x600 + 60);
  EXPECT_EQ(SectionName(w.model.records()), ".idata");
  EXPECT_EQ(w.model.records().import_descriptor, Records{}.import_descriptor);
  // Each click lists the same again, even after "DOS Header".
  w.model.ShowDosHeader();
  w.model.ShowImports();
  EXPECT_EQ(w.model.DataTable(), kTwoLibraryRows);
}

TEST(ImportViewTest, TheSecondDescriptorsRowsLieTwentyBytesOnFromTheFirst) {
  Window w;
  ShowImports(w, BuildPe(TwoLibraries()));
  const Rows rows = ToRows(w.model.DataTable());
  ASSERT_GE(rows.size(), 12u);
  EXPECT_EQ(rows[7].caption, "1");
  EXPECT_EQ(rows[8].caption, "614h");
  EXPECT_EQ(rows[9].caption, "620h");
  EXPECT_EQ(rows[10].caption, "624h");
  EXPECT_EQ(rows[11].caption, "--func--");
}

TEST(ImportViewTest, HintsAreUnsignedAndIndexesDecimal) {
  PeLayout layout;
  for (int i = 0; i < 11; ++i) layout.imports.push_back({"l" + std::to_string(i), {{0xFFFF, "f"}}});
  Window w;
  ShowImports(w, BuildPe(layout));
  const Rows rows = ToRows(w.model.DataTable());
  ASSERT_EQ(rows.size(), 11u * 6);
  EXPECT_EQ(rows[5].sub[2], "FFFF");
  EXPECT_EQ(rows[60], CaptionRow("10"));
  // T = 600h, descriptor 10 at 600h + 200 = 6C8h.
  EXPECT_EQ(rows[61].caption, "6C8h");
  EXPECT_EQ(rows[62].sub[2].substr(0, 4), "l10 ");
}

// --- Section search ---

// Builds the two-library file with extra sections placed before ".idata".
Bytes WithSectionsBefore(std::vector<SectionLayout> sections) {
  PeLayout layout = TwoLibraries();
  layout.sections = std::move(sections);
  return BuildPe(layout);
}

struct SearchCase {
  const char* label;
  std::vector<SectionLayout> before;
  const char* found;
};

class SectionSearch : public ::testing::TestWithParam<SearchCase> {};

TEST_P(SectionSearch, TheFirstSectionWhoseRawExtentHoldsTheRvaWins) {
  Window w;
  ShowImports(w, WithSectionsBefore(GetParam().before));
  EXPECT_EQ(SectionName(w.model.records()), GetParam().found);
  // Every section here maps RVAs to the same file offsets as ".idata".
  EXPECT_EQ(w.model.DataTable(), kTwoLibraryRows);
  EXPECT_TRUE(w.ui.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SectionSearch,
    ::testing::Values(
        // 3000h = VirtualAddress + SizeOfRawData: the upper bound is included.
        SearchCase{"upper_bound_included", {{"edge", 0x200, 0x2E00, 0x200, 0x400, 0}}, "edge"},
        // Inside VirtualSize but beyond SizeOfRawData: no match.
        SearchCase{"virtual_size_ignored", {{"short", 0x1000, 0x2E00, 0x1FF, 0x401, 0}}, ".idata"},
        SearchCase{"lower_bound_included", {{"same", 0x200, 0x3000, 0x200, 0x600, 0}}, "same"},
        SearchCase{"above_the_rva", {{"above", 0x200, 0x3001, 0x200, 0x601, 0}}, ".idata"},
        SearchCase{
            "first_of_two",
            {{"first", 0x10, 0x2F00, 0x100, 0x500, 0}, {"second", 0x10, 0x3000, 0x10, 0x600, 0}},
            "first"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ImportViewTest, NotFoundShowsTheMessageAndKeepsTheRows) {
  struct Case {
    const char* label;
    int number_of_sections;
    uint32_t import_rva;
    int64_t position;       // afterwards
    const char* sect_name;  // SectHeader afterwards
  };
  const Case cases[] = {
      // With no sections the message comes before any header is read.
      {"no_sections", 0, 0x3000, 0x178, "before"},
      // Import RVA 0 and no section at address 0: both headers are read.
      {"rva_zero", 2, 0, 0x178 + 80, "second"},
      // Beyond the raw extent of every section.
      {"past_every_section", 2, 0x2201, 0x178 + 80, "second"},
      // A hostile count: 48 whole headers to the end of the file, then a short
      // read of 8 bytes (the name "tail"), then reads that deliver nothing.
      {"count_past_the_end", 0xFFFF, 0x2201, 0x900, "tail"},
  };
  for (const Case& c : cases) {
    PeLayout layout;
    layout.sections = {{"first", 0x100, 0x1000, 0x200, 0x400, 0},
                       {"second", 0x100, 0x2000, 0x200, 0x600, 0}};
    layout.number_of_sections = c.number_of_sections;
    Bytes file = BuildPe(layout);
    Put32(file, 0x80 + 0x80, c.import_rva);
    // Bytes that a stray "Section Header" click reads into SectHeader first.
    file.resize(0x900);
    std::copy_n("before\0\0", 8, file.begin() + 0x800);
    std::copy_n("tail\0\0\0\0", 8, file.begin() + 0x8F8);

    Window w;
    w.Open("a.exe", file);
    w.model.ShowDosHeader();
    w.model.ShowPeHeader();
    w.File().Seek(0x800);
    w.model.ShowNextSectionHeader();
    ASSERT_EQ(SectionName(w.model.records()), "before");
    w.model.ShowDosHeader();  // 17 rows on screen
    const Rows rows = ToRows(w.model.DataTable());
    w.model.ShowDumpPage();  // the dump table on screen
    w.model.ShowImports();
    EXPECT_EQ(w.ui.messages, std::vector<std::string>{kImportNotFound}) << c.label;
    EXPECT_EQ(w.model.DataTable(), rows) << c.label;
    EXPECT_FALSE(w.model.HexTableVisible()) << c.label;
    EXPECT_EQ(w.Position(), c.position) << c.label;
    EXPECT_EQ(SectionName(w.model.records()), c.sect_name) << c.label;
    EXPECT_EQ(w.model.SizeLabel(), "Размер = 40 ") << c.label;
  }
}

// --- Hand-made import sections ---

// A PE file with one section "imp" at RVA va, file offset ptr, raw size size,
// holding the import directory at import_rva. The caller writes the contents.
struct Image {
  Bytes file;
  uint32_t va, ptr;

  Image(uint32_t va_, uint32_t ptr_, uint32_t size, uint32_t import_rva) : va(va_), ptr(ptr_) {
    PeLayout layout;
    layout.sections = {{"imp", size, va, size, ptr, 0xC0000040}};
    file = BuildPe(layout);
    Put32(file, 0x80 + 0x80, import_rva);
    Put32(file, 0x80 + 0x84, 40);
  }
  explicit Image(Bytes bytes) : file(std::move(bytes)), va(0), ptr(0) {}
  void Descriptor(uint32_t at, uint32_t oft, uint32_t name, uint32_t ft) {
    Put32(file, at, oft);
    Put32(file, at + 12, name);
    Put32(file, at + 16, ft);
  }
  void Text(uint32_t at, const std::string& text, bool nul = true) {
    if (file.size() < at + text.size() + 1) file.resize(at + text.size() + (nul ? 1 : 0));
    std::copy(text.begin(), text.end(), file.begin() + at);
    if (nul) file[at + text.size()] = 0;
  }
  void HintName(uint32_t at, uint16_t hint, const std::string& name) {
    Put16(file, at, hint);
    Text(at + 2, name);
  }
};

TEST(ImportViewTest, AFirstDescriptorWithoutLookupArrayEndsTheTableAtOnce) {
  Image image(0x3000, 0x600, 0x200, 0x3000);
  image.Descriptor(0x600, 0, 0x3100, 0x3180);
  image.Text(0x700, "lib");
  Window w;
  w.Open("a.exe", image.file);
  w.model.ShowDosHeader();
  w.model.ShowPeHeader();
  w.model.ShowImports();
  EXPECT_TRUE(w.model.DataTable().empty());
  EXPECT_TRUE(w.ui.messages.empty());
  EXPECT_EQ(w.Position(), 0x600 + 20);
}

TEST(ImportViewTest, ALookupArrayStartingWithZeroGivesNoFunctionRows) {
  Image image(0x3000, 0x600, 0x200, 0x3000);
  image.Descriptor(0x600, 0x3080, 0x3100, 0x3090);
  image.Text(0x700, "lib");  // the lookup array at 680h holds 0
  Window w;
  ShowImports(w, image.file);
  EXPECT_EQ(w.model.DataTable(), DescriptorRows(0, 0x600, "3080 680", "lib (3100)", "3090 690"));
}

TEST(ImportViewTest, NamesAreConvertedThroughTheImportSectionEvenInAnotherSection) {
  PeLayout layout;
  layout.sections = {{".text", 0x200, 0x4000, 0x200, 0x400, 0x60000020},
                     {"imp", 0x200, 0x3000, 0x200, 0x600, 0xC0000040}};
  Bytes file = BuildPe(layout);
  file.resize(0x1800);
  Put32(file, 0x80 + 0x80, 0x3000);
  Image image(file);
  // The name's RVA lies in ".text", whose own mapping would give 410h.
  image.Descriptor(0x600, 0x3080, 0x4010, 0);
  image.Text(0x410, "viaText");
  image.Text(0x4010 - 0x3000 + 0x600, "viaImp");
  Window w;
  ShowImports(w, image.file);
  ASSERT_GE(w.model.DataTable().size(), 3u);
  EXPECT_EQ(RowAt(w.model.DataTable(), 2).sub[2], "viaImp (4010)");
}

TEST(ImportViewTest, NamesRunningToTheEndOfTheFileEndThereAndTheListingGoesOn) {
  // RVAs equal file offsets; the file ends at 800h.
  Image image(0x600, 0x600, 0x200, 0x600);
  image.Descriptor(0x600, 0x680, 0x7FA, 0);  // library name: the last 6 bytes
  image.Descriptor(0x614, 0x690, 0x700, 0);
  Put32(image.file, 0x680, 0x740);
  Put32(image.file, 0x684, 0x7F8);  // hint at 7F8h, then the same 6 bytes
  Put32(image.file, 0x690, 0x740);
  image.HintName(0x740, 1, "f");
  image.Text(0x700, "lib");
  Put16(image.file, 0x7F8, 0x0202);
  image.Text(0x7FA, "abcdef", false);
  ASSERT_EQ(image.file.size(), 0x800u);
  Window w;
  ShowImports(w, image.file);
  EXPECT_EQ(
      w.model.DataTable(),
      Concat({DescriptorRows(0, 0x600, "680 680", "abcdef (7FA)", "0 0"),
              {FieldRow("740h", "740", "  f()", "1"), FieldRow("7F8h", "7F8", "  abcdef()", "202")},
              DescriptorRows(1, 0x600, "690 690", "lib (700)", "0 0"),
              {FieldRow("740h", "740", "  f()", "1")}}));
  EXPECT_TRUE(w.ui.messages.empty());
  EXPECT_EQ(w.Position(), 0x600 + 60);
}

TEST(ImportViewTest, ALookupArrayRunningToTheEndOfTheFileEndsThere) {
  Image image(0x600, 0x600, 0x200, 0x600);
  image.Descriptor(0x600, 0x7F8, 0x700, 0);  // entries at 7F8h and 7FCh, then the end
  image.Descriptor(0x614, 0x680, 0x700, 0);
  image.Text(0x700, "lib");
  image.HintName(0x740, 1, "f");
  image.HintName(0x750, 2, "g");
  Put32(image.file, 0x680, 0x750);
  Put32(image.file, 0x7F8, 0x740);
  Put32(image.file, 0x7FC, 0x750);
  ASSERT_EQ(image.file.size(), 0x800u);
  Window w;
  ShowImports(w, image.file);
  EXPECT_EQ(w.model.DataTable(),
            Concat({DescriptorRows(0, 0x600, "7F8 7F8", "lib (700)", "0 0"),
                    {FieldRow("740h", "740", "  f()", "1"), FieldRow("750h", "750", "  g()", "2")},
                    DescriptorRows(1, 0x600, "680 680", "lib (700)", "0 0"),
                    {FieldRow("750h", "750", "  g()", "2")}}));
  EXPECT_TRUE(w.ui.messages.empty());
}

TEST(ImportViewTest, ADescriptorTableRunningToTheEndOfTheFileEndsThere) {
  // One descriptor in the file's last 20 bytes, no terminator.
  Image image(0x600, 0x600, 0x200, 0x7EC);
  image.Descriptor(0x7EC, 0x680, 0x700, 0x680);
  image.Text(0x700, "lib");
  Put32(image.file, 0x680, 0x740);
  image.HintName(0x740, 1, "f");
  ASSERT_EQ(image.file.size(), 0x800u);
  Window w;
  ShowImports(w, image.file);
  EXPECT_EQ(w.model.DataTable(),
            Concat({DescriptorRows(0, 0x7EC, "680 680", "lib (700)", "680 680"),
                    {FieldRow("740h", "740", "  f()", "1")}}));
  EXPECT_TRUE(w.ui.messages.empty());
  EXPECT_EQ(w.Position(), 0x800);
}

TEST(ImportViewTest, ALookupArrayPastTheEndHasNoEntries) {
  Image image(0x3000, 0x600, 0x200, 0x3000);
  image.Descriptor(0x600, 0x9000, 0x3100, 0x9000);
  image.Descriptor(0x614, 0x3080, 0x3100, 0);
  image.Text(0x700, "lib");
  Put32(image.file, 0x680, 0x3140);
  image.HintName(0x740, 0x22, "g");
  Window w;
  ShowImports(w, image.file);
  EXPECT_EQ(w.model.DataTable(),
            Concat({DescriptorRows(0, 0x600, "9000 6600", "lib (3100)", "9000 6600"),
                    DescriptorRows(1, 0x600, "3080 680", "lib (3100)", "0 FFFFD600"),
                    {FieldRow("740h", "3140", "  g()", "22")}}));
}

TEST(ImportViewTest, AnOrdinalEntryPastTheEndShowsAnEmptyName) {
  Image image(0x3000, 0x600, 0x200, 0x3000);
  image.Descriptor(0x600, 0x3080, 0x3100, 0);
  image.Text(0x700, "lib");
  Put32(image.file, 0x680, 0x3140);
  Put32(image.file, 0x684, 0x80000010);
  Put32(image.file, 0x688, 0x3150);
  image.HintName(0x740, 7, "a");
  image.HintName(0x750, 8, "b");
  Window w;
  ShowImports(w, image.file);
  const Rows rows = ToRows(w.model.DataTable());
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_EQ(rows[5], FieldRow("740h", "3140", "  a()", "7"));
  // 80000010h - 3000h + 600h = 7FFFD610h lies past the end; the hint shown is left open.
  EXPECT_EQ(rows[6].caption, "7FFFD610h");
  EXPECT_EQ(rows[6].sub[0], "80000010");
  EXPECT_EQ(rows[6].sub[1], "  ()");
  EXPECT_EQ(rows[7], FieldRow("750h", "3150", "  b()", "8"));
}

// --- Refused seeks ---

TEST(ImportViewTest, ARefusedSeekToAHintNameReadsRightAfterTheLookupEntry) {
  // RVA and file offset agree, so entry 80000010h converts to a refused offset.
  Image image(0x600, 0x600, 0x200, 0x600);
  image.Descriptor(0x600, 0x680, 0x700, 0);
  image.Text(0x700, "lib");
  Put32(image.file, 0x680, 0x80000010);
  Put32(image.file, 0x684, 0x44434241);  // hint 4241h, then the name "CD"
  Put32(image.file, 0x688, 0);
  Window w;
  ShowImports(w, image.file);
  const Rows rows = ToRows(w.model.DataTable());
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[5], FieldRow("80000010h", "80000010", "  CD()", "4241"));
  // The second entry is still read from the array: 44434241h, past the end.
  EXPECT_EQ(rows[6].caption, "44434241h");
  EXPECT_EQ(rows[6].sub[0], "44434241");
  EXPECT_EQ(rows[6].sub[1], "  ()");
}

TEST(ImportViewTest, ARefusedSeekToTheLookupArrayReadsKEntriesFromTheLastRead) {
  Image image(0x600, 0x600, 0x200, 0x600);
  image.Descriptor(0x600, 0x80000100, 0x700, 0x7C0);
  image.Text(0x700, "L");
  // Entry 1: the 4 bytes after the library name.
  Put32(image.file, 0x702, 0x710);
  image.HintName(0x710, 7, "f1");  // the position is then 715h
  // Entry 2: the second 4 bytes after that name.
  Put32(image.file, 0x715, 0xEEEEEEEE);
  Put32(image.file, 0x719, 0x730);
  image.HintName(0x730, 9, "f2");  // the position is then 735h
  // Entry 3: the third 4 bytes after that name, 0, ends the array.
  Put32(image.file, 0x735, 0xEEEEEEEE);
  Put32(image.file, 0x739, 0xEEEEEEEE);
  Put32(image.file, 0x73D, 0);
  Window w;
  ShowImports(w, image.file);
  EXPECT_EQ(
      w.model.DataTable(),
      Concat({DescriptorRows(0, 0x600, "80000100 80000100", "L (700)", "7C0 7C0"),
              {FieldRow("710h", "710", "  f1()", "7"), FieldRow("730h", "730", "  f2()", "9")}}));
  EXPECT_EQ(w.Position(), 0x600 + 40);
}

TEST(ImportViewTest, ARefusedSeekToALibraryNameReadsTheNextDescriptorsBytes) {
  Image image(0x600, 0x600, 0x200, 0x600);
  image.Descriptor(0x600, 0x720, 0x80000000, 0);
  // Descriptor 1 begins with 41h 42h 00h 00h: "AB" as descriptor 0's library name.
  image.Descriptor(0x614, 0x4241, 0x700, 0);
  image.Text(0x700, "lib1");
  Put32(image.file, 0x720, 0x740);
  image.HintName(0x740, 3, "g");
  Window w;
  ShowImports(w, image.file);
  EXPECT_EQ(w.model.DataTable(),
            Concat({DescriptorRows(0, 0x600, "720 720", "AB (80000000)", "0 0"),
                    {FieldRow("740h", "740", "  g()", "3")},
                    DescriptorRows(1, 0x600, "4241 4241", "lib1 (700)", "0 0")}));
  EXPECT_EQ(w.Position(), 0x600 + 60);
}

TEST(ImportViewTest, ARefusedSeekToTheTableReadsAfterTheFoundSectionHeader) {
  // T = 3000h - 3000h + 90000000h is refused; the descriptors are read from
  // the bytes after the section header, here zeros: an empty listing.
  Image image(0x3000, 0x600, 0x200, 0x3000);
  Put32(image.file, 0x178 + 0x14, 0x90000000);  // PointerToRawData
  Window w;
  w.Open("a.exe", image.file);
  w.model.ShowDosHeader();
  ASSERT_FALSE(w.model.DataTable().empty());
  w.model.ShowPeHeader();
  w.model.ShowImports();
  EXPECT_TRUE(w.model.DataTable().empty());
  EXPECT_TRUE(w.ui.messages.empty());
  EXPECT_EQ(w.Position(), 0x178 + 40 + 20);
}

// --- Limits of one listing ---

struct LimitCase {
  const char* label;
  ImportLimits limits;
  size_t rows;     // how many of kTwoLibraryRows are shown
  bool truncated;  // whether the message comes
};

class ImportLimitsTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(ImportLimitsTest, TheListingStopsBeforeTheRowThatWouldPassALimit) {
  const LimitCase& c = GetParam();
  Window w;
  w.model.import_limits = c.limits;
  ShowImports(w, BuildPe(TwoLibraries()));
  const Rows expected(kTwoLibraryRows.begin(), kTwoLibraryRows.begin() + c.rows);
  EXPECT_EQ(w.model.DataTable(), expected);
  if (c.truncated) {
    EXPECT_EQ(w.ui.messages, std::vector<std::string>{kImportTruncated});
  } else {
    EXPECT_TRUE(w.ui.messages.empty());
  }
}

ImportLimits Rows_(int64_t n) {
  return ImportLimits{n, 4096, 64 << 20};
}
ImportLimits Names(int64_t total) {
  return ImportLimits{1'000'000, 4096, total};
}

// Names read in order: KERNEL32.dll (12 bytes) before row 2, ExitProcess (11)
// before row 5, GetTickCount (12) before row 6, msvcrt.dll (10) before row 9,
// printf (6) before row 12: running totals 12, 23, 35, 45, 51.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImportLimitsTest,
    ::testing::Values(
        LimitCase{"rows_0", Rows_(0), 0, true}, LimitCase{"rows_1", Rows_(1), 1, true},
        LimitCase{"rows_12", Rows_(12), 12, true},
        LimitCase{"rows_13_exactly_enough", Rows_(13), 13, false},
        LimitCase{"rows_plenty", Rows_(100), 13, false}, LimitCase{"names_12", Names(12), 2, true},
        LimitCase{"names_13", Names(13), 5, true}, LimitCase{"names_23", Names(23), 5, true},
        LimitCase{"names_24", Names(24), 6, true}, LimitCase{"names_45", Names(45), 9, true},
        LimitCase{"names_51", Names(51), 12, true},
        LimitCase{"names_52_enough", Names(52), 13, false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ImportLimitsTest, LongNamesEndAtTheNameLimitWithoutAMessage) {
  Window w;
  w.model.import_limits.max_name = 4;
  ShowImports(w, BuildPe(TwoLibraries()));
  const Rows expected = Concat({
      DescriptorRows(0, 0x600, "303C 63C", "KERN (308C)", "3048 648"),
      {FieldRow("664h", "3064", "  Exit()", "10"), FieldRow("672h", "3072", "  GetT()", "2A")},
      DescriptorRows(1, 0x600, "3054 654", "msvc (3099)", "305C 65C"),
      {FieldRow("682h", "3082", "  prin()", "5")},
  });
  EXPECT_EQ(w.model.DataTable(), expected);
  EXPECT_TRUE(w.ui.messages.empty());
}

TEST(ImportLimitsTest, AtTheRealLimits) {
  // Three descriptors share one lookup array of 1,200,000 entries that all
  // name one function: a few MB that would ask for 3.6 million rows.
  const uint32_t entries = 1'200'000;
  const uint32_t array = 0x1000;
  const uint32_t names = array + 4 * (entries + 1);
  Image image(0x600, 0x600, names + 0x3000 - 0x600, 0x600);
  for (uint32_t d = 0; d < 3; ++d) image.Descriptor(0x600 + 20 * d, array, names, 0);
  image.Text(names, std::string(5000, 'b'));
  image.HintName(names + 0x2000, 1, "f");
  for (uint32_t i = 0; i < entries; ++i) Put32(image.file, array + 4 * i, names + 0x2000);
  Window w;
  ShowImports(w, image.file);
  const Rows rows = ToRows(w.model.DataTable());
  ASSERT_EQ(rows.size(), 1'000'000u);
  EXPECT_EQ(w.ui.messages, std::vector<std::string>{kImportTruncated});
  // The library name stops after 4,096 bytes.
  EXPECT_EQ(rows[2].sub[2], std::string(4096, 'b') + " (" + Hex(names) + ")");
  EXPECT_EQ(rows[5], FieldRow(Hex(names + 0x2000) + "h", Hex(names + 0x2000), "  f()", "1"));
  EXPECT_EQ(rows.back(), rows[5]);
}

TEST(ImportLimitsTest, NamesStopAtSixtyFourMebibytesInAll) {
  // 20,000 functions that all share one name of 5,000 bytes: each is read for
  // 4,096 bytes, so the library name "L" and 16,383 function names stay under
  // 64 MiB and the 16,384th reaches it.
  const uint32_t entries = 20'000;
  const uint32_t array = 0x1000;
  const uint32_t name = array + 4 * (entries + 1);
  Image image(0x600, 0x600, name + 0x2000 - 0x600, 0x600);
  image.Descriptor(0x600, array, 0x800, 0);
  image.Text(0x800, "L");
  image.HintName(name, 2, std::string(5000, 'n'));
  for (uint32_t i = 0; i < entries; ++i) Put32(image.file, array + 4 * i, name);
  Window w;
  ShowImports(w, image.file);
  const Rows rows = ToRows(w.model.DataTable());
  ASSERT_EQ(rows.size(), 5u + 16'383);
  EXPECT_EQ(rows.back().sub[1], "  " + std::string(4096, 'n') + "()");
  EXPECT_EQ(w.ui.messages, std::vector<std::string>{kImportTruncated});
}

}  // namespace
}  // namespace tarvil::testing
