// The main window: start state, "Открыть" and "Закрыть", the enabling chain,
// which table is on screen, and where each operation leaves the read position.
#include "window.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "errors.h"
#include "files.h"
#include "memory_files.h"
#include "pe_builder.h"
#include "table_rows.h"

namespace tarvil::testing {
namespace {

using B = Button;

std::set<B> EnabledButtons(const MainWindowModel& model) {
  std::set<B> on;
  for (int b = 0; b < kButtonCount; ++b) {
    if (model.Enabled(static_cast<B>(b))) on.insert(static_cast<B>(b));
  }
  return on;
}

const std::set<B> kClosed = {B::btnOpen};
const std::set<B> kOpened = {B::btnClose, B::Button1, B::Button4, B::Button6};

// A small PE file with two sections and imports.
Bytes SamplePe() {
  PeLayout layout;
  layout.sections = {{".text", 0x100, 0x1000, 0x200, 0x400, 0x60000020}};
  layout.imports = {{"KERNEL32.dll", {{0x10, "ExitProcess"}}}};
  return BuildPe(layout);
}

TEST(WindowTest, StartState) {
  Window w;
  EXPECT_EQ(EnabledButtons(w.model), kClosed);
  EXPECT_FALSE(w.model.lsvHexVisible());
  EXPECT_TRUE(w.model.lsvData().empty());
  EXPECT_TRUE(w.model.lsvHex().empty());
  EXPECT_EQ(w.model.labSize(), "Размер = 0 ");
  EXPECT_EQ(w.model.edtAddr, "0");
  EXPECT_EQ(w.model.edtFileName(), "");
  EXPECT_EQ(w.model.FilePosition(), std::nullopt);
  const Records zero{};
  EXPECT_EQ(w.model.records().DosHeader, zero.DosHeader);
  EXPECT_EQ(w.model.records().PEHeader, zero.PEHeader);
  EXPECT_EQ(w.model.records().SectHeader, zero.SectHeader);
  EXPECT_EQ(w.model.records().ImportDesc, zero.ImportDesc);
  const SaveDataModel& dialog = w.model.frmSaveData();
  EXPECT_EQ(dialog.edtBegAddr, "0");
  EXPECT_EQ(dialog.edtEndAddr, "FF");
  EXPECT_EQ(dialog.edtFileName, "c:\\1.csv");
  EXPECT_EQ(dialog.format, ExportFormat::kCsv);
  EXPECT_EQ(dialog.style, CsvStyle::kPrefix0x);
}

TEST(WindowTest, OpenReadsNothingAndEnablesTheFileButtons) {
  Window w;
  w.Open("a.exe", SamplePe());
  EXPECT_EQ(EnabledButtons(w.model), kOpened);
  EXPECT_EQ(w.model.edtFileName(), "a.exe");
  ASSERT_NE(w.model.FilePosition(), std::nullopt);
  EXPECT_EQ(w.Position(), 0);
  EXPECT_TRUE(w.model.lsvData().empty());
  EXPECT_EQ(w.model.labSize(), "Размер = 0 ");
  EXPECT_EQ(w.model.records().DosHeader, Records{}.DosHeader);
}

TEST(WindowTest, CancellingTheOpenDialogOnlyHidesTheDump) {
  Window w;
  w.Open("a.exe", SamplePe());
  w.model.Button1Click();
  w.model.Button4Click();
  ASSERT_TRUE(w.model.lsvHexVisible());
  w.Close();
  const Rows data = ToRows(w.model.lsvData());
  const Rows hex = ToRows(w.model.lsvHex());
  w.ui.open_answers.push_back(std::nullopt);
  w.model.btnOpenClick();
  EXPECT_FALSE(w.model.lsvHexVisible());
  EXPECT_EQ(w.model.lsvData(), data);
  EXPECT_EQ(w.model.lsvHex(), hex);
  EXPECT_EQ(EnabledButtons(w.model), kClosed);
  EXPECT_EQ(w.model.FilePosition(), std::nullopt);
  EXPECT_EQ(w.model.edtFileName(), "");
}

TEST(WindowTest, AFailedOpenKeepsThePathAndOpensNothing) {
  Window w;
  w.Open("a.exe", SamplePe());
  w.model.Button4Click();
  w.Close();
  w.ui.open_answers.push_back("missing.exe");
  try {
    w.model.btnOpenClick();
    FAIL() << "opened a missing file";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(ErrorBoxText(e.what()), "Cannot open file missing.exe.");
  }
  EXPECT_EQ(w.model.edtFileName(), "missing.exe");
  EXPECT_EQ(EnabledButtons(w.model), kClosed);
  EXPECT_EQ(w.model.FilePosition(), std::nullopt);
  EXPECT_FALSE(w.model.lsvHexVisible());
}

TEST(WindowTest, AFileHeldByAnotherHandleCannotBeOpenedUntilReleased) {
  TempDir dir;
  const std::string path = dir.File("held.exe");
  WriteFile(path, SamplePe());
  CheckedUi ui;
  MainWindowModel model(ui);  // real files
  auto other = FileStream::OpenRead(path);
  ui.open_answers.push_back(path);
  try {
    model.btnOpenClick();
    FAIL() << "opened a held file";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(ErrorBoxText(e.what()), "Cannot open file " + path + ".");
  }
  EXPECT_EQ(model.edtFileName(), path);
  EXPECT_EQ(EnabledButtons(model), kClosed);
  other.reset();
  ui.open_answers.push_back(path);
  model.btnOpenClick();
  EXPECT_EQ(EnabledButtons(model), kOpened);
  // While the viewer holds it, nobody else opens it.
  EXPECT_THROW(FileStream::OpenRead(path), EFOpenError);
  model.btnCloseClick();
  EXPECT_NO_THROW(FileStream::OpenRead(path));
}

TEST(WindowTest, CloseChangesOnlyTheFileNameTheFileAndTheButtons) {
  Window w;
  w.Open("a.exe", SamplePe());
  w.model.Button1Click();
  w.model.Button2Click();
  w.model.edtAddr = "10";
  w.model.Button4Click();
  const Rows data = ToRows(w.model.lsvData());
  const Rows hex = ToRows(w.model.lsvHex());
  const Records records = w.model.records();
  w.Close();
  EXPECT_EQ(w.model.edtFileName(), "");
  EXPECT_EQ(w.model.FilePosition(), std::nullopt);
  EXPECT_EQ(EnabledButtons(w.model), kClosed);
  EXPECT_TRUE(w.model.lsvHexVisible());
  EXPECT_EQ(w.model.lsvData(), data);
  EXPECT_EQ(w.model.lsvHex(), hex);
  EXPECT_EQ(w.model.labSize(), "Размер = F8 ");
  EXPECT_EQ(w.model.edtAddr, "110");
  EXPECT_EQ(w.model.records().PEHeader, records.PEHeader);
}

TEST(WindowTest, AfterReopeningTheOldRowsStayAndTheHeaderButtonsWaitForDosHeader) {
  Window w;
  w.Open("a.exe", SamplePe());
  w.model.Button1Click();
  w.model.Button2Click();
  const Rows rows = ToRows(w.model.lsvData());
  w.Close();
  w.Open("b.exe", Pattern(300));
  EXPECT_EQ(w.model.lsvData(), rows);
  EXPECT_EQ(EnabledButtons(w.model), kOpened);
}

// --- Enabling chain and the visible table ---

struct ChainCase {
  const char* label;
  std::vector<B> clicks;  // after "Открыть"
  std::set<B> enabled;
  bool hex_visible;
};

class EnablingChain : public ::testing::TestWithParam<ChainCase> {};

TEST_P(EnablingChain, ButtonsAndVisibleTableAfterClicks) {
  Window w;
  w.Open("a.exe", SamplePe());
  w.ui.modal_result = 2;  // "Сохранить" is cancelled
  for (B b : GetParam().clicks) {
    ASSERT_TRUE(w.model.Enabled(b)) << ButtonName(b);
    if (b == B::btnOpen) w.ui.open_answers.push_back("a.exe");
    w.model.Click(b);
  }
  EXPECT_EQ(EnabledButtons(w.model), GetParam().enabled);
  EXPECT_EQ(w.model.lsvHexVisible(), GetParam().hex_visible);
}

const std::set<B> kAfterDos = {B::btnClose, B::Button1, B::Button2, B::Button4, B::Button6};
const std::set<B> kAfterPe = {B::btnClose, B::Button1, B::Button2, B::Button3,
                              B::Button4,  B::Button5, B::Button6};

INSTANTIATE_TEST_SUITE_P(
    Sequences, EnablingChain,
    ::testing::Values(
        ChainCase{"open", {}, kOpened, false}, ChainCase{"dos", {B::Button1}, kAfterDos, false},
        ChainCase{"pe", {B::Button1, B::Button2}, kAfterPe, false},
        ChainCase{"dos_after_pe_keeps_imports",
                  {B::Button1, B::Button2, B::Button1},
                  {B::btnClose, B::Button1, B::Button2, B::Button4, B::Button5, B::Button6},
                  false},
        ChainCase{"pe_again_enables_sections",
                  {B::Button1, B::Button2, B::Button1, B::Button2},
                  kAfterPe,
                  false},
        ChainCase{"views_change_no_button",
                  {B::Button1, B::Button2, B::Button3, B::Button5, B::Button6},
                  kAfterPe,
                  false},
        ChainCase{"dump_shows_hex", {B::Button4}, kOpened, true},
        ChainCase{"save_leaves_hex", {B::Button4, B::Button6}, kOpened, true},
        ChainCase{"dos_hides_hex", {B::Button4, B::Button1}, kAfterDos, false},
        ChainCase{"pe_hides_hex", {B::Button1, B::Button4, B::Button2}, kAfterPe, false},
        ChainCase{
            "section_hides_hex", {B::Button1, B::Button2, B::Button4, B::Button3}, kAfterPe, false},
        ChainCase{
            "imports_hide_hex", {B::Button1, B::Button2, B::Button4, B::Button5}, kAfterPe, false},
        ChainCase{"close_keeps_hex", {B::Button1, B::Button4, B::btnClose}, kClosed, true},
        ChainCase{
            "close_then_open", {B::Button1, B::Button2, B::btnClose, B::btnOpen}, kOpened, false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(WindowTest, ClickRunsOnlyEnabledButtons) {
  Window w;
  // With no file open the header views do nothing.
  w.model.Click(B::Button1);
  w.model.Click(B::Button4);
  EXPECT_TRUE(w.model.lsvData().empty());
  EXPECT_FALSE(w.model.lsvHexVisible());
  w.Open("a.exe", SamplePe());
  w.model.Click(B::Button3);  // disabled until "PE Header"
  EXPECT_TRUE(w.model.lsvData().empty());
  EXPECT_EQ(w.Position(), 0);
}

// --- Clicks without a file, and the table revisions ---

// Every cell of a table, read the way the faces read them.
std::vector<std::vector<std::string>> Cells(const Table& table) {
  std::vector<std::vector<std::string>> cells(table.size());
  for (size_t r = 0; r < table.size(); ++r) {
    for (int c = 0; c <= table.SubCount(r); ++c) cells[r].emplace_back(table.Cell(r, c));
  }
  return cells;
}

// Everything a click could change, the scripted user's side included.
struct WindowState {
  std::set<B> enabled;
  bool hex_visible;
  std::vector<std::vector<std::string>> data, hex;
  uint64_t data_revision, hex_revision;
  std::string size_label, addr, file_name;
  std::optional<int64_t> position;
  Records records;
  std::string beg, end, out;
  ExportFormat format;
  CsvStyle style;
  std::vector<std::string> messages;
  int modal_calls, save_dialog_calls;
  size_t open_answers;

  explicit WindowState(const Window& w)
      : enabled(EnabledButtons(w.model)),
        hex_visible(w.model.lsvHexVisible()),
        data(Cells(w.model.lsvData())),
        hex(Cells(w.model.lsvHex())),
        data_revision(w.model.lsvDataRevision()),
        hex_revision(w.model.lsvHexRevision()),
        size_label(w.model.labSize()),
        addr(w.model.edtAddr),
        file_name(w.model.edtFileName()),
        position(w.model.FilePosition()),
        records(w.model.records()),
        beg(w.model.frmSaveData().edtBegAddr),
        end(w.model.frmSaveData().edtEndAddr),
        out(w.model.frmSaveData().edtFileName),
        format(w.model.frmSaveData().format),
        style(w.model.frmSaveData().style),
        messages(w.ui.messages),
        modal_calls(w.ui.modal_calls),
        save_dialog_calls(w.ui.save_dialog_calls),
        open_answers(w.ui.open_answers.size()) {}

  bool operator==(const WindowState& o) const {
    const auto same_records = [&] {
      return records.DosHeader == o.records.DosHeader && records.PEHeader == o.records.PEHeader &&
             records.SectHeader == o.records.SectHeader &&
             records.ImportDesc == o.records.ImportDesc;
    };
    return enabled == o.enabled && hex_visible == o.hex_visible && data == o.data && hex == o.hex &&
           data_revision == o.data_revision && hex_revision == o.hex_revision &&
           size_label == o.size_label && addr == o.addr && file_name == o.file_name &&
           position == o.position && same_records() && beg == o.beg && end == o.end &&
           out == o.out && format == o.format && style == o.style && messages == o.messages &&
           modal_calls == o.modal_calls && save_dialog_calls == o.save_dialog_calls &&
           open_answers == o.open_answers;
  }
};

TEST(WindowTest, EveryClickButOpenDoesNothingWithoutAFile) {
  // Windows without a file: at start, after a failed open, and after a file
  // was viewed, dumped and closed (the tables and records still full).
  const std::vector<std::pair<const char*, std::function<void(Window&)>>> windows = {
      {"at_start", [](Window&) {}},
      {"after_a_failed_open",
       [](Window& w) {
         w.ui.open_answers.push_back("missing.exe");
         EXPECT_THROW(w.model.btnOpenClick(), EFOpenError);
       }},
      {"after_close",
       [](Window& w) {
         w.Open("a.exe", SamplePe());
         w.model.Button1Click();
         w.model.Button2Click();
         w.model.Button4Click();
         w.Close();
       }},
  };
  for (const auto& [label, prepare] : windows) {
    for (const ButtonRow& button : kButtons) {
      // "Открыть" is the click that opens a file.
      if (button.button == B::btnOpen) continue;
      Window w;
      prepare(w);
      w.ui.modal_result = 1;  // "OK", should the save dialog come up
      w.model.edtAddr = "10";
      const WindowState before(w);
      (w.model.*button.click)();
      EXPECT_TRUE(WindowState(w) == before) << label << ": " << button.name;
    }
  }
}

// A file whose import directory lies in no section.
Bytes PeWithoutImportSection() {
  PeLayout layout;
  layout.sections = {{".text", 0x100, 0x1000, 0x200, 0x400, 0x60000020}};
  Bytes file = BuildPe(layout);
  Put32(file, 0x80 + 0x80, 0x9000);  // the import directory's RVA
  return file;
}

struct RevisionCase {
  const char* label;
  bool imports_found;
  std::vector<B> before;  // clicks after "Открыть"
  const char* addr;
  B click;
  uint64_t data_growth, hex_growth;
};

class Revisions : public ::testing::TestWithParam<RevisionCase> {};

TEST_P(Revisions, GrowOnlyWhenAClickReplacesOrClearsTheRows) {
  const RevisionCase& c = GetParam();
  Window w;
  w.Open("a.exe", c.imports_found ? SamplePe() : PeWithoutImportSection());
  w.ui.modal_result = 2;
  for (B b : c.before) w.model.Click(b);
  w.model.edtAddr = c.addr;
  const uint64_t data = w.model.lsvDataRevision();
  const uint64_t hex = w.model.lsvHexRevision();
  const auto data_cells = Cells(w.model.lsvData());
  try {
    w.model.Click(c.click);
  } catch (const Exception&) {
    // An address that does not convert; the page was cleared first.
  }
  EXPECT_EQ(w.model.lsvDataRevision() - data, c.data_growth);
  EXPECT_EQ(w.model.lsvHexRevision() - hex, c.hex_growth);
  if (c.data_growth == 0) {
    EXPECT_EQ(Cells(w.model.lsvData()), data_cells);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Clicks, Revisions,
    ::testing::Values(
        RevisionCase{"dos", true, {}, "0", B::Button1, 1, 0},
        RevisionCase{"pe", true, {B::Button1}, "0", B::Button2, 1, 0},
        RevisionCase{"section", true, {B::Button1, B::Button2}, "0", B::Button3, 1, 0},
        RevisionCase{"imports", true, {B::Button1, B::Button2}, "0", B::Button5, 1, 0},
        RevisionCase{"imports_not_found", false, {B::Button1, B::Button2}, "0", B::Button5, 0, 0},
        RevisionCase{"dump", true, {B::Button1}, "0", B::Button4, 0, 1},
        RevisionCase{"dump_of_a_bad_address", true, {B::Button4}, "zz", B::Button4, 0, 1},
        RevisionCase{"save", true, {B::Button1, B::Button4}, "0", B::Button6, 0, 0},
        RevisionCase{"close", true, {B::Button1, B::Button4}, "0", B::btnClose, 0, 0}),
    [](const auto& info) { return std::string(info.param.label); });

// --- Read position after each operation ---

TEST(WindowTest, ReadPositionAfterEachOperation) {
  Window w;
  Bytes file = SamplePe();
  file.resize(0x800);
  const Bytes tail = Pattern(0x800, 5, 1);
  file.insert(file.end(), tail.begin(), tail.end());
  w.Open("a.exe", file);
  EXPECT_EQ(w.Position(), 0);
  w.model.Button1Click();
  EXPECT_EQ(w.Position(), 0x40);
  w.model.Button2Click();
  EXPECT_EQ(w.Position(), 0x80 + 0xF8);
  w.model.Button3Click();
  EXPECT_EQ(w.Position(), 0x80 + 0xF8 + 0x28);
  // Imports: T = 600h, one descriptor and the terminator.
  w.model.Button5Click();
  EXPECT_EQ(w.Position(), 0x600 + 2 * 20);
  w.model.edtAddr = "800";
  w.model.Button4Click();
  EXPECT_EQ(w.Position(), 0x900);
  w.model.edtAddr = "zz";
  EXPECT_THROW(w.model.Button4Click(), EConvertError);
  EXPECT_EQ(w.Position(), 0x900);
  w.ui.modal_result = 2;
  w.model.Button6Click();
  EXPECT_EQ(w.Position(), 0x900);
  // "Section Header" reads the 40 bytes after the dump page.
  w.model.Button3Click();
  EXPECT_EQ(w.Position(), 0x928);
  EXPECT_TRUE(std::equal(w.model.records().SectHeader.begin(), w.model.records().SectHeader.end(),
                         file.begin() + 0x900));
  // A confirmed export of 0..FF leaves it behind the range.
  TempDir dir;
  w.model.frmSaveData().edtFileName = dir.File("out.csv");
  w.ui.modal_result = 1;
  w.model.Button6Click();
  EXPECT_EQ(w.Position(), 0x100);
  w.Close();
  EXPECT_EQ(w.model.FilePosition(), std::nullopt);
}

}  // namespace
}  // namespace tarvil::testing
