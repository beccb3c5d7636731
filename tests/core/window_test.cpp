// The main window: start state, "Открыть" and "Закрыть", the enabling chain,
// which table is on screen, and where each operation leaves the read position.
#include "window.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "files.h"
#include "memory_files.h"
#include "pe_builder.h"
#include "table_rows.h"
#include "text/errors.h"

namespace tarvil::testing {
namespace {

using B = Button;

// Collects the enabled buttons into a set, so one equality check catches a button that is wrongly
// on as well as one that is wrongly off.
std::set<B> EnabledButtons(const MainWindowModel& model) {
  std::set<B> on;
  for (int b = 0; b < kButtonCount; ++b) {
    if (model.Enabled(static_cast<B>(b))) on.insert(static_cast<B>(b));
  }
  return on;
}

const std::set<B> kClosed = {B::kOpen};
// Compared exactly: "PE Header", "Section Header" and "Imports" must still be off right after a
// file is opened.
const std::set<B> kOpened = {B::kClose, B::kDosHeader, B::kDump, B::kSave, B::kStructure};

// A small PE file with two sections and imports.
Bytes SamplePe() {
  PeLayout layout;
  // The .text bytes lie at 400h to 5FFh in the file. The read position test relies on this, as it
  // expects the import descriptors right behind them at 600h.
  layout.sections = {{".text", 0x100, 0x1000, 0x200, 0x400, 0x60000020}};
  layout.imports = {{"KERNEL32.dll", {{0x10, "ExitProcess"}}}};
  return BuildPe(layout);
}

TEST(WindowTest, StartState) {
  Window w;
  EXPECT_EQ(EnabledButtons(w.model), kClosed);
  EXPECT_FALSE(w.model.HexTableVisible());
  EXPECT_TRUE(w.model.DataTable().empty());
  EXPECT_TRUE(w.model.HexTable().empty());
  EXPECT_EQ(w.model.SizeLabel(), "Размер = 0 ");
  EXPECT_EQ(w.model.dump_address, "0");
  EXPECT_EQ(w.model.FileName(), "");
  EXPECT_EQ(w.model.FilePosition(), std::nullopt);
  // A value-initialised Records has zeroed members, so these checks show that no stale bytes are
  // visible before the first header is read.
  const Records zero{};
  EXPECT_EQ(w.model.records().dos_header, zero.dos_header);
  EXPECT_EQ(w.model.records().pe_header, zero.pe_header);
  EXPECT_EQ(w.model.records().section_header, zero.section_header);
  EXPECT_EQ(w.model.records().import_descriptor, zero.import_descriptor);
  const SaveDialogModel& dialog = w.model.save_dialog();
  EXPECT_EQ(dialog.start_text, "0");
  EXPECT_EQ(dialog.end_text, "FF");
  EXPECT_EQ(dialog.file_name, "c:\\1.csv");
  EXPECT_EQ(dialog.format, ExportFormat::kCsv);
  EXPECT_EQ(dialog.style, CsvStyle::kPrefix0x);
}

TEST(WindowTest, OpenReadsNothingAndEnablesTheFileButtons) {
  Window w;
  w.Open("a.exe", SamplePe());
  EXPECT_EQ(EnabledButtons(w.model), kOpened);
  EXPECT_EQ(w.model.FileName(), "a.exe");
  ASSERT_NE(w.model.FilePosition(), std::nullopt);
  EXPECT_EQ(w.Position(), 0);
  EXPECT_TRUE(w.model.DataTable().empty());
  EXPECT_EQ(w.model.SizeLabel(), "Размер = 0 ");
  // Position 0 and a DOS record still zeroed show together that opening parsed nothing; the header
  // is read on the "DOS Header" click.
  EXPECT_EQ(w.model.records().dos_header, Records{}.dos_header);
}

TEST(WindowTest, CancellingTheOpenDialogOnlyHidesTheDump) {
  Window w;
  w.Open("a.exe", SamplePe());
  w.model.ShowDosHeader();
  w.model.ShowDumpPage();
  ASSERT_TRUE(w.model.HexTableVisible());
  // Closing leaves the dump on screen, so the hiding checked below can come only from the
  // cancelled open.
  w.Close();
  // Held as separate Rows values, so the later checks compare with the contents from before the
  // dialog and not with the live table.
  const Rows data = ToRows(w.model.DataTable());
  const Rows hex = ToRows(w.model.HexTable());
  w.ui.open_answers.push_back(std::nullopt);
  w.model.ChooseAndOpenFile();
  EXPECT_FALSE(w.model.HexTableVisible());
  EXPECT_EQ(w.model.DataTable(), data);
  EXPECT_EQ(w.model.HexTable(), hex);
  EXPECT_EQ(EnabledButtons(w.model), kClosed);
  EXPECT_EQ(w.model.FilePosition(), std::nullopt);
  EXPECT_EQ(w.model.FileName(), "");
}

TEST(WindowTest, AFailedOpenKeepsThePathAndOpensNothing) {
  Window w;
  w.Open("a.exe", SamplePe());
  w.model.ShowDumpPage();
  w.Close();
  w.ui.open_answers.push_back("missing.exe");
  // A try block instead of EXPECT_THROW, because the text carried by the exception is checked too.
  // ErrorBoxText adds the full stop, since the message ends in a letter.
  try {
    w.model.ChooseAndOpenFile();
    FAIL() << "opened a missing file";
  } catch (const OpenFileError& e) {
    EXPECT_EQ(ErrorBoxText(e.what()), "Cannot open file missing.exe.");
  }
  // The path is stored even though nothing was opened. A file name is therefore no sign of an open
  // file; the empty FilePosition is.
  EXPECT_EQ(w.model.FileName(), "missing.exe");
  EXPECT_EQ(EnabledButtons(w.model), kClosed);
  EXPECT_EQ(w.model.FilePosition(), std::nullopt);
  EXPECT_FALSE(w.model.HexTableVisible());
}

TEST(WindowTest, AFileHeldByAnotherHandleCannotBeOpenedUntilReleased) {
  // Declared first and so destroyed last: the folder is removed after the model and the streams
  // below have let go of the file.
  TempDir dir;
  const std::string path = dir.File("held.exe");
  WriteFile(path, SamplePe());
  CheckedUi ui;
  MainWindowModel model(ui);  // real files
  // Keeps the file open for as long as this pointer owns the stream, which is what makes the
  // viewer's own attempt fail.
  auto other = FileStream::OpenRead(path);
  ui.open_answers.push_back(path);
  try {
    model.ChooseAndOpenFile();
    FAIL() << "opened a held file";
  } catch (const OpenFileError& e) {
    EXPECT_EQ(ErrorBoxText(e.what()), "Cannot open file " + path + ".");
  }
  EXPECT_EQ(model.FileName(), path);
  EXPECT_EQ(EnabledButtons(model), kClosed);
  // Destroying the stream releases the file, so the same path must now open in the same model,
  // with no trace of the earlier failure in the buttons.
  other.reset();
  ui.open_answers.push_back(path);
  model.ChooseAndOpenFile();
  EXPECT_EQ(EnabledButtons(model), kOpened);
  // While the viewer holds it, nobody else opens it.
  EXPECT_THROW(FileStream::OpenRead(path), OpenFileError);
  model.CloseFile();
  // The returned stream is a temporary that dies at the end of the statement, so this check does
  // not keep the file held.
  EXPECT_NO_THROW(FileStream::OpenRead(path));
}

TEST(WindowTest, CloseChangesOnlyTheFileNameTheFileAndTheButtons) {
  Window w;
  w.Open("a.exe", SamplePe());
  w.model.ShowDosHeader();
  w.model.ShowPeHeader();
  w.model.dump_address = "10";
  w.model.ShowDumpPage();
  const Rows data = ToRows(w.model.DataTable());
  const Rows hex = ToRows(w.model.HexTable());
  const Records records = w.model.records();
  w.Close();
  EXPECT_EQ(w.model.FileName(), "");
  EXPECT_EQ(w.model.FilePosition(), std::nullopt);
  EXPECT_EQ(EnabledButtons(w.model), kClosed);
  EXPECT_TRUE(w.model.HexTableVisible());
  EXPECT_EQ(w.model.DataTable(), data);
  EXPECT_EQ(w.model.HexTable(), hex);
  // F8h is the size of the PE header record: 4 bytes of signature, 20 of file header and 224 of
  // optional header make 248. The dump and the closing leave this label alone.
  EXPECT_EQ(w.model.SizeLabel(), "Размер = F8 ");
  // Showing a dump page moves the address on by the 100h bytes of the page, so 10 became 110.
  // Closing does not reset it.
  EXPECT_EQ(w.model.dump_address, "110");
  EXPECT_EQ(w.model.records().pe_header, records.pe_header);
}

TEST(WindowTest, AfterReopeningTheOldRowsStayAndTheHeaderButtonsWaitForDosHeader) {
  Window w;
  w.Open("a.exe", SamplePe());
  w.model.ShowDosHeader();
  w.model.ShowPeHeader();
  const Rows rows = ToRows(w.model.DataTable());
  w.Close();
  // These bytes form no PE file, yet the open succeeds, because the contents are not examined at
  // this point. The table still shows the rows of a.exe.
  w.Open("b.exe", Pattern(300));
  EXPECT_EQ(w.model.DataTable(), rows);
  EXPECT_EQ(EnabledButtons(w.model), kOpened);
}

// --- Enabling chain and the visible table ---

struct ChainCase {
  // Becomes the last part of the test name, so it must be unique within the suite and hold only
  // letters, digits and underscores.
  const char* label;
  std::vector<B> clicks;  // after "Открыть"
  std::set<B> enabled;
  bool hex_visible;
};

class EnablingChain : public ::testing::TestWithParam<ChainCase> {};

// Plays the clicks of one case on a freshly opened file, then compares the full set of enabled
// buttons and the choice of visible table.
TEST_P(EnablingChain, ButtonsAndVisibleTableAfterClicks) {
  Window w;
  w.Open("a.exe", SamplePe());
  w.ui.modal_result = ModalResult::kCancel;  // "Сохранить" is cancelled
  for (B b : GetParam().clicks) {
    // Click ignores a disabled button without an error, so a sequence with an impossible step
    // would otherwise go on and test something else.
    ASSERT_TRUE(w.model.Enabled(b)) << ButtonName(b);
    // The answer has to be queued before the click, as the dialog asks for it while the click
    // runs.
    if (b == B::kOpen) w.ui.open_answers.push_back("a.exe");
    w.model.Click(b);
  }
  EXPECT_EQ(EnabledButtons(w.model), GetParam().enabled);
  EXPECT_EQ(w.model.HexTableVisible(), GetParam().hex_visible);
}

// Every button but these.
std::set<B> AllBut(std::initializer_list<B> left_out) {
  // Starts from the kButtons table, so a button added there is expected to be enabled unless the
  // caller leaves it out.
  std::set<B> buttons;
  for (const ButtonRow& row : kButtons) buttons.insert(row.button);
  for (B b : left_out) buttons.erase(b);
  return buttons;
}

// Reading the DOS header adds just "PE Header" to the buttons of an opened file.
const std::set<B> kAfterDos = {B::kClose, B::kDosHeader, B::kPeHeader,
                               B::kDump,  B::kSave,      B::kStructure};
// After "PE Header" every button but "Открыть" is enabled.
const std::set<B> kAfterPe = AllBut({B::kOpen});

// A repeated "DOS Header" click turns "Section Header" off but leaves "Imports" on, and "PE
// Header" brings the former back. Closing keeps the dump visible, and reopening returns to the
// buttons of a newly opened file.
INSTANTIATE_TEST_SUITE_P(
    Sequences, EnablingChain,
    ::testing::Values(
        ChainCase{"open", {}, kOpened, false}, ChainCase{"dos", {B::kDosHeader}, kAfterDos, false},
        ChainCase{"pe", {B::kDosHeader, B::kPeHeader}, kAfterPe, false},
        ChainCase{"dos_after_pe_keeps_imports",
                  {B::kDosHeader, B::kPeHeader, B::kDosHeader},
                  AllBut({B::kOpen, B::kSectionHeader}),
                  false},
        ChainCase{"pe_again_enables_sections",
                  {B::kDosHeader, B::kPeHeader, B::kDosHeader, B::kPeHeader},
                  kAfterPe,
                  false},
        ChainCase{"views_change_no_button",
                  {B::kDosHeader, B::kPeHeader, B::kSectionHeader, B::kImports, B::kSave},
                  kAfterPe,
                  false},
        ChainCase{"dump_shows_hex", {B::kDump}, kOpened, true},
        ChainCase{"save_leaves_hex", {B::kDump, B::kSave}, kOpened, true},
        ChainCase{"dos_hides_hex", {B::kDump, B::kDosHeader}, kAfterDos, false},
        ChainCase{"pe_hides_hex", {B::kDosHeader, B::kDump, B::kPeHeader}, kAfterPe, false},
        ChainCase{"section_hides_hex",
                  {B::kDosHeader, B::kPeHeader, B::kDump, B::kSectionHeader},
                  kAfterPe,
                  false},
        ChainCase{"imports_hide_hex",
                  {B::kDosHeader, B::kPeHeader, B::kDump, B::kImports},
                  kAfterPe,
                  false},
        ChainCase{"close_keeps_hex", {B::kDosHeader, B::kDump, B::kClose}, kClosed, true},
        ChainCase{
            "close_then_open", {B::kDosHeader, B::kPeHeader, B::kClose, B::kOpen}, kOpened, false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(WindowTest, ClickRunsOnlyEnabledButtons) {
  Window w;
  // With no file open the header views do nothing.
  w.model.Click(B::kDosHeader);
  w.model.Click(B::kDump);
  EXPECT_TRUE(w.model.DataTable().empty());
  EXPECT_FALSE(w.model.HexTableVisible());
  w.Open("a.exe", SamplePe());
  w.model.Click(B::kSectionHeader);  // disabled until "PE Header"
  EXPECT_TRUE(w.model.DataTable().empty());
  // The empty table alone could hide a read without a result; position 0 shows that the disabled
  // button did not touch the file either.
  EXPECT_EQ(w.Position(), 0);
}

// --- Clicks without a file, and the table revisions ---

// Every cell of a table, read the way the faces read them.
std::vector<std::vector<std::string>> Cells(const Table& table) {
  std::vector<std::vector<std::string>> cells(table.size());
  for (size_t r = 0; r < table.size(); ++r) {
    // Column 0 is the caption and the sub-items follow from 1, hence <=. A caption-only row has a
    // SubCount of 0 and gives one cell, which keeps it distinct from a row with empty sub-items.
    for (int c = 0; c <= table.SubCount(r); ++c) cells[r].emplace_back(table.Cell(r, c));
  }
  return cells;
}

// Everything a click could change, the scripted user's side included.
struct WindowState {
  std::set<B> enabled;
  bool hex_visible;
  std::vector<std::vector<std::string>> data, hex;
  // The revisions reveal a table that was cleared and refilled with equal rows, which comparing
  // the cells would miss.
  uint64_t data_revision, hex_revision;
  std::string size_label, addr, file_name;
  std::optional<int64_t> position;
  Records records;
  std::string beg, end, out;
  ExportFormat format;
  CsvStyle style;
  std::vector<std::string> messages;
  int modal_calls, save_dialog_calls;
  // Scripted answers still waiting; an open dialog that came up and took one would lower the
  // count.
  size_t open_answers;

  explicit WindowState(const Window& w)
      : enabled(EnabledButtons(w.model)),
        hex_visible(w.model.HexTableVisible()),
        data(Cells(w.model.DataTable())),
        hex(Cells(w.model.HexTable())),
        data_revision(w.model.DataRevision()),
        hex_revision(w.model.HexRevision()),
        size_label(w.model.SizeLabel()),
        addr(w.model.dump_address),
        file_name(w.model.FileName()),
        position(w.model.FilePosition()),
        records(w.model.records()),
        beg(w.model.save_dialog().start_text),
        end(w.model.save_dialog().end_text),
        out(w.model.save_dialog().file_name),
        format(w.model.save_dialog().format),
        style(w.model.save_dialog().style),
        messages(w.ui.messages),
        modal_calls(w.ui.modal_calls),
        save_dialog_calls(w.ui.save_dialog_calls),
        open_answers(w.ui.open_answers.size()) {}

  bool operator==(const WindowState& o) const {
    // Compares the four records one by one, so a new record in Records needs a line here.
    const auto same_records = [&] {
      return records.dos_header == o.records.dos_header &&
             records.pe_header == o.records.pe_header &&
             records.section_header == o.records.section_header &&
             records.import_descriptor == o.records.import_descriptor;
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

// Builds a new window for each pairing of a starting state and a button, so no click can affect
// the next check. The state is captured after the preparation and must be equal after the run.
TEST(WindowTest, EveryClickButOpenDoesNothingWithoutAFile) {
  // Windows without a file: at start, after a failed open, and after a file
  // was viewed, dumped and closed (the tables and records still full).
  const std::vector<std::pair<const char*, std::function<void(Window&)>>> windows = {
      {"at_start", [](Window&) {}},
      {"after_a_failed_open",
       [](Window& w) {
         w.ui.open_answers.push_back("missing.exe");
         EXPECT_THROW(w.model.ChooseAndOpenFile(), OpenFileError);
       }},
      {"after_close",
       [](Window& w) {
         w.Open("a.exe", SamplePe());
         w.model.ShowDosHeader();
         w.model.ShowPeHeader();
         w.model.ShowDumpPage();
         w.Close();
       }},
  };
  for (const auto& [label, prepare] : windows) {
    for (const ButtonRow& button : kButtons) {
      // "Открыть" is the click that opens a file.
      if (button.button == B::kOpen) continue;
      Window w;
      prepare(w);
      w.ui.modal_result = ModalResult::kOk;  // "OK", should the save dialog come up
      // Differs from the starting "0" and is set before the snapshot, so a dump that ran by
      // mistake would show up as a moved address.
      w.model.dump_address = "10";
      const WindowState before(w);
      // Run and not Click: Click does nothing for a disabled button, so it could not show how the
      // operation itself behaves without a file.
      w.model.Run(button.button);
      EXPECT_TRUE(WindowState(w) == before) << label << ": " << button.name;
    }
  }
}

// A file given from outside replaces the one open and shows its own DOS
// header; one that does not open leaves the window closed on the rows before.
TEST(WindowTest, AFileFromOutsideOpensOnItsDosHeader) {
  Window w;
  w.Open("a.exe", SamplePe());
  w.model.ShowDosHeader();
  w.model.ShowPeHeader();
  w.model.ShowDumpPage();
  PeLayout other;
  // Differs from the 80h that SamplePe has here, so the C8 in the last row proves that the rows
  // come from b.exe.
  other.e_lfanew = 0xC8;
  w.fs.files["b.exe"] = BuildPe(other);

  w.model.OpenFile("b.exe");
  EXPECT_EQ(w.model.FileName(), "b.exe");
  EXPECT_FALSE(w.model.HexTableVisible());
  ASSERT_EQ(w.model.DataTable().size(), 17u);
  EXPECT_EQ(w.model.DataTable().Cell(16, 3), "C8");
  EXPECT_EQ(w.model.SizeLabel(), "Размер = 40 ");
  // OpenFile goes one step further than the dialog, which stops at kOpened: it also reads the DOS
  // header. The buttons that "PE Header" had enabled for a.exe are off again.
  EXPECT_EQ(EnabledButtons(w.model), kAfterDos);
  EXPECT_EQ(w.Position(), 0x40);

  // The failed open still closes b.exe and takes over the new name, while the rows of b.exe stay
  // in the table.
  EXPECT_THROW(w.model.OpenFile("missing.exe"), OpenFileError);
  EXPECT_EQ(w.model.FileName(), "missing.exe");
  EXPECT_EQ(EnabledButtons(w.model), kClosed);
  EXPECT_EQ(w.model.DataTable().Cell(16, 3), "C8");
}

// A file whose import directory lies in no section.
Bytes PeWithoutImportSection() {
  PeLayout layout;
  layout.sections = {{".text", 0x100, 0x1000, 0x200, 0x400, 0x60000020}};
  Bytes file = BuildPe(layout);
  // The PE header starts at 80h. The import entry lies 80h further in: 24 bytes of signature and
  // file header, 96 of optional header fields and 8 for the export entry. RVA 9000h is far beyond
  // .text, which starts at 1000h.
  Put32(file, 0x80 + 0x80, 0x9000);  // the import directory's RVA
  return file;
}

struct RevisionCase {
  const char* label;
  // Chooses the file: true for SamplePe, false for the one whose import directory cannot be
  // located.
  bool imports_found;
  std::vector<B> before;  // clicks after "Открыть"
  const char* addr;
  B click;
  // Exact growth expected from the one click under test, not from the clicks leading up to it.
  uint64_t data_growth, hex_growth;
};

class Revisions : public ::testing::TestWithParam<RevisionCase> {};

// Faces can use a revision to tell whether rows changed, so this counts how far one click moves
// the revision of either table. A click that replaces or clears rows adds one; any other adds
// nothing.
TEST_P(Revisions, GrowOnlyWhenAClickReplacesOrClearsTheRows) {
  const RevisionCase& c = GetParam();
  Window w;
  w.Open("a.exe", c.imports_found ? SamplePe() : PeWithoutImportSection());
  w.ui.modal_result = ModalResult::kCancel;
  for (B b : c.before) w.model.Click(b);
  // Set after the preparing clicks, because a dump among them moves the address on.
  w.model.dump_address = c.addr;
  const uint64_t data = w.model.DataRevision();
  const uint64_t hex = w.model.HexRevision();
  const auto data_cells = Cells(w.model.DataTable());
  try {
    w.model.Click(c.click);
  } catch (const Exception&) {
    // An address that does not convert; the page was cleared first.
  }
  EXPECT_EQ(w.model.DataRevision() - data, c.data_growth);
  EXPECT_EQ(w.model.HexRevision() - hex, c.hex_growth);
  // An unchanged revision promises unchanged rows, so the cells are compared in that case. Growth
  // makes no promise that the contents differ.
  if (c.data_growth == 0) {
    EXPECT_EQ(Cells(w.model.DataTable()), data_cells);
  }
}

// Imports that are not found leave the old rows and the revision alone. A bad dump address still
// counts as one change, since the page is cleared before the address is converted.
INSTANTIATE_TEST_SUITE_P(
    Clicks, Revisions,
    ::testing::Values(
        RevisionCase{"dos", true, {}, "0", B::kDosHeader, 1, 0},
        RevisionCase{"pe", true, {B::kDosHeader}, "0", B::kPeHeader, 1, 0},
        RevisionCase{"section", true, {B::kDosHeader, B::kPeHeader}, "0", B::kSectionHeader, 1, 0},
        RevisionCase{"imports", true, {B::kDosHeader, B::kPeHeader}, "0", B::kImports, 1, 0},
        RevisionCase{
            "imports_not_found", false, {B::kDosHeader, B::kPeHeader}, "0", B::kImports, 0, 0},
        RevisionCase{"dump", true, {B::kDosHeader}, "0", B::kDump, 0, 1},
        RevisionCase{"dump_of_a_bad_address", true, {B::kDump}, "zz", B::kDump, 0, 1},
        RevisionCase{"save", true, {B::kDosHeader, B::kDump}, "0", B::kSave, 0, 0},
        RevisionCase{"close", true, {B::kDosHeader, B::kDump}, "0", B::kClose, 0, 0}),
    [](const auto& info) { return std::string(info.param.label); });

// --- Read position after each operation ---

TEST(WindowTest, ReadPositionAfterEachOperation) {
  Window w;
  Bytes file = SamplePe();
  // Brings the file to exactly 800h bytes, so the pattern appended next starts at 800h. Its bytes
  // run 1, 6, 11 and so on, which makes a section header read from there recognisable.
  file.resize(0x800);
  const Bytes tail = Pattern(0x800, 5, 1);
  file.insert(file.end(), tail.begin(), tail.end());
  w.Open("a.exe", file);
  EXPECT_EQ(w.Position(), 0);
  w.model.ShowDosHeader();
  EXPECT_EQ(w.Position(), 0x40);
  w.model.ShowPeHeader();
  // The DOS header points to 80h and F8h bytes are read there, which leaves the position at 178h,
  // where the section headers begin.
  EXPECT_EQ(w.Position(), 0x80 + 0xF8);
  w.model.ShowNextSectionHeader();
  EXPECT_EQ(w.Position(), 0x80 + 0xF8 + 0x28);
  // Imports: T = 600h, one descriptor and the terminator.
  w.model.ShowImports();
  // Two descriptors of 20 bytes each end at 628h. The position stays behind the terminator even
  // though the view also needs names stored elsewhere.
  EXPECT_EQ(w.Position(), 0x600 + 2 * 20);
  w.model.dump_address = "800";
  w.model.ShowDumpPage();
  EXPECT_EQ(w.Position(), 0x900);
  w.model.dump_address = "zz";
  // The address is converted before the file is touched, so a bad one leaves the position at the
  // end of the previous page.
  EXPECT_THROW(w.model.ShowDumpPage(), ConversionError);
  EXPECT_EQ(w.Position(), 0x900);
  w.ui.modal_result = ModalResult::kCancel;
  w.model.SaveRange();
  EXPECT_EQ(w.Position(), 0x900);
  // "Section Header" reads the 40 bytes after the dump page.
  w.model.ShowNextSectionHeader();
  // The next header is taken from the current position and not from the section table: 900h plus
  // 28h gives 928h.
  EXPECT_EQ(w.Position(), 0x928);
  EXPECT_TRUE(std::equal(w.model.records().section_header.begin(),
                         w.model.records().section_header.end(), file.begin() + 0x900));
  // A confirmed export of 0..FF leaves it behind the range.
  TempDir dir;
  // Replaces the default c:\1.csv, so the export lands in the folder that is removed with the
  // test.
  w.model.save_dialog().file_name = dir.File("out.csv");
  w.ui.modal_result = ModalResult::kOk;
  w.model.SaveRange();
  // The end of the range is inclusive: 0 to FF is 100h bytes, so the position ends at 100h,
  // wherever it stood before.
  EXPECT_EQ(w.Position(), 0x100);
  w.Close();
  EXPECT_EQ(w.model.FilePosition(), std::nullopt);
}

}  // namespace
}  // namespace tarvil::testing
