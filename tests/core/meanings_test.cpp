// What the views' values mean: decoded numbers, flags and dates, and rows that
// say what they hold where the view reads other bytes than their names say.
#include "form/meanings.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "form/views.h"
#include "pe_builder.h"
#include "table_rows.h"
#include "window.h"

namespace tarvil {
namespace {

using testing::BuildPe;
using testing::Bytes;
using testing::PeLayout;
using testing::Put16;
using testing::Put32;
using testing::SectionLayout;
using testing::Window;

constexpr uint32_t kLfanew = 0x80;

// A PE32 file with two sections, built with its e_lfanew at 80h.
PeLayout TwoSections() {
  PeLayout layout;
  layout.e_lfanew = kLfanew;
  layout.sections = {{".text", 0x1000, 0x1000, 0x200, 0x400, 0x60000020},
                     {".data", 0x800, 0x2000, 0x200, 0x600, 0xC0000040}};
  return layout;
}

// The same file's optional header turned into a PE32+ one: magic 20Bh, a size
// of F0h, and the 64-bit fields where PE32+ has them. The section table is
// moved 16 bytes on, as the larger optional header pushes it.
Bytes Pe32Plus() {
  PeLayout layout = TwoSections();
  layout.size_of_optional_header = 0xF0;
  layout.optional_magic = 0x20B;
  Bytes bytes = BuildPe(layout);
  const uint32_t pe = kLfanew;
  const Bytes sections(bytes.begin() + pe + 0xF8, bytes.begin() + pe + 0xF8 + 80);
  Put32(bytes, pe + 0x30, 0x40000000);  // ImageBase 0000000140000000h
  Put32(bytes, pe + 0x34, 0x1);
  Put32(bytes, pe + 0x60, 0x200000);  // SizeOfStackReserve 2 MiB
  Put32(bytes, pe + 0x64, 0);
  Put32(bytes, pe + 0x68, 0x1000);  // SizeOfStackCommit
  Put32(bytes, pe + 0x6C, 0);
  Put32(bytes, pe + 0x70, 0x100000);  // SizeOfHeapReserve
  Put32(bytes, pe + 0x74, 0);
  Put32(bytes, pe + 0x78, 0x1000);  // SizeOfHeapCommit
  Put32(bytes, pe + 0x7C, 0);
  Put32(bytes, pe + 0x80, 0);       // LoaderFlags
  Put32(bytes, pe + 0x84, 0x10);    // NumberOfRvaAndSizes
  Put32(bytes, pe + 0x88, 0x5000);  // DataDirectory[0], export
  Put32(bytes, pe + 0x8C, 0x40);
  for (uint32_t at = pe + 0x90; at < pe + 0x108; at += 4) Put32(bytes, at, 0);
  // The section headers, 16 bytes further on.
  std::copy(sections.begin(), sections.end(), bytes.begin() + pe + 0x108);
  return bytes;
}

// The meaning of the first row named row_name after the given clicks.
struct Shown {
  std::string text;
  std::vector<std::string> names;
  bool is_date = false;
  std::optional<std::string> utc;
  bool found = false;  // the row has a meaning
};

// With before, that file is opened first, shown with before_clicks and closed,
// so that its bytes stay in the record copies.
Shown MeaningAfter(const Bytes& bytes, const std::vector<Button>& clicks,
                   const std::string& row_name, const Bytes* before = nullptr,
                   const std::vector<Button>& before_clicks = {}) {
  // "Magic#2" is the second row named "Magic".
  const size_t mark = row_name.find('#');
  const std::string name = row_name.substr(0, mark);
  int skip = mark == std::string::npos ? 0 : std::stoi(row_name.substr(mark + 1)) - 1;
  Window w;
  if (before != nullptr) {
    w.Open("before.exe", *before);
    for (Button b : before_clicks) EXPECT_TRUE(w.model.Click(b));
    w.Close();
  }
  w.Open("f.exe", bytes);
  for (Button b : clicks) EXPECT_TRUE(w.model.Click(b));
  const Table& rows = w.model.DataTable();
  for (size_t r = 0; r < rows.size(); ++r) {
    // A caption-only row ("--func--") is named by its caption.
    const std::string_view shown_name = rows.Cell(r, rows.SubCount(r) == 0 ? 0 : 2);
    if (shown_name != name || skip-- > 0) continue;
    Shown shown;
    if (const Meaning* m = w.model.DataMeanings().Find(r)) {
      shown = {m->text, m->names, m->is_date, m->utc, true};
    }
    return shown;
  }
  ADD_FAILURE() << "no row " << row_name;
  return {};
}

const std::vector<Button> kPe = {Button::kDosHeader, Button::kPeHeader};
const std::vector<Button> kDos = {Button::kDosHeader};
const std::vector<Button> kFirstSection = {Button::kDosHeader, Button::kPeHeader,
                                           Button::kSectionHeader};
const std::vector<Button> kImports = {Button::kDosHeader, Button::kPeHeader, Button::kImports};

struct Case {
  const char* label;
  std::function<Bytes()> file;
  std::vector<Button> clicks;
  const char* row;
  std::vector<std::string> names;  // exactly these, in order
  const char* text_has;            // a part of the text
  // A file opened, shown with these clicks and closed before file.
  std::function<Bytes()> before = nullptr;
  std::vector<Button> before_clicks = {};
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.label;
}

Bytes Pe32With(const std::function<void(Bytes&)>& patch) {
  Bytes bytes = BuildPe(TwoSections());
  patch(bytes);
  return bytes;
}

Bytes Pe32() {
  return BuildPe(TwoSections());
}

class MeaningTest : public ::testing::TestWithParam<Case> {};

TEST_P(MeaningTest, NamesAndText) {
  const Case& c = GetParam();
  const Bytes before = c.before ? c.before() : Bytes{};
  const Shown shown =
      MeaningAfter(c.file(), c.clicks, c.row, c.before ? &before : nullptr, c.before_clicks);
  ASSERT_TRUE(shown.found) << c.row << " has no meaning";
  EXPECT_EQ(shown.names, c.names);
  EXPECT_NE(shown.text.find(c.text_has), std::string::npos) << shown.text;
}

// Patches a 16-bit or 32-bit field of the PE header.
std::function<Bytes()> PeField16(uint32_t offset, uint16_t value) {
  return [=] { return Pe32With([&](Bytes& b) { Put16(b, kLfanew + offset, value); }); };
}
std::function<Bytes()> PeField32(uint32_t offset, uint32_t value) {
  return [=] { return Pe32With([&](Bytes& b) { Put32(b, kLfanew + offset, value); }); };
}
// The file cut after its first size bytes.
std::function<Bytes()> Pe32Cut(size_t size) {
  return [=] {
    Bytes bytes = Pe32();
    bytes.resize(size);
    return bytes;
  };
}

// The start of an ELF file: its section count and string table index, where
// e_lfanew lies, make an offset far past its end.
Bytes Elf() {
  Bytes bytes(0x200, 0);
  const uint8_t magic[] = {0x7F, 'E', 'L', 'F', 2, 1, 1};
  std::copy(std::begin(magic), std::end(magic), bytes.begin());
  Put16(bytes, 0x3C, 0x1F);
  Put16(bytes, 0x3E, 0x1E);
  return bytes;
}

// A PE32 file with imports whose magic alone says PE32+: the listing still
// finds its descriptors through the PE32 offset.
Bytes Pe32PlusImports() {
  PeLayout layout = TwoSections();
  layout.imports = {{"KERNEL32.dll", {{1, "ExitProcess"}, {2, "Sleep"}}}};
  layout.idata_file_offset = 0x800;
  Bytes bytes = BuildPe(layout);
  Put16(bytes, kLfanew + 0x18, 0x20B);
  return bytes;
}

constexpr const char* kNotRead = "Байты не прочитаны из этого файла: чтение кончилось на ";

// The first section's flags.
std::function<Bytes()> SectionFlags(uint32_t value) {
  return [=] { return Pe32With([&](Bytes& b) { Put32(b, kLfanew + 0xF8 + 0x24, value); }); };
}

const Case kCases[] = {
    {"MZ", Pe32, kDos, "Magic", {"IMAGE_DOS_SIGNATURE"}, "MZ"},
    {"NoMZ", [] { return Pe32With([](Bytes& b) { b[0] = 'Z'; }); }, kDos, "Magic", {}, "Нет"},
    {"PeHeaderPastTheEnd",
     [] { return Pe32With([](Bytes& b) { Put32(b, 0x3C, 0x10000); }); },
     kDos,
     "PEHeaderAddr",
     {},
     "за концом файла"},
    {"PeSignature", Pe32, kPe, "Magic", {"IMAGE_NT_SIGNATURE"}, "PE"},
    {"I386", Pe32, kPe, "CPUType", {"IMAGE_FILE_MACHINE_I386"}, "x86"},
    {"Amd64", PeField16(0x04, 0x8664), kPe, "CPUType", {"IMAGE_FILE_MACHINE_AMD64"}, "x64"},
    {"UnknownMachine", PeField16(0x04, 0x1234), kPe, "CPUType", {}, "неизвестное значение 1234h"},
    {"FileFlagsInBitOrder",
     PeField16(0x16, 0x2102),
     kPe,
     "Flags",
     {"IMAGE_FILE_EXECUTABLE_IMAGE", "IMAGE_FILE_32BIT_MACHINE", "IMAGE_FILE_DLL"},
     "DLL"},
    {"NoFileFlags", PeField16(0x16, 0), kPe, "Flags", {}, "Флагов нет"},
    {"OptionalSizeForPe32", Pe32, kPe, "OptionalHeaderSize", {}, "для PE32"},
    {"OptionalSizeOdd", PeField16(0x14, 0xE8), kPe, "OptionalHeaderSize", {}, "ни E0h"},
    {"Pe32Magic", Pe32, kPe, "Magic#2", {"IMAGE_NT_OPTIONAL_HDR32_MAGIC"}, "PE32 (32 бита)"},
    {"RomMagic", PeField16(0x18, 0x107), kPe, "Magic#2", {"IMAGE_ROM_OPTIONAL_HDR_MAGIC"}, "ПЗУ"},
    {"UnknownMagic", PeField16(0x18, 0), kPe, "Magic#2", {}, "неизвестное значение 0h"},
    {"LinkerVersionInDecimal",
     PeField16(0x1A, 0x270E),
     kPe,
     "MinorLinkVer",
     {},
     "Версия компоновщика 14.39"},
    {"OsVersion", PeField32(0x40, 0x000A0006), kPe, "MinorOSVer", {}, "Версия ОС 6.10"},
    {"SizeInDecimalWithAUnit",
     PeField32(0x50, 0x180000),
     kPe,
     "ImageSize",
     {},
     "1572864 байта (1,5 МиБ)"},
    {"ConsoleSubsystem",
     PeField16(0x5C, 3),
     kPe,
     "SubSystem",
     {"IMAGE_SUBSYSTEM_WINDOWS_CUI"},
     "консольное"},
    {"UnknownSubsystem", PeField16(0x5C, 4), kPe, "SubSystem", {}, "неизвестное значение 4h"},
    {"DllFlags",
     PeField16(0x5E, 0x8160),
     kPe,
     "DllFlags",
     {"IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA", "IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE",
      "IMAGE_DLLCHARACTERISTICS_NX_COMPAT", "IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE"},
     "DEP"},
    {"DllFlagWithoutAName", PeField16(0x5E, 0x0010), kPe, "DllFlags", {}, "бит 4 (10h) без имени"},
    {"EmptyDirectory",
     Pe32,
     kPe,
     "ExportDir (Addr, Size)",
     {"IMAGE_DIRECTORY_ENTRY_EXPORT"},
     "пуст"},
    // Base relocations are "перемещения", as the structure's tree names them.
    {"BaseRelocationsDirectory",
     Pe32,
     kPe,
     "BaseRelocDir (Addr, Size)",
     {"IMAGE_DIRECTORY_ENTRY_BASERELOC"},
     "Каталог «перемещения»"},
    {"DosRelocationCount",
     [] { return Pe32With([](Bytes& b) { Put16(b, 0x06, 3); }); },
     kDos,
     "RelocCount",
     {},
     "3 перемещения DOS"},
    {"CertificatesLieAtAFileOffset",
     PeField32(0x98, 0x700),
     kPe,
     "SecurityDir (Addr, Size)",
     {"IMAGE_DIRECTORY_ENTRY_SECURITY"},
     "смещение в файле 700h (не RVA)"},
    {"DirectoryBeyondTheCount",
     PeField32(0x74, 2),
     kPe,
     "ResourceDir (Addr, Size)",
     {"IMAGE_DIRECTORY_ENTRY_RESOURCE"},
     "за пределами NumberOfRvaAndSizes (2)"},
    {"CodeSection",
     Pe32,
     kFirstSection,
     "SectFlags",
     {"IMAGE_SCN_CNT_CODE", "IMAGE_SCN_MEM_EXECUTE", "IMAGE_SCN_MEM_READ"},
     "r-x"},
    {"AlignmentIsOneField",
     SectionFlags(0xC0500040),
     kFirstSection,
     "SectFlags",
     {"IMAGE_SCN_CNT_INITIALIZED_DATA", "IMAGE_SCN_ALIGN_16BYTES", "IMAGE_SCN_MEM_READ",
      "IMAGE_SCN_MEM_WRITE"},
     "rw-"},
    {"AlignmentFieldWithoutAName",
     SectionFlags(0x00F00000),
     kFirstSection,
     "SectFlags",
     {},
     "поле выравнивания Fh без имени"},
    {"SectionBitWithoutAName",
     SectionFlags(0x00002000),
     kFirstSection,
     "SectFlags",
     {},
     "бит 13 (2000h) без имени"},
    {"FirstSection", Pe32, kFirstSection, "SectName", {}, "Заголовок секции 1 из 2"},
    {"NameNotText",
     [] { return Pe32With([](Bytes& b) { b[kLfanew + 0xF8 + 1] = 0xFF; }); },
     kFirstSection,
     "SectName",
     {},
     "2E FF 65 78 74 00 00 00"},
    {"SectionDataPastTheEnd",
     [] { return Pe32With([](Bytes& b) { Put32(b, kLfanew + 0xF8 + 0x10, 0x10000); }); },
     kFirstSection,
     "PhysicalSize",
     {},
     "выходит за конец файла"},
    // A PE32+ file read with the PE32 offsets.
    {"Pe32PlusMagic", Pe32Plus, kPe, "Magic#2", {"IMAGE_NT_OPTIONAL_HDR64_MAGIC"}, "PE32+"},
    {"Pe32PlusLowHalfOfImageBase",
     Pe32Plus,
     kPe,
     "DataBase",
     {},
     "младшая половина ImageBase; ImageBase = 0000000140000000h"},
    {"Pe32PlusHighHalfOfImageBase",
     Pe32Plus,
     kPe,
     "ImageBase",
     {},
     "старшая половина ImageBase; ImageBase = 0000000140000000h"},
    {"Pe32PlusStackReserve",
     Pe32Plus,
     kPe,
     "StackCommitSize",
     {},
     "старшая половина SizeOfStackReserve; SizeOfStackReserve = 2097152 байта (2 МиБ)"},
    {"Pe32PlusStackCommit",
     Pe32Plus,
     kPe,
     "HeapReserveSize",
     {},
     "младшая половина SizeOfStackCommit"},
    {"Pe32PlusHeapReserve", Pe32Plus, kPe, "DataDirSize", {}, "старшая половина SizeOfHeapReserve"},
    {"Pe32PlusHeapCommit", Pe32Plus, kPe, "ExportDir (Addr, Size)", {}, "SizeOfHeapCommit"},
    {"Pe32PlusLoaderFlags",
     Pe32Plus,
     kPe,
     "ImportDir (Addr, Size)",
     {},
     "LoaderFlags (0h) и NumberOfRvaAndSizes (16)"},
    {"Pe32PlusDirectoryTwoRowsOn",
     Pe32Plus,
     kPe,
     "ResourceDir (Addr, Size)",
     {"IMAGE_DIRECTORY_ENTRY_EXPORT"},
     "каталог 0. Каталог «экспорт»: RVA 5000h, 64 байта"},
    {"Pe32PlusSectionTableFurtherOn",
     Pe32Plus,
     kFirstSection,
     "SectName",
     {},
     "Таблица секций начинается на 16 байт дальше, с 188h"},
    {"Pe32PlusSectionFlagsRow",
     Pe32Plus,
     kFirstSection,
     "SectFlags",
     {},
     "Не поле SectFlags: здесь PointerToRawData секции 1"},
    {"OddOptionalSizeSectionRow",
     PeField16(0x14, 0xE8),
     kFirstSection,
     "SectName",
     {},
     "Таблица секций начинается на 8 байт дальше"},
    // Rows whose bytes the view's read did not deliver from this file now.
    {"CutFileRowsPastTheEnd",
     Pe32Cut(kLfanew + 0x10),
     kPe,
     "OptionalHeaderSize",
     {},
     "Байты не прочитаны из этого файла: чтение кончилось на 90h; в строке остались прежние "
     "значения"},
    {"CutFileRowsBeforeTheEnd", Pe32Cut(kLfanew + 0x10), kPe, "DateTime", {}, "Нет даты (0h)"},
    {"CutFileFieldCutInTwo", Pe32Cut(kLfanew + 0x16), kPe, "Flags", {}, kNotRead},
    {"CutFileMeaningNeedsBytesPastTheEnd",
     Pe32Cut(kLfanew + 0x18),
     kPe,
     "OptionalHeaderSize",
     {},
     "Смысл не определить"},
    {"ShortReadAfterALongerFile",
     Pe32Cut(kLfanew + 0x30),
     kPe,
     "ImageBase",
     {},
     "Байты не прочитаны из этого файла: чтение кончилось на B0h",
     Pe32,
     kPe},
    {"ShortReadAfterALongerFileDecodesWhatItRead",
     Pe32Cut(kLfanew + 0x30),
     kPe,
     "CPUType",
     {"IMAGE_FILE_MACHINE_I386"},
     "x86",
     [] { return Pe32With([](Bytes& b) { Put16(b, kLfanew + 4, 0x8664); }); },
     kPe},
    {"ElfAfterAProgram", Elf, kPe, "Magic#2", {}, "чтение кончилось на 1E001Fh", Pe32, kPe},
    {"ElfAfterAProgramMachine", Elf, kPe, "CPUType", {}, kNotRead, Pe32, kPe},
    {"ElfAfterAProgramDosHeaderIsRead", Elf, kDos, "Magic", {}, "Нет сигнатуры MZ", Pe32, kPe},
    {"SecondSectionHeaderPastTheEnd",
     Pe32Cut(kLfanew + 0xF8 + 40),
     {Button::kDosHeader, Button::kPeHeader, Button::kSectionHeader, Button::kSectionHeader},
     "SectName",
     {},
     "Байты не прочитаны из этого файла: чтение кончилось на 1A0h"},
    // Every row of a PE32+ file's import listing says it was read from elsewhere.
    {"Pe32PlusImportFunctionRow",
     Pe32PlusImports,
     kImports,
     "  Sleep()",
     {},
     "PE32+: список прочитан не из каталога импорта"},
    {"Pe32PlusImportFuncCaption",
     Pe32PlusImports,
     kImports,
     "--func--",
     {},
     "не из каталога импорта"},
    {"Pe32PlusImportLibName", Pe32PlusImports, kImports, "LibName", {}, "не из каталога импорта"},
    {"Pe32PlusImportLookupTable",
     Pe32PlusImports,
     kImports,
     "FuncNameList",
     {},
     "PE32+: строка прочитана не из каталога импорта. Таблица имён функций"},
};

INSTANTIATE_TEST_SUITE_P(Cases, MeaningTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(DateMeaningTest, UtcOrNoDate) {
  struct DateCase {
    uint32_t stamp;
    std::optional<std::string> utc;
  };
  const DateCase cases[] = {
      {0, std::nullopt},
      {0xFFFFFFFF, std::nullopt},
      {1, "1970-01-01T00:00:01Z"},
      {0x6B229451, "2026-12-16T13:38:25Z"},
      {0x7FFFFFFF, "2038-01-19T03:14:07Z"},
      {0x80000000, "2038-01-19T03:14:08Z"},
      {0xFFFFFFFE, "2106-02-07T06:28:14Z"},
  };
  for (const DateCase& c : cases) {
    const Meaning m = DateMeaning(c.stamp);
    EXPECT_TRUE(m.is_date);
    EXPECT_EQ(m.utc, c.utc) << std::hex << c.stamp;
    EXPECT_TRUE(m.names.empty());
  }
  // The PE view's date row carries it, and only date rows are dates.
  Window w;
  w.Open("f.exe", Pe32With([](Bytes& b) { Put32(b, kLfanew + 8, 0x80000000); }));
  w.model.Click(Button::kDosHeader);
  w.model.Click(Button::kPeHeader);
  const Table& rows = w.model.DataTable();
  int dates = 0;
  for (size_t r = 0; r < rows.size(); ++r) {
    const Meaning* m = w.model.DataMeanings().Find(r);
    if (m == nullptr || !m->is_date) continue;
    ++dates;
    EXPECT_EQ(rows.Cell(r, 2), "DateTime");
    EXPECT_EQ(m->utc, "2038-01-19T03:14:08Z");
  }
  EXPECT_EQ(dates, 1);
}

TEST(ImportMeaningTest, DescriptorTimeStampAndForwarderChain) {
  PeLayout layout = TwoSections();
  layout.imports = {{"KERNEL32.dll", {{1, "ExitProcess"}}}, {"USER32.dll", {{2, "MessageBoxA"}}}};
  layout.idata_file_offset = 0x800;
  Bytes bytes = BuildPe(layout);
  // The second descriptor is bound the new way; the first is not bound.
  const uint32_t second = layout.idata_file_offset + 20;
  Put32(bytes, second + 4, 0xFFFFFFFF);
  Put32(bytes, second + 8, 0xFFFFFFFF);
  Window w;
  w.Open("f.exe", bytes);
  w.model.Click(Button::kDosHeader);
  w.model.Click(Button::kPeHeader);
  w.model.Click(Button::kImports);
  const Table& rows = w.model.DataTable();
  std::vector<std::string> texts;
  for (size_t r = 0; r < rows.size(); ++r) {
    if (rows.SubCount(r) != 0 || rows.Cell(r, 0) == "--func--") continue;
    const Meaning* m = w.model.DataMeanings().Find(r);
    ASSERT_NE(m, nullptr) << "descriptor row " << rows.Cell(r, 0);
    texts.push_back(m->text);
  }
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_NE(texts[0].find("0: импорт не привязан"), std::string::npos) << texts[0];
  EXPECT_NE(texts[1].find("привязан по-новому"), std::string::npos) << texts[1];
  EXPECT_NE(texts[1].find("перенаправлений нет"), std::string::npos) << texts[1];
  EXPECT_EQ(texts[0].find("PE32+"), std::string::npos);
}

TEST(ImportMeaningTest, APe32PlusListingSaysItReadTheWrongDirectory) {
  PeLayout layout = TwoSections();
  layout.imports = {{"KERNEL32.dll", {{1, "ExitProcess"}}}};
  layout.idata_file_offset = 0x800;
  Bytes bytes = BuildPe(layout);
  // Only the magic says PE32+; the listing still finds its descriptors at 80h.
  Put16(bytes, kLfanew + 0x18, 0x20B);
  Window w;
  w.Open("f.exe", bytes);
  w.model.Click(Button::kDosHeader);
  w.model.Click(Button::kPeHeader);
  w.model.Click(Button::kImports);
  const Table& rows = w.model.DataTable();
  ASSERT_EQ(rows.size(), 6u);  // the descriptor's four, "--func--" and one function
  for (size_t r = 0; r < rows.size(); ++r) {
    const Meaning* m = w.model.DataMeanings().Find(r);
    ASSERT_NE(m, nullptr) << "row " << r;
    EXPECT_NE(m->text.find("не из каталога импорта"), std::string::npos) << r << ": " << m->text;
  }
}

// Meanings read nothing: with or without them a view gives the same rows, the
// same read position and the same record copies, on well-formed, cut and
// mangled files.
TEST(MeaningsReadNothingTest, ViewsAreTheSameWithAndWithoutThem) {
  PeLayout layout = TwoSections();
  layout.imports = {{"KERNEL32.dll", {{1, "ExitProcess"}, {2, "Sleep"}}}};
  layout.idata_file_offset = 0x800;
  const Bytes whole = BuildPe(layout);
  std::vector<Bytes> files = {whole, Bytes(whole.begin(), whole.begin() + 0x100), Bytes{}};
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    Bytes mangled = whole;
    for (size_t i = 0; i < mangled.size(); i += 7 + seed % 5) {
      mangled[i] = static_cast<uint8_t>(mangled[i] * 31 + seed);
    }
    files.push_back(mangled);
  }
  const HeaderView* views[] = {&ButtonOf(Button::kDosHeader).view,
                               &ButtonOf(Button::kPeHeader).view,
                               &ButtonOf(Button::kSectionHeader).view};
  for (const Bytes& file : files) {
    MemoryStream plain_file(file), meaning_file(file);
    Records plain_rec, meaning_rec;
    Table plain_rows, meaning_rows;
    Meanings meanings;
    std::string plain_label, meaning_label;
    for (const HeaderView* view : views) {
      ShowHeaderView(*view, plain_file, plain_rec, plain_rows, plain_label);
      ShowHeaderView(*view, meaning_file, meaning_rec, meaning_rows, meaning_label, &meanings);
      EXPECT_EQ(testing::ToRows(plain_rows), testing::ToRows(meaning_rows));
      EXPECT_EQ(plain_file.Position(), meaning_file.Position());
      EXPECT_LE(meanings.size(), meaning_rows.size());
    }
    const ImportResult plain = ImportDirView(plain_file, plain_rec, plain_rows);
    const ImportResult with =
        ImportDirView(meaning_file, meaning_rec, meaning_rows, ImportLimits{}, &meanings);
    EXPECT_EQ(plain, with);
    EXPECT_EQ(testing::ToRows(plain_rows), testing::ToRows(meaning_rows));
    EXPECT_EQ(plain_file.Position(), meaning_file.Position());
    EXPECT_EQ(plain_rec.import_descriptor, meaning_rec.import_descriptor);
  }
}

}  // namespace
}  // namespace tarvil

namespace tarvil {
namespace {

TEST(KeepMeaningsTest, OffKeepsNoneAndOnAgainKeepsThem) {
  testing::Window w;
  w.model.keep_meanings = false;
  w.Open("f.exe", testing::BuildPe(TwoSections()));
  w.model.Click(Button::kDosHeader);
  w.model.Click(Button::kPeHeader);
  EXPECT_EQ(w.model.DataMeanings().size(), 0u);
  w.model.keep_meanings = true;
  w.model.Click(Button::kDosHeader);
  EXPECT_NE(w.model.DataMeanings().Find(0), nullptr);
  // Turned off after a view, the next view leaves none of the old ones behind.
  w.model.keep_meanings = false;
  w.model.Click(Button::kPeHeader);
  EXPECT_EQ(w.model.DataMeanings().size(), 0u);
}

}  // namespace
}  // namespace tarvil

namespace tarvil {
namespace {

TEST(MeaningsWalkTest, FindFromInRowOrderFindsWhatFindFinds) {
  Meanings meanings;
  for (size_t row : {0u, 3u, 4u, 9u}) {
    Meaning m;
    m.text = std::to_string(row);
    meanings.Add(row, m);
  }
  // A meaning given again to later rows is the same one.
  Meaning ten;
  ten.text = "10";
  const size_t shared = meanings.Add(10, ten);
  meanings.AddAgain(11, shared);
  meanings.AddAgain(13, shared);
  EXPECT_EQ(meanings.Find(13), meanings.Find(10));
  EXPECT_EQ(meanings.Find(12), nullptr);
  EXPECT_EQ(meanings.size(), 7u);
  size_t cursor = 0;
  for (size_t row = 0; row < 15; ++row) {
    EXPECT_EQ(meanings.FindFrom(row, cursor), meanings.Find(row)) << row;
  }
  // A walk that skips rows still lands on the next meaning.
  cursor = 0;
  ASSERT_NE(meanings.FindFrom(4, cursor), nullptr);
  EXPECT_EQ(meanings.FindFrom(4, cursor)->text, "4");
  EXPECT_EQ(meanings.FindFrom(8, cursor), nullptr);
  EXPECT_EQ(meanings.FindFrom(9, cursor)->text, "9");
}

}  // namespace
}  // namespace tarvil
