// Runs the tarvil-cli program on PE files made by the builder and checks what
// it prints and how it exits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli_run.h"
#include "files.h"
#include "form/meanings.h"
#include "form/model.h"
#include "output.h"
#include "pe_builder.h"
#include "steps.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using tarvil::testing::BuildPe;
using tarvil::testing::CliRun;
using tarvil::testing::ImportLayout;
using tarvil::testing::JsonLines;
using tarvil::testing::PeLayout;
using tarvil::testing::Put32;
using tarvil::testing::ReadFile;
using tarvil::testing::RunCommand;
using tarvil::testing::SectionLayout;
using tarvil::testing::Slurp;
using tarvil::testing::TempDir;
using tarvil::testing::WriteFile;

// Runs the program with args, its output going to files in dir.
CliRun RunCli(const std::string& dir, const std::vector<std::string>& args) {
  // The program's own path comes first and the caller's arguments follow in the order given, since
  // the steps run in that order.
  std::vector<std::string> command = {TARVIL_CLI};
  command.insert(command.end(), args.begin(), args.end());
  return RunCommand(command, dir);
}

// The cells go through a vector of strings so that the result is an array even for one cell;
// Row({"0"}) gives ["0"], the form of a caption-only row.
json Row(std::vector<std::string> cells) {
  return json(cells);
}

// A PE32 file with a code section and two libraries of imports: the descriptor
// table lies at file offset 600h (RVA 3000h).
std::vector<uint8_t> StandardPe() {
  // The code section's 200h raw bytes at 400h end at 600h, where the descriptor table begins.
  // Tests that count on offsets such as 600h, 60Ch and 614h depend on these sizes.
  PeLayout layout;
  layout.sections = {{".text", 0x100, 0x1000, 0x200, 0x400, 0x60000020}};
  // Each function is a hint and a name. The import listing shows the hint in hex without leading
  // zeros, so 2Ah must come back as "2A" and FFFFh as "FFFF".
  layout.imports = {ImportLayout{"KERNEL32.dll", {{1, "ExitProcess"}, {0x2A, "GetTickCount"}}},
                    ImportLayout{"USER32.dll", {{0xFFFF, "MessageBoxA"}}}};
  return BuildPe(layout);
}

// Fixture for tests that run the whole program on a real file. GoogleTest builds a new object for
// each test, so each one starts from a freshly written standard.exe and may patch copies or export
// beside it without touching another test.
class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_.path();
    pe_path_ = dir_ + "/standard.exe";
    // The bytes stay in memory as well as on disk: tests derive patched files from them, and the
    // export test compares them with the file to prove that it was not changed.
    pe_bytes_ = StandardPe();
    WriteFile(pe_path_, pe_bytes_);
  }
  CliRun Run(const std::vector<std::string>& args) { return RunCli(dir_, args); }

  // Runs with --json and the options; expects exit status 0 and one line per step.
  std::vector<json> RunJson(const std::vector<std::string>& steps,
                            const std::vector<std::string>& options = {}) {
    // The caller's options go before --json and the steps, so "--meanings" can be added without
    // moving a step. The line of steps[i] is therefore lines[i].
    std::vector<std::string> args = options;
    args.push_back("--json");
    args.insert(args.end(), steps.begin(), steps.end());
    const CliRun result = Run(args);
    // Status 0 is expected even when a step raises an error box: the error is reported in that
    // step's line, and only a disabled button or a usage error changes the status. These checks do
    // not stop the test, so callers that index the result assert its size first.
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    std::vector<json> lines = JsonLines(result.out);
    EXPECT_EQ(lines.size(), steps.size());
    return lines;
  }

  TempDir temp_{"tarvil-cli"};
  std::string dir_;
  std::string pe_path_;
  std::vector<uint8_t> pe_bytes_;
};

// --- Exit status, stopping and usage errors -------------------------------

struct StatusCase {
  std::vector<std::string> steps;  // "F" stands for the standard file's path
  int status;
  size_t lines;            // JSON lines printed before the run ended
  std::string err_step;    // the step named on stderr
  std::string err_button;  // the button caption named on stderr
};

TEST_F(CliTest, ExitStatusAndStoppingAtADisabledButton) {
  // A step that meets a disabled button prints no line, so the count is that of the steps before
  // it. After "open=F", "dos", "section" there are 2 lines, because "section" needs "pe" first;
  // going back to "dos" after "pe" disables it again, which gives 4. A failed open does print its
  // line, but leaves "close" disabled, hence 1 line and status 1.
  const StatusCase cases[] = {
      {{"open=F", "dos", "pe", "section", "imports", "dump", "close"}, 0, 7, "", ""},
      {{"open=NO SUCH FILE", "close"}, 1, 1, "close", "Закрыть"},
      {{"dos"}, 1, 0, "dos", "DOS Header"},
      {{"open=F", "pe"}, 1, 1, "pe", "PE Header"},
      {{"open=F", "dos", "section"}, 1, 2, "section", "Section Header"},
      {{"open=F", "dos", "pe", "dos", "section"}, 1, 4, "section", "Section Header"},
      {{"open=F", "dos", "imports"}, 1, 2, "imports", "Import Dir Table"},
      {{"open=F", "open=F"}, 1, 1, "open=F", "Открыть"},
      {{"open=F", "close", "open-cancel", "close"}, 1, 3, "close", "Закрыть"},
      {{"open-cancel", "dump"}, 1, 1, "dump", "Показать Dump"},
      {{"addr=10", "beg=1", "save"}, 1, 2, "save", "Сохранить"},
      {{"save-cancel"}, 1, 0, "save-cancel", "Сохранить"},
      {{"open=F", "close", "section"}, 1, 2, "section", "Section Header"},
  };
  for (const StatusCase& c : cases) {
    std::vector<std::string> args = {"--json"};
    std::string joined;
    for (const std::string& step : c.steps) {
      // Only the argument gets the real path; the trace keeps the short "open=F", so a failing
      // case can be matched with its row in the table.
      args.push_back(step == "open=F" ? "open=" + pe_path_ : step);
      joined += step + " ";
    }
    SCOPED_TRACE(joined);
    const CliRun result = Run(args);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(JsonLines(result.out).size(), c.lines);
    if (c.status == 0) {
      EXPECT_EQ(result.err, "");
    } else {
      // The step must be quoted exactly as it was passed, so the same substitution is made here as
      // for the arguments. Searching with the quotation marks keeps "save" from being satisfied by
      // "save-cancel".
      EXPECT_NE(
          result.err.find("\"" + (c.err_step == "open=F" ? "open=" + pe_path_ : c.err_step) + "\""),
          std::string::npos)
          << result.err;
      EXPECT_NE(result.err.find("\"" + c.err_button + "\""), std::string::npos) << result.err;
    }
  }
}

TEST_F(CliTest, DisabledButtonStopsBeforeLaterSteps) {
  // The export after the refused click must not run.
  const std::string out = dir_ + "/after-stop.bin";
  // The file name and format are set before the refused step, and an open file is enough to enable
  // saving. Had the run gone on to "save", it would have had all it needs to write the file, so
  // the file's absence proves the stop.
  const CliRun result =
      Run({"open=" + pe_path_, "out=" + out, "format=bin", "dos", "section", "save"});
  EXPECT_EQ(result.status, 1);
  EXPECT_FALSE(fs::exists(out));
  EXPECT_NE(result.err.find("Section Header"), std::string::npos);
  // The human output still shows what ran before the refused step.
  EXPECT_NE(result.out.find("PEHeaderAddr"), std::string::npos);
  // Each step that runs is echoed as "> step" before its output; a refused one must not even be
  // echoed.
  EXPECT_EQ(result.out.find("> section"), std::string::npos);
}

TEST_F(CliTest, UsageErrorsRunNothing) {
  const std::string out = dir_ + "/usage.bin";
  // A valid run that would write a file. The faulty argument is put after it, so the test passes
  // only if the whole command line is checked before the first step runs.
  const std::vector<std::string> prefix = {"open=" + pe_path_, "out=" + out, "format=bin", "save"};
  // The cases cover an unknown step, a missing value, a value on a step that takes none, values
  // outside the allowed set, an empty argument and unknown options. Names and values are
  // case-sensitive: "DOS" and "format=CSV" fail where "dos" and "format=csv" work. The last case
  // puts another valid step before the bad option.
  const std::vector<std::vector<std::string>> cases = {
      {"bogus"},
      {"open"},
      {"dos=1"},
      {"open-cancel=x"},
      {"format=xml"},
      {"format=CSV"},
      {"style=H"},
      {"style="},
      {"DOS"},
      {""},
      {"--no-such-option"},
      {"save", "-x"},
  };
  for (const auto& tail : cases) {
    std::vector<std::string> args = {"--json"};
    args.insert(args.end(), prefix.begin(), prefix.end());
    args.insert(args.end(), tail.begin(), tail.end());
    SCOPED_TRACE(tail.front());
    const CliRun result = Run(args);
    // Status 2 marks a command line that was refused as a whole, as against 1 for a run that began
    // and stopped at a disabled button.
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err, "");
    EXPECT_FALSE(fs::exists(out)) << "a step ran before the usage error";
  }
  // No step at all is a usage error too.
  const CliRun none = Run({"--json"});
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.out, "");
}

TEST_F(CliTest, HelpListsEveryStep) {
  const CliRun result = Run({"--help"});
  EXPECT_EQ(result.status, 0);
  // The first word of each line of the help: a step or an option begins its
  // line, so a name found only inside another line's text is not listed.
  std::set<std::string> listed;
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string first;
    // A blank line holds no word and adds nothing. A usage such as "open=PATH" has no space in it,
    // so it is compared whole with the first word of its line.
    if (words >> first) listed.insert(first);
  }
  std::vector<std::string> usages = {"--json", "--meanings"};
  // Taking the usages from the program's own table means that a step added there must appear in
  // the help without any change to this test.
  for (const tarvil::cli::StepRow& row : tarvil::cli::StepTable()) usages.push_back(row.Usage());
  // The steps as users know them, and one for each header view of the table.
  for (const std::string step : {"open=PATH", "open-cancel", "close", "dos", "pe", "section",
                                 "imports", "addr=TEXT", "dump", "beg=TEXT", "end=TEXT", "out=PATH",
                                 "format=csv|bin", "style=0x|h", "save", "save-cancel"}) {
    // This works against the table rather than the help: were a step dropped from the table, the
    // help could lose it too and the last loop would still pass.
    EXPECT_NE(std::find(usages.begin(), usages.end(), step), usages.end()) << step;
  }
  for (const tarvil::ButtonRow& row : tarvil::kButtons) {
    if (tarvil::IsHeaderView(row.button)) {
      // Each button that shows a header view must have a step of its own in the table, so a new
      // view cannot be added to the buttons alone.
      EXPECT_NE(std::find(usages.begin(), usages.end(), row.step), usages.end()) << row.step;
    }
  }
  for (const std::string& step : usages) {
    EXPECT_EQ(listed.count(step), 1u) << step << " does not begin a line of:\n" << result.out;
  }
}

// --- The JSON object of a step ---------------------------------------------

void ExpectWellFormedState(const json& line) {
  // The comparison is of whole sets, so an additional key fails as much as an absent one. It fits
  // only runs without --meanings, which adds "lsvDataMeanings".
  const std::set<std::string> keys = {"step",        "error",   "message",  "visible",
                                      "lsvData",     "lsvHex",  "labSize",  "edtAddr",
                                      "edtFileName", "enabled", "position", "save"};
  std::set<std::string> seen;
  for (const auto& item : line.items()) seen.insert(item.key());
  EXPECT_EQ(seen, keys);
  EXPECT_TRUE(line["step"].is_string());
  EXPECT_TRUE(line["error"].is_null() || line["error"].is_string());
  EXPECT_TRUE(line["message"].is_null() || line["message"].is_string());
  EXPECT_TRUE(line["visible"] == "lsvData" || line["visible"] == "lsvHex");
  for (const char* table : {"lsvData", "lsvHex"}) {
    // A failed ASSERT leaves only this helper; the calling test goes on to its next check.
    ASSERT_TRUE(line[table].is_array());
    for (const json& row : line[table]) {
      ASSERT_TRUE(row.is_array());
      // A row is either a caption alone, one cell, or a full row of four cells; no other length is
      // allowed in either table.
      EXPECT_TRUE(row.size() == 1 || row.size() == 4) << row;
      for (const json& cell : row) EXPECT_TRUE(cell.is_string());
    }
  }
  for (const char* text : {"labSize", "edtAddr", "edtFileName"}) {
    EXPECT_TRUE(line[text].is_string()) << text;
  }
  std::set<std::string> buttons;
  for (const tarvil::ButtonRow& row : tarvil::kButtons) buttons.insert(row.name);
  std::set<std::string> seen_buttons;
  for (const auto& item : line["enabled"].items()) {
    seen_buttons.insert(item.key());
    EXPECT_TRUE(item.value().is_boolean());
  }
  // Every button must be present whether enabled or not, so a reader of the output need not treat
  // an absent name as a third state.
  EXPECT_EQ(seen_buttons, buttons);
  EXPECT_TRUE(line["position"].is_null() || line["position"].is_number_integer());
  const json& save = line["save"];
  ASSERT_TRUE(save.is_object());
  // Five entries together with the five names checked below leave no room for any other.
  EXPECT_EQ(save.size(), 5u);
  for (const char* text : {"beg", "end", "file"}) EXPECT_TRUE(save[text].is_string()) << text;
  EXPECT_TRUE(save["format"] == "csv" || save["format"] == "bin");
  EXPECT_TRUE(save["style"] == "0x" || save["style"] == "h");
}

TEST_F(CliTest, EveryStepPrintsTheWholeStateUnderEveryKey) {
  // The checks below pick lines by their place here: 1 is the open, 2 to 4 the header views, 7 the
  // imports, 13 the cancelled save and 14 the close. A step put in between shifts all the indexes
  // after it. The cancelled open comes first because it changes nothing and so shows the start-up
  // state.
  const std::vector<std::string> steps = {"open-cancel",
                                          "open=" + pe_path_,
                                          "dos",
                                          "pe",
                                          "section",
                                          "addr=0",
                                          "dump",
                                          "imports",
                                          "beg=10",
                                          "end=1F",
                                          "out=" + dir_ + "/x.csv",
                                          "format=bin",
                                          "style=h",
                                          "save-cancel",
                                          "close"};
  const std::vector<json> lines = RunJson(steps);
  ASSERT_EQ(lines.size(), steps.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(steps[i]);
    ExpectWellFormedState(lines[i]);
    EXPECT_EQ(lines[i]["step"], steps[i]);
    EXPECT_TRUE(lines[i]["error"].is_null());
  }

  // The state at start-up, seen after a cancelled open.
  const json& start = lines[0];
  EXPECT_EQ(start["lsvData"], json::array());
  EXPECT_EQ(start["lsvHex"], json::array());
  EXPECT_EQ(start["labSize"], "Размер = 0 ");
  EXPECT_EQ(start["edtAddr"], "0");
  EXPECT_EQ(start["edtFileName"], "");
  EXPECT_EQ(start["position"], nullptr);
  EXPECT_EQ(start["visible"], "lsvData");
  // Only "Открыть" is enabled at start.
  json start_enabled = json::object();
  // The expected object is built from the button table and compared whole, so one more enabled
  // button, or one more button in the output, fails the test.
  for (const tarvil::ButtonRow& row : tarvil::kButtons) {
    start_enabled[row.name] = row.button == tarvil::Button::kOpen;
  }
  EXPECT_EQ(start["enabled"], start_enabled);
  // The outer parentheses are needed: the preprocessor does not treat braces as grouping, so the
  // commas inside would otherwise split the macro's arguments.
  EXPECT_EQ(
      start["save"],
      (json{
          {"beg", "0"}, {"end", "FF"}, {"file", "c:\\1.csv"}, {"format", "csv"}, {"style", "0x"}}));

  // Opening puts the path as given into edtFileName and enables the chain.
  EXPECT_EQ(lines[1]["edtFileName"], pe_path_);
  EXPECT_EQ(lines[1]["position"], 0);
  // The open button is off while a file is open, which is why a second "open=" stops a run with
  // status 1.
  EXPECT_EQ(lines[1]["enabled"]["btnOpen"], false);
  EXPECT_EQ(lines[1]["enabled"]["Button1"], true);
  EXPECT_EQ(lines[3]["enabled"]["Button3"], true);
  EXPECT_EQ(lines[3]["enabled"]["Button5"], true);

  // Header views: row counts, size labels and read positions.
  EXPECT_EQ(lines[2]["lsvData"].size(), 17u);
  // The label gives the size in hex without a suffix and ends with a space: the DOS header is 40h
  // bytes long, and reading it from offset 0 leaves the read position at 40h.
  EXPECT_EQ(lines[2]["labSize"], "Размер = 40 ");
  EXPECT_EQ(lines[2]["position"], 0x40);
  EXPECT_EQ(lines[3]["lsvData"].size(), 51u);
  EXPECT_EQ(lines[3]["lsvData"][0], Row({"---", "---", "--Main--", "---"}));
  // The first cell is the offset in the file and the second the offset within the header, so they
  // differ as soon as the header does not begin at 0: the PE header lies at 80h but its first
  // field at 00h.
  EXPECT_EQ(lines[3]["lsvData"][1], Row({"80h", "00h", "Magic", "PE"}));
  // The PE32 headers take F8h bytes: 4 for the signature, 14h for the file header and E0h for the
  // optional header. From 80h that ends at 178h, where the first section header begins.
  EXPECT_EQ(lines[3]["position"], 0x80 + 0xF8);
  EXPECT_EQ(lines[4]["lsvData"][0], Row({"178h", "00h", "SectName", ".text"}));
  // One section header is 28h bytes, so showing one moves the position from 178h to 1A0h.
  EXPECT_EQ(lines[4]["position"], 0x80 + 0xF8 + 0x28);

  // The dialog fields follow the steps that set them.
  EXPECT_EQ(lines[13]["save"], (json{{"beg", "10"},
                                     {"end", "1F"},
                                     {"file", dir_ + "/x.csv"},
                                     {"format", "bin"},
                                     {"style", "h"}}));
  EXPECT_FALSE(fs::exists(dir_ + "/x.csv"));  // cancelled

  // Closing: no file, only "Открыть" enabled, the rows stay.
  const json& closed = lines.back();
  EXPECT_EQ(closed["position"], nullptr);
  EXPECT_EQ(closed["edtFileName"], "");
  // The rows are those of the import listing, the last step that filled this table; the dialog
  // steps and the close must leave them alone.
  EXPECT_EQ(closed["lsvData"], lines[7]["lsvData"]);
  for (const auto& item : closed["enabled"].items()) {
    EXPECT_EQ(item.value(), item.key() == "btnOpen") << item.key();
  }
}

TEST_F(CliTest, CellsAreUtf8WithOddBytesReplaced) {
  // A section name in Windows-1251, with the unassigned byte 98h.
  PeLayout layout;
  SectionLayout section;
  // The escape \x98 ends at the "x" because that is not a hex digit; a letter from a to f in its
  // place would be taken into the escape. The name is the four bytes C0h, E9h, 98h, 78h.
  section.name = "\xC0\xE9\x98x";
  section.virtual_address = 0x1000;
  layout.sections = {section};
  const std::string path = dir_ + "/cp1251.exe";
  WriteFile(path, BuildPe(layout));
  const std::vector<json> lines = RunJson({"open=" + path, "dos", "pe", "section"});
  ASSERT_EQ(lines.size(), 4u);
  // C0h and E9h become the Cyrillic letters they stand for in Windows-1251, while 98h, which has
  // no letter there, comes out as the control character U+0098 and is not dropped.
  EXPECT_EQ(lines[3]["lsvData"][0][3], "Ай\u0098x");

  // A path that is not UTF-8 still gives valid JSON, the bad byte replaced.
  const std::vector<json> odd = RunJson({"open=" + dir_ + "/\xFF\"\x01.exe"});
  ASSERT_EQ(odd.size(), 1u);
  EXPECT_EQ(odd[0]["edtFileName"], dir_ + "/\uFFFD\"\x01.exe");
}

// --- Views, dump, export and the read position -----------------------------

TEST_F(CliTest, DumpSaveAndSectionShareTheReadPosition) {
  // A fake section header where the dump page ends, and a flag word at 44h
  // where the export leaves the read position plus 24h.
  std::vector<uint8_t> bytes = pe_bytes_;
  bytes[0x200] = 'F';
  bytes[0x201] = 'A';
  bytes[0x202] = 'K';
  bytes[0x203] = 'E';
  // 208h is 8 bytes into the fake header at 200h, the place of the first number after the
  // eight-byte name.
  Put32(bytes, 0x208, 0x12345678);
  // 44h is 20h + 24h: the export of 10h to 1Fh leaves the position at 20h, and the flags lie 24h
  // into a section header. The word sits between the DOS header, which ends at 40h, and the PE
  // header at 80h, so it disturbs neither view.
  Put32(bytes, 0x44, 0xC0000040);
  const std::string path = dir_ + "/walk.exe";
  WriteFile(path, bytes);
  const std::string out = dir_ + "/range.bin";

  // "section" reads 28h bytes from wherever the last step left the position. The dump of 100h to
  // 1FFh leaves 200h, so the first "section" shows the fake header and ends at 228h; the export
  // then leaves 20h, so the second ends at 48h. "dos" and "pe" are there to enable the button, and
  // must come first.
  const std::vector<std::string> steps = {"open=" + path, "dos",        "pe",     "addr=100",
                                          "dump",         "section",    "beg=10", "end=1F",
                                          "out=" + out,   "format=bin", "save",   "section"};
  const std::vector<json> lines = RunJson(steps);
  ASSERT_EQ(lines.size(), steps.size());

  const json& dump = lines[4];
  EXPECT_EQ(dump["visible"], "lsvHex");
  ASSERT_EQ(dump["lsvHex"].size(), 16u);
  EXPECT_EQ(dump["lsvHex"][0][0], "100");
  EXPECT_EQ(dump["lsvHex"][0][1], "100");
  EXPECT_EQ(dump["lsvHex"][15][0], "1F0");
  // The address box moves on by the 100h bytes just shown, 16 rows of 16, so another "dump" would
  // show the next page.
  EXPECT_EQ(dump["edtAddr"], "200");
  EXPECT_EQ(dump["position"], 0x200);
  EXPECT_EQ(dump["lsvData"], lines[3]["lsvData"]);  // the dump leaves lsvData alone

  const json& section = lines[5];
  EXPECT_EQ(section["visible"], "lsvData");
  ASSERT_EQ(section["lsvData"].size(), 6u);
  EXPECT_EQ(section["lsvData"][0][3], "FAKE");
  EXPECT_EQ(section["lsvData"][1][3], "12345678");
  EXPECT_EQ(section["position"], 0x228);
  // Going back to the header table hides the dump but does not clear it.
  EXPECT_EQ(section["lsvHex"], dump["lsvHex"]);

  const json& save = lines[10];
  EXPECT_TRUE(save["error"].is_null());
  EXPECT_EQ(save["position"], 0x20);
  EXPECT_EQ(save["lsvData"], section["lsvData"]);
  // The end address is included in the export: 10h to 1Fh is 16 bytes, which as an iterator range
  // runs up to, not including, 20h.
  EXPECT_EQ(ReadFile(out), std::vector<uint8_t>(bytes.begin() + 0x10, bytes.begin() + 0x20));

  const json& next = lines[11];
  EXPECT_EQ(next["position"], 0x48);
  EXPECT_EQ(next["lsvData"][5][2], "SectFlags");
  EXPECT_EQ(next["lsvData"][5][3], "C0000040");
}

TEST_F(CliTest, SaveStepsSetTheDialogBeforeOk) {
  struct ExportCase {
    std::vector<std::string> settings;
    std::string expected;
  };
  // Both ends are included, so 0 to 2 gives three bytes. In CSV each value is followed by a comma
  // and a space, the last one too. The style has no effect on a binary export, and when a setting
  // is given twice the later one holds, as the last case shows.
  const ExportCase cases[] = {
      {{"beg=0", "end=2"}, "0x4D, 0x5A, 0x90, "},
      {{"beg=0", "end=2", "style=h"}, "4Dh, 5Ah, 90h, "},
      {{"beg=1", "end=2", "style=h", "format=bin"}, "\x5A\x90"},
      {{"beg=0", "end=0", "format=bin", "format=csv"}, "0x4D, "},
  };
  for (const ExportCase& c : cases) {
    const std::string out = dir_ + "/export.out";
    // All cases write to the same path, so a file left by the case before could pass for the
    // output of a save that wrote nothing.
    fs::remove(out);
    std::vector<std::string> steps = {"open=" + pe_path_, "out=" + out};
    steps.insert(steps.end(), c.settings.begin(), c.settings.end());
    steps.push_back("save");
    SCOPED_TRACE(c.expected);
    const std::vector<json> lines = RunJson(steps);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back()["error"].is_null());
    EXPECT_EQ(Slurp(out), c.expected);
  }
}

TEST_F(CliTest, SaveCancelWritesNothingAndKeepsThePosition) {
  const std::string out = dir_ + "/cancelled.csv";
  const std::vector<json> lines = RunJson({"open=" + pe_path_, "dos", "out=" + out, "save-cancel"});
  ASSERT_EQ(lines.size(), 4u);
  // 40h is where "dos" left the position. An export of the default range, 0 to FF, would have
  // moved it to 100h, so this also shows that nothing was read.
  EXPECT_EQ(lines[3]["position"], 0x40);
  EXPECT_TRUE(lines[3]["error"].is_null());
  EXPECT_FALSE(fs::exists(out));
}

// --- Error boxes and messages ----------------------------------------------

TEST_F(CliTest, ErrorBoxTextsCarryTheFullStopRule) {
  const std::string missing = dir_ + "/no such.exe";
  const std::string fifo = dir_ + "/fifo";
  // Opening a FIFO for reading normally waits until something opens it for writing. Nothing does
  // so here, so the program has to refuse it rather than wait.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct ErrorCase {
    std::vector<std::string> steps;
    std::string error;
  };
  // A full stop is added when the message's last character sorts after "." (2Eh): a path ending in
  // "e" gets one, while one ending in "-" (2Dh) or in "." itself does not. The number messages
  // quote the text as typed with 0x before it, so "12G" appears as '0x12G'. In each case only the
  // last step fails.
  const ErrorCase cases[] = {
      {{"open=" + missing}, "Cannot open file " + missing + "."},
      {{"open=" + dir_}, "Cannot open file " + dir_ + "."},
      {{"open=" + fifo}, "Cannot open file " + fifo + "."},
      // No full stop after a last character at or below ".".
      {{"open=" + dir_ + "/missing-"}, "Cannot open file " + dir_ + "/missing-"},
      {{"open=" + dir_ + "/missing."}, "Cannot open file " + dir_ + "/missing."},
      {{"open=" + pe_path_, "addr=12G", "dump"}, "'0x12G' is not a valid integer value."},
      {{"open=" + pe_path_, "beg=zz", "save"}, "'0xzz' is not a valid integer value."},
      {{"open=" + pe_path_, "out=" + dir_ + "/none/x.csv", "save"},
       "Cannot create file " + dir_ + "/none/x.csv."},
      {{"open=" + pe_path_, "out=" + pe_path_, "save"}, "Cannot create file " + pe_path_ + "."},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.error);
    const std::vector<json> lines = RunJson(c.steps);
    ASSERT_EQ(lines.size(), c.steps.size());
    EXPECT_EQ(lines.back()["error"], c.error);
    EXPECT_TRUE(lines.back()["message"].is_null());
    for (size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_TRUE(lines[i]["error"].is_null());
  }
  // A failed open keeps the path and opens nothing.
  const std::vector<json> failed = RunJson({"open=" + missing});
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0]["edtFileName"], missing);
  EXPECT_EQ(failed[0]["position"], nullptr);
  EXPECT_EQ(failed[0]["enabled"]["btnOpen"], true);
  // Exporting into the viewed file left it untouched.
  EXPECT_EQ(ReadFile(pe_path_), pe_bytes_);
}

TEST_F(CliTest, OpenTakesThePathAfterTheFirstEqualsSign) {
  // The path holds an equals sign of its own; a split at the last one would leave a step name that
  // is not known and end in a usage error.
  const std::string path = dir_ + "/a=b.exe";
  WriteFile(path, pe_bytes_);
  const std::vector<json> lines = RunJson({"open=" + path, "dos"});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["edtFileName"], path);
  EXPECT_TRUE(lines[0]["error"].is_null());
  EXPECT_EQ(lines[1]["lsvData"][0], Row({"00h", "00h", "Magic", "MZ"}));
}

TEST_F(CliTest, ImportListingRowsAndPosition) {
  const std::vector<json> lines = RunJson({"open=" + pe_path_, "dos", "pe", "imports"});
  ASSERT_EQ(lines.size(), 4u);
  const json& imports = lines[3];
  EXPECT_TRUE(imports["message"].is_null());
  EXPECT_TRUE(imports["error"].is_null());
  const json& rows = imports["lsvData"];
  // KERNEL32.dll takes 7 rows: its index, three descriptor rows, "--func--" and two functions.
  // USER32.dll, with one function, takes 6.
  ASSERT_EQ(rows.size(), 13u);
  EXPECT_EQ(rows[0], Row({"0"}));
  EXPECT_EQ(rows[1][0], "600h");
  EXPECT_EQ(rows[1][2], "FuncNameList");
  // The offsets are those of fields in a descriptor at 600h: the name pointer at +0Ch and the
  // address table at +10h. A descriptor is 14h bytes long, so the second one begins at 614h.
  EXPECT_EQ(rows[2][0], "60Ch");
  // rfind with position 0 is a test for "begins with"; what stands inside the parentheses is left
  // unchecked.
  EXPECT_EQ(rows[2][3].get<std::string>().rfind("KERNEL32.dll (", 0), 0u) << rows[2];
  EXPECT_EQ(rows[3][0], "610h");
  EXPECT_EQ(rows[4], Row({"--func--"}));
  EXPECT_EQ(rows[5][2], "  ExitProcess()");
  EXPECT_EQ(rows[5][3], "1");
  EXPECT_EQ(rows[6][2], "  GetTickCount()");
  EXPECT_EQ(rows[6][3], "2A");
  EXPECT_EQ(rows[7], Row({"1"}));
  EXPECT_EQ(rows[8][0], "614h");
  EXPECT_EQ(rows[11], Row({"--func--"}));
  EXPECT_EQ(rows[12][2], "  MessageBoxA()");
  EXPECT_EQ(rows[12][3], "FFFF");
  // Three descriptors of 20 bytes are read, the two libraries and the empty one that ends the
  // table, which leaves the position at 63Ch.
  EXPECT_EQ(imports["position"], 0x600 + 20 * 3);
  // The import listing sets no size of its own; the label still shows that of the PE view.
  EXPECT_EQ(imports["labSize"], lines[2]["labSize"]);
}

TEST_F(CliTest, ImportDirectoryNotFoundShowsTheMessageAndKeepsTheRows) {
  PeLayout layout;
  SectionLayout text;
  text.name = ".text";
  text.virtual_address = 0x1000;
  text.size_of_raw_data = 0x200;
  text.pointer_to_raw_data = 0x200;
  layout.sections = {text};
  const std::string path = dir_ + "/noimports.exe";
  WriteFile(path, BuildPe(layout));
  const std::vector<json> lines = RunJson({"open=" + path, "dos", "pe", "imports"});
  ASSERT_EQ(lines.size(), 4u);
  // An import directory that cannot be located is reported as a message, not as an error, so
  // "error" stays null and the run ends with status 0.
  EXPECT_EQ(lines[3]["message"], "Ошибка расположения таблицы импорта");
  EXPECT_TRUE(lines[3]["error"].is_null());
  EXPECT_EQ(lines[3]["lsvData"], lines[2]["lsvData"]);
  // "pe" left the position at 178h. The position here is 28h further, the length of the file's one
  // section header, so although the rows are kept the position is not.
  EXPECT_EQ(lines[3]["position"], 0x80 + 0xF8 + 0x28);

  // For people, the unchanged table is not printed again: only the message.
  const CliRun human = Run({"open=" + path, "dos", "pe", "imports"});
  EXPECT_EQ(human.status, 0);
  const std::string tail = "\n> imports\nСообщение: Ошибка расположения таблицы импорта\n";
  // The sizes are unsigned: without this check an output shorter than the tail would make the
  // difference wrap round, and substr would throw instead of the test failing with the output
  // shown.
  ASSERT_GE(human.out.size(), tail.size());
  EXPECT_EQ(human.out.substr(human.out.size() - tail.size()), tail) << human.out;
}

// --- The format for people ---------------------------------------------------

TEST_F(CliTest, HumanFormatPrintsWhatChangedInAlignedColumns) {
  // Each step prints only what it changed: "addr=10" the address alone, "close" the emptied file
  // name, "open-cancel" nothing beyond its echo. The failed open shows both the path it keeps and
  // its error, and the status stays 0.
  const CliRun result =
      Run({"open=" + pe_path_, "dos", "addr=10", "close", "open-cancel", "open=" + dir_});
  EXPECT_EQ(result.status, 0);
  // The spaces at the end of the size line and of the empty file line are part of the output, so
  // an editor that strips trailing spaces would break this text. The lines of the raw string must
  // begin at the left margin for the same reason.
  const std::string expected = "> open=" + pe_path_ + "\nФайл: " + pe_path_ + "\n" + R"(> dos
Физ  Вирт  Имя            Значение
00h  00h   Magic          MZ
02h  02h   LastByteCount  90
04h  04h   PageCount      3
06h  06h   RelocCount     0
08h  08h   HeaderSize     4
0Ah  0Ah   MinAlloc       0
0Ch  0Ch   MaxAlloc       FFFF
0Eh  0Eh   InitSS         0
10h  10h   InitSP         B8
12h  12h   CheckSum       0
14h  14h   InitIP         0
16h  16h   InitCS         0
18h  18h   RelocAddr      40
1Ah  1Ah   OverlayCount   0
24h  24h   OEMIdentifier  0
26h  26h   OEMInfo        0
3Ch  3Ch   PEHeaderAddr   80
Размер = 40 
> addr=10
Адрес: 10
> close
Файл: 
> open-cancel
> open=)" + dir_ + "\nФайл: " + dir_ +
                               "\nОшибка: Cannot open file " + dir_ + ".\n";
  EXPECT_EQ(result.out, expected);
}

TEST_F(CliTest, HumanFormatAlignsByDisplayWidth) {
  // Twenty bytes: a full dump row and a row of four, two of them Cyrillic.
  const std::string path = dir_ + "/twenty.bin";
  WriteFile(path, {'A', 'B', 'C', 'D', 'E', 'F', 'G',  'H',  'I',  'J',
                   'K', 'L', 'M', 'N', 'O', 'P', 0xC0, 0xE9, 0x01, 'Z'});
  const CliRun result = Run({"open=" + path, "dump"});
  EXPECT_EQ(result.status, 0);
  // The short row has to be padded up to the text column. Each byte takes three characters, so the
  // 12 absent bytes make 36, plus the space after "5A" and the two between columns. The Cyrillic
  // letters are two bytes each in UTF-8 but one column wide, and the byte 01h shows as a blank.
  const std::string expected = "> open=" + path + "\nФайл: " + path + "\n" +
                               "> dump\n"
                               "Физ  Вирт  .0 .1 .2 .3 .4 .5 .6 .7 .8 .9 .A .B .C .D .E .F   Симв\n"
                               "0    0     41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50   "
                               "ABCDEFGHIJKLMNOP\n"
                               "10   10    C0 E9 01 5A" +
                               std::string(1 + 36 + 2, ' ') + "Ай Z\n";
  EXPECT_EQ(result.out, expected);
}

TEST(TerminalTextTest, KeepsCharactersEscapesTheRestAndCountsColumns) {
  struct Case {
    const char* what;
    std::string text;
    std::string shown;
    size_t columns;
  };
  // An escaped byte takes four columns, so two letters with three control characters between them
  // make 1 + 4 + 4 + 4 + 1 = 14. U+0085 is valid UTF-8 of two bytes but is escaped once, by its
  // code. Bytes that form no valid character are escaped one by one: the overlong pair gives 8
  // columns.
  const Case cases[] = {
      {"Russian and ASCII", "Размер = 40h", "Размер = 40h", 12},
      {"last and first letters of the simple block", "\u0400\u047F", "\u0400\u047F", 2},
      // U+0483 (lead D2h) is a combining mark: no column of its own.
      {"combining titlo after a letter", "\u0430\u0483б", "\u0430\u0483б", 2},
      {"wide CJK between letters", "я中я", "я中я", 4},
      {"C0, DEL and C1 controls", "а\x01\x7F\u0085б", "а\\x01\\x7F\\x85б", 14},
      {"a lead byte at the end", "аб\xD0", "аб\\xD0", 6},
      {"a lead byte before ASCII", "\xD0z", "\\xD0z", 5},
      {"a lone continuation byte", "\x80я", "\\x80я", 5},
      {"an overlong form of '/'", "\xC0\xAF", "\\xC0\\xAF", 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(tarvil::cli::TerminalText(c.text), c.shown);
    EXPECT_EQ(tarvil::cli::DisplayWidth(c.text), c.columns);
    std::string out = "> ";
    // The count returned covers the appended text alone, not the "> " already in the string, which
    // must be left as it was.
    EXPECT_EQ(tarvil::cli::AppendTerminalText(out, c.text), c.columns);
    EXPECT_EQ(out, "> " + c.shown);
  }
}

// The texts above at every place of a longer ASCII text, so that each of
// them lies across every boundary of the steps in which runs are looked at.
TEST(TerminalTextTest, TheSameWhereverACharacterLies) {
  struct Piece {
    std::string text, shown;
    size_t columns;
  };
  const Piece pieces[] = {{"я", "я", 1},        {"\xD0", "\\xD0", 4}, {"\x80", "\\x80", 4},
                          {"\x7F", "\\x7F", 4}, {"中", "中", 2},      {"ая", "ая", 2}};
  for (const Piece& piece : pieces) {
    for (size_t before = 0; before <= 34; ++before) {
      // With nothing after it a stray lead byte ends the text; with a "b" after it the byte is
      // followed by ASCII. Both must give the same escape, and must not swallow the "b".
      for (size_t after : {0, 1, 15, 16, 17}) {
        SCOPED_TRACE(piece.shown + " " + std::to_string(before) + " " + std::to_string(after));
        const std::string text = std::string(before, 'a') + piece.text + std::string(after, 'b');
        const std::string shown = std::string(before, 'a') + piece.shown + std::string(after, 'b');
        EXPECT_EQ(tarvil::cli::TerminalText(text), shown);
        EXPECT_EQ(tarvil::cli::DisplayWidth(text), before + piece.columns + after);
      }
    }
  }
}

// --- Output in proportion to what it shows ---------------------------------

// Garbage of count bytes: every value but NUL in turn from first, so control
// bytes, ASCII and bytes that are not ASCII all occur.
std::string Garbage(size_t count, unsigned first) {
  std::string text(count, ' ');
  // The remainder runs from 0 to 254, so adding 1 gives 1 to 255. With first = 7Fh the text begins
  // at 80h, reaches FFh at index 127 and goes on from 01h. A zero byte would end the name early
  // when it is read back from the import table.
  for (size_t i = 0; i < count; ++i) text[i] = static_cast<char>(1 + (first + i) % 255);
  return text;
}

struct LongNameCase {
  std::string what;
  size_t functions;        // functions in the one library
  size_t long_every;       // every so many functions has a long garbage name (0: none)
  size_t long_length;      // its length in bytes
  std::string library;     // the library's name
  std::string short_name;  // the name of the other functions
};

TEST_F(CliTest, HumanOutputOfLongGarbageNamesStaysNearItsJson) {
  const std::string long_library = Garbage(3000, 0x7F);
  const LongNameCase cases[] = {
      {"one long name among many short ones", 3000, 2999, 4000, "K.dll", "F"},
      {"one long name among empty ones", 3000, 2999, 4000, "K.dll", ""},
      {"every name long", 200, 1, 2000, "K.dll", ""},
      {"long library name, short functions", 500, 0, 0, long_library, "GetTickCount"},
      {"every tenth name long", 2000, 10, 300, "K.dll", "x"},
  };
  for (const LongNameCase& c : cases) {
    SCOPED_TRACE(c.what);
    PeLayout layout;
    layout.sections = {{".text", 0x100, 0x1000, 0x200, 0x400, 0x60000020}};
    ImportLayout library{c.library, {}};
    for (size_t i = 0; i < c.functions; ++i) {
      // The check for 0 also keeps the remainder from dividing by zero. With 3000 functions and
      // one in every 2999 long, only number 2998 is; with 1 every function is; with 10 it is
      // numbers 9, 19 and so on.
      const bool is_long = c.long_every != 0 && i % c.long_every == c.long_every - 1;
      library.functions.push_back(
          {static_cast<uint16_t>(i),
           is_long ? Garbage(c.long_length, static_cast<unsigned>(i)) : c.short_name});
    }
    layout.imports = {library};
    const std::string path = dir_ + "/long.exe";
    WriteFile(path, BuildPe(layout));
    const std::vector<std::string> steps = {"open=" + path, "dos", "pe", "imports"};

    std::vector<std::string> json_args = {"--json"};
    json_args.insert(json_args.end(), steps.begin(), steps.end());
    // Run is used here rather than RunJson because the test needs the size of the raw output as
    // well as the parsed lines.
    const CliRun as_json = Run(json_args);
    const CliRun human = Run(steps);
    ASSERT_EQ(as_json.status, 0) << as_json.err;
    ASSERT_EQ(human.status, 0) << human.err;
    const std::vector<json> lines = JsonLines(as_json.out);
    ASSERT_EQ(lines.size(), 4u);
    // The listing is whole: caption, three descriptor rows, "--func--", the functions.
    ASSERT_EQ(lines[3]["lsvData"].size(), 1 + 3 + 1 + c.functions);
    // Padding every row to the longest name would make the output grow as rows times length: 3000
    // rows beside one name of 4000 bytes would come to some 12 million bytes, though the names
    // themselves hold only a few thousand.
    EXPECT_LE(human.out.size(), 3 * as_json.out.size())
        << human.out.size() << " bytes against " << as_json.out.size() << " of JSON";

    // A function line of short cells takes no more than the capped columns:
    // offset and entry (at most 9 and 8 columns), the name column padded to
    // at most 48, the hint, with two spaces between.
    size_t function_lines = 0;
    std::istringstream text(human.out);
    for (std::string line; std::getline(text, line);) {
      if (line.find("  " + c.short_name + "()") == std::string::npos) continue;
      // The limit is 75 bytes. A line beyond it is passed over and not reported here, so if the
      // short rows were padded too far they would be missing from the count and fail the check
      // after the loop.
      if (line.size() > 9 + 2 + 8 + 2 + 48 + 2 + 4) continue;  // a long garbage name
      ++function_lines;
    }
    // The division gives the number of long names: 2000 / 10 = 200, so at least 1800 short lines
    // are wanted. Where every name is long, 200 / 1, the bound is 0 and only the size comparison
    // above counts.
    const size_t long_names = c.long_every == 0 ? 0 : c.functions / c.long_every;
    EXPECT_GE(function_lines, c.functions - long_names);
  }
}

// --- What the values mean ----------------------------------------------------

// The index of the first row whose name (or caption, for a caption-only row) is name.
size_t RowNamed(const json& rows, const std::string& name) {
  for (size_t r = 0; r < rows.size(); ++r) {
    // Full rows are matched by their third cell, the name, and caption-only rows by their single
    // cell. If nothing matches, the failure is recorded and 0 returned, so the caller goes on with
    // the first row.
    if (rows[r].size() == 4 ? rows[r][2] == name : rows[r][0] == name) return r;
  }
  ADD_FAILURE() << "no row " << name << " in " << rows;
  return 0;
}

// A time stamp as the date and time it gives in UTC, worked out by the C library.
std::string UtcText(uint32_t stamp) {
  const std::time_t time = stamp;
  std::tm tm{};
  gmtime_r(&time, &tm);
  // The result is 20 characters and a terminating zero, for instance 2020-09-13T12:26:40Z for
  // 1600000000. A 32-bit stamp ends in the year 2106, so the year stays at four digits.
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

TEST_F(CliTest, MeaningsInJsonGoAlongsideTheDataRows) {
  struct StampCase {
    uint32_t stamp;
    json utc;  // of the DateTime row
  };
  // 0 and FFFFFFFFh are expected to have no date, although the C library would turn both into one,
  // so their expected value is written as null and not worked out by UtcText.
  const StampCase cases[] = {
      {0, nullptr},
      {0xFFFFFFFF, nullptr},
      {1600000000, UtcText(1600000000)},
  };
  for (const StampCase& c : cases) {
    SCOPED_TRACE(c.stamp);
    PeLayout layout;
    layout.time_date_stamp = c.stamp;
    layout.sections = {{".text", 0x100, 0x1000, 0x200, 0x400, 0x60000020}};
    layout.imports = {ImportLayout{"KERNEL32.dll", {{1, "ExitProcess"}}},
                      ImportLayout{"USER32.dll", {{2, "MessageBoxA"}}}};
    const std::string path = dir_ + "/stamp.exe";
    WriteFile(path, BuildPe(layout));
    const std::vector<std::string> steps = {"open=" + path, "dos", "pe", "section", "imports"};
    // The same steps run with and without the option, so the comparison below shows that meanings
    // are added beside the rows and change none of them.
    const std::vector<json> lines = RunJson(steps, {"--meanings"});
    const std::vector<json> plain = RunJson(steps);
    ASSERT_EQ(lines.size(), steps.size());
    ASSERT_EQ(plain.size(), steps.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      SCOPED_TRACE(steps[i]);
      // The rows are those of a run without meanings, and that run has no meanings.
      EXPECT_EQ(lines[i]["lsvData"], plain[i]["lsvData"]);
      EXPECT_FALSE(plain[i].contains("lsvDataMeanings"));
      const json& rows = lines[i]["lsvData"];
      const json& meanings = lines[i]["lsvDataMeanings"];
      ASSERT_TRUE(meanings.is_array()) << lines[i];
      // The two arrays run in step: entry r belongs to row r, and a row with nothing to explain
      // holds null so that the places still match.
      ASSERT_EQ(meanings.size(), rows.size());
      size_t explained = 0;
      for (size_t r = 0; r < meanings.size(); ++r) {
        const json& m = meanings[r];
        if (m.is_null()) continue;
        ++explained;
        ASSERT_TRUE(m.is_object()) << m;
        EXPECT_TRUE(m["text"].is_string() && !m["text"].get<std::string>().empty()) << m;
        ASSERT_TRUE(m["names"].is_array()) << m;
        for (const json& name : m["names"]) EXPECT_TRUE(name.is_string()) << m;
        // Only the dates carry "utc": the file's time stamp and the descriptors' (index rows).
        const bool date_row = rows[r].size() == 4 ? rows[r][2] == "DateTime" : i == 4;
        EXPECT_EQ(m.contains("utc"), date_row) << rows[r] << m;
        EXPECT_EQ(m.size(), date_row ? 3u : 2u) << m;
      }
      // Opening a file fills no table, so its line has no rows to explain.
      if (i != 0) {
        EXPECT_GT(explained, 0u);  // every view explains some rows
      }
    }

    struct RowCase {
      size_t line;
      std::string row;
      json names;  // null: the row has no meaning
    };
    // Three outcomes are told apart: null for a row without any meaning, an empty array for a
    // value that is explained in words but matches no named constant, and a list of names. Flags
    // combine, so one value may give several names, in this order.
    const RowCase rows[] = {
        {1, "Magic", {"IMAGE_DOS_SIGNATURE"}},
        {1, "LastByteCount", nullptr},
        {2, "--Main--", nullptr},
        {2, "CPUType", {"IMAGE_FILE_MACHINE_I386"}},
        {2, "Flags", {"IMAGE_FILE_EXECUTABLE_IMAGE", "IMAGE_FILE_32BIT_MACHINE"}},
        {2, "DateTime", json::array()},
        {4, "0", json::array()},
        {4, "--func--", nullptr},
        {4, "  ExitProcess()", nullptr},
    };
    for (const RowCase& row : rows) {
      SCOPED_TRACE(row.row);
      const json& m =
          lines[row.line]["lsvDataMeanings"][RowNamed(lines[row.line]["lsvData"], row.row)];
      if (row.names.is_null()) {
        EXPECT_TRUE(m.is_null()) << m;
      } else {
        ASSERT_TRUE(m.is_object()) << m;
        EXPECT_EQ(m["names"], row.names);
      }
    }
    const json& date = lines[2]["lsvDataMeanings"][RowNamed(lines[2]["lsvData"], "DateTime")];
    // For the stamps without a date the row still has its explanation; only "utc" is null.
    EXPECT_EQ(date["utc"], c.utc) << date;
    // The descriptors of the builder have no time stamp.
    EXPECT_EQ(lines[4]["lsvDataMeanings"][0]["utc"], nullptr);
  }
}

// The fields of a line of the plain output, split at runs of two or more
// spaces, with the column each begins at (in characters).
std::vector<std::pair<size_t, std::string>> Fields(const std::string& line) {
  std::vector<std::pair<size_t, std::string>> fields;
  size_t column = 0;
  size_t spaces = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    // In UTF-8 the bytes after the first of a character have 10 as their top bits. They join the
    // field already begun, so a line must not start with one. Columns are counted as one for each
    // character, which holds for the Latin and Cyrillic text compared here.
    if ((static_cast<unsigned char>(c) & 0xC0) == 0x80) {
      fields.back().second += c;  // a continuation byte takes no column
      continue;
    }
    if (c == ' ') {
      ++spaces;
    } else {
      // "00h  00h   Magic" gives fields at columns 0, 5 and 11, while a single space is put back,
      // so "Ай Z" stays one field. An empty cell is nothing but padding and gives no field, so a
      // line with one comes out a field short.
      if (fields.empty() || spaces >= 2) {
        fields.emplace_back(column, "");
      } else if (spaces == 1) {
        fields.back().second += ' ';
      }
      fields.back().second += c;
      spaces = 0;
    }
    ++column;
  }
  // Spaces still pending at the end mean that the last column was padded. That is reported as a
  // failure, but the fields are returned all the same.
  EXPECT_EQ(spaces, 0u) << "padding at the end of \"" << line << "\"";
  return fields;
}

// The meaning of a row of --json --meanings output as core has it, or nothing.
std::optional<tarvil::Meaning> MeaningOf(const json& entry) {
  if (entry.is_null()) return std::nullopt;
  tarvil::Meaning meaning;
  // Only the text and the names are carried over; an entry's "utc" is left out. at() throws when a
  // key is absent, which ends the test with a failure.
  meaning.text = entry.at("text");
  meaning.names = entry.at("names").get<std::vector<std::string>>();
  return meaning;
}

TEST_F(CliTest, MeaningsInPlainTextAreAFifthColumnOfTheDataTable) {
  const std::vector<std::string> steps = {"open=" + pe_path_, "dos", "pe", "addr=0", "dump"};
  const std::vector<json> lines = RunJson(steps, {"--meanings"});
  ASSERT_EQ(lines.size(), steps.size());
  const json& rows = lines[2]["lsvData"];
  const json& meanings = lines[2]["lsvDataMeanings"];
  ASSERT_EQ(meanings.size(), rows.size());
  // The table must hold a row with a meaning and one without; otherwise one of the two line forms
  // checked below would never be met.
  ASSERT_FALSE(meanings[RowNamed(rows, "Flags")].is_null());
  ASSERT_TRUE(meanings[RowNamed(rows, "CodeBase")].is_null());

  for (const bool with_meanings : {false, true}) {
    SCOPED_TRACE(with_meanings ? "--meanings" : "without --meanings");
    std::vector<std::string> args;
    if (with_meanings) args.push_back("--meanings");
    args.insert(args.end(), steps.begin(), steps.end());
    const CliRun result = Run(args);
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<std::string> out;
    std::istringstream text(result.out);
    for (std::string line; std::getline(text, line);) out.push_back(line);
    const auto pe = std::find(out.begin(), out.end(), "> pe");
    // This covers the step's echo, the header and one line for each row, so pe[2 + r] stays within
    // the output for every r. If "> pe" was not found the difference is 0 and the check fails too.
    ASSERT_GT(out.end() - pe, static_cast<std::ptrdiff_t>(1 + rows.size())) << result.out;
    const auto header = Fields(pe[1]);
    ASSERT_EQ(header.size(), with_meanings ? 5u : 4u) << pe[1];
    EXPECT_EQ(header[3].second, "Значение");
    if (with_meanings) {
      EXPECT_EQ(header[4].second, tarvil::cli::kMeaningHeader);
    }
    // Each row's line: its four cells, then its meaning's line where it has
    // one, in the column under the header.
    for (size_t r = 0; r < rows.size(); ++r) {
      const std::string& line = pe[2 + r];
      const auto fields = Fields(line);
      const std::optional<tarvil::Meaning> meaning = MeaningOf(meanings[r]);
      // A row without a meaning ends after its fourth cell even with the option on, and Fields
      // reports it if it was padded out to the fifth column.
      ASSERT_EQ(fields.size(), with_meanings && meaning ? 5u : 4u) << line;
      for (size_t c = 0; c < 4; ++c) EXPECT_EQ(fields[c].second, rows[r][c]) << line;
      if (fields.size() == 5) {
        EXPECT_EQ(fields[4].second, tarvil::MeaningLine(*meaning)) << line;
        EXPECT_EQ(fields[4].first, header[4].first) << line;
      }
    }
    const auto dump = std::find(out.begin(), out.end(), "> dump");
    ASSERT_NE(dump, out.end());
    EXPECT_EQ(dump[1].rfind("Физ  Вирт  .0 .1", 0), 0u) << dump[1];
    // The sixteen byte headings are one space apart and so count as a single field; with the two
    // offsets and the text column that makes four.
    EXPECT_EQ(Fields(dump[1]).size(), 4u) << "the dump table has no meanings";
  }
}

}  // namespace
