// Bad input, end to end through tarvil-cli. Every case runs a sequence of steps
// whose last one fails, then the program is asked for more: the error box text
// must be exact, the failing step must leave the window as it was, the files
// involved must keep their bytes, and a later step must still work.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli_run.h"
#include "files.h"
#include "form/model.h"
#include "pe_builder.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using tarvil::testing::BuildPe;
using tarvil::testing::CliRun;
using tarvil::testing::JsonLines;
using tarvil::testing::LockHolder;
using tarvil::testing::PeLayout;
using tarvil::testing::ReadFile;
using tarvil::testing::RunCommand;
using tarvil::testing::SectionLayout;
using tarvil::testing::TempDir;
using tarvil::testing::WriteFile;

// What a case needs on disk or in another process besides the viewed file.
enum class Setup {
  kNone,
  kFolder,      // @DIR/folder: an empty directory
  kFifo,        // @DIR/fifo: a named pipe that no one writes to
  kLocked,      // @DIR/locked.exe: a copy of the viewed file, locked by another process
  kUnreadable,  // @DIR/secret.exe: a copy of the viewed file without read permission
};

struct BadInputCase {
  std::string name;
  // The steps; the last one shows the error. "@DIR" stands for the test's
  // temporary folder and "@GOOD" for the viewed file in it.
  std::vector<std::string> steps;
  // The error box text of the last step.
  std::string error;
  Setup setup = Setup::kNone;
  // Paths that must not exist after the run.
  std::vector<std::string> absent = {};
  // False for a write that failed part way: the export has read bytes by then.
  bool keeps_position = true;
};

void PrintTo(const BadInputCase& c, std::ostream* os) {
  *os << c.name;
}

// Every way the hex input rule rejects a text.
struct MalformedHex {
  std::string name;
  std::string text;
};

const std::vector<MalformedHex>& MalformedHexTexts() {
  static const std::vector<MalformedHex> texts = {
      {"Empty", ""},
      {"BlankBefore", " 10"},
      {"BlankInside", "1 0"},
      {"BlankAfter", "10 "},
      {"TabInside", "1\t0"},
      {"Plus", "+10"},
      {"Minus", "-10"},
      {"Own0xPrefix", "0x10"},
      {"OwnDollarPrefix", "$10"},
      {"OwnHSuffix", "10h"},
      {"NonHexLetter", "12G"},
      {"NineSignificantDigits", "123456789"},
      {"NineSignificantDigitsAfterZeros", "00100000000"},
      // U+0661 U+0660 and U+FF11 U+FF10: digits, but not hexadecimal ones.
      {"ArabicIndicDigits", "\xD9\xA1\xD9\xA0"},
      {"FullwidthDigits", "\xEF\xBC\x91\xEF\xBC\x90"},
  };
  return texts;
}

std::string ConvertError(const std::string& text) {
  return "'0x" + text + "' is not a valid integer value.";
}

// Files that cannot be opened: the last step is "open=".
std::vector<BadInputCase> OpenCases() {
  return {
      {"OpenMissingFile",
       {"open=@DIR/missing.exe"},
       "Cannot open file @DIR/missing.exe.",
       Setup::kNone,
       {"@DIR/missing.exe"}},
      {"OpenDirectory", {"open=@DIR/folder"}, "Cannot open file @DIR/folder.", Setup::kFolder},
      {"OpenFifo", {"open=@DIR/fifo"}, "Cannot open file @DIR/fifo.", Setup::kFifo},
      {"OpenDevZero", {"open=/dev/zero"}, "Cannot open file /dev/zero."},
      {"OpenFileLockedElsewhere",
       {"open=@DIR/locked.exe"},
       "Cannot open file @DIR/locked.exe.",
       Setup::kLocked},
      {"OpenFileWithoutReadPermission",
       {"open=@DIR/secret.exe"},
       "Cannot open file @DIR/secret.exe.",
       Setup::kUnreadable},
  };
}

// Exports that cannot be made: the last step is "save".
std::vector<BadInputCase> ExportCases() {
  std::vector<BadInputCase> cases = {
      {"ExportOntoTheViewedFile",
       {"open=@GOOD", "dos", "out=@GOOD", "save"},
       "Cannot create file @GOOD."},
      {"ExportOntoFileLockedElsewhere",
       {"open=@GOOD", "dos", "out=@DIR/locked.exe", "format=bin", "save"},
       "Cannot create file @DIR/locked.exe.",
       Setup::kLocked},
      {"ExportIntoMissingFolder",
       {"open=@GOOD", "dos", "out=@DIR/none/range.csv", "save"},
       "Cannot create file @DIR/none/range.csv.",
       Setup::kNone,
       {"@DIR/none"}},
      {"ExportOntoDirectory",
       {"open=@GOOD", "dos", "out=@DIR/folder", "save"},
       "Cannot create file @DIR/folder.",
       Setup::kFolder},
      {"ExportOntoFifo",
       {"open=@GOOD", "dos", "out=@DIR/fifo", "save"},
       "Cannot create file @DIR/fifo.",
       Setup::kFifo},
      {"ExportCsvToFullDevice",
       {"open=@GOOD", "dos", "out=/dev/full", "save"},
       "Cannot write file /dev/full.",
       Setup::kNone,
       {},
       false},
      {"ExportBinToFullDevice",
       {"open=@GOOD", "dos", "out=/dev/full", "format=bin", "save"},
       "Cannot write file /dev/full.",
       Setup::kNone,
       {},
       false},
      // The message ends in a blank, below ".", so no full stop follows.
      {"ExportWithEmptyName", {"open=@GOOD", "dos", "out=", "save"}, "Cannot create file "},
  };
  for (const MalformedHex& hex : MalformedHexTexts()) {
    cases.push_back({"ExportStart" + hex.name,
                     {"open=@GOOD", "dos", "out=@DIR/range.csv", "beg=" + hex.text, "save"},
                     ConvertError(hex.text),
                     Setup::kNone,
                     {"@DIR/range.csv"}});
    cases.push_back(
        {"ExportEnd" + hex.name,
         {"open=@GOOD", "dos", "out=@DIR/range.csv", "beg=10", "end=" + hex.text, "save"},
         ConvertError(hex.text),
         Setup::kNone,
         {"@DIR/range.csv"}});
  }
  return cases;
}

// Dump addresses that cannot be read: the last step is "dump". A page is on
// screen before it, so an emptied table shows.
std::vector<BadInputCase> DumpCases() {
  std::vector<BadInputCase> cases;
  for (const MalformedHex& hex : MalformedHexTexts()) {
    cases.push_back({"DumpAddress" + hex.name,
                     {"open=@GOOD", "dump", "dos", "addr=" + hex.text, "dump"},
                     ConvertError(hex.text)});
  }
  return cases;
}

// The viewed file: a PE32 file with one section, 600h bytes in all.
std::vector<uint8_t> ViewedFile() {
  PeLayout layout;
  layout.sections = {{".text", 0x100, 0x1000, 0x200, 0x400, 0x60000020}};
  std::vector<uint8_t> bytes = BuildPe(layout);
  for (size_t i = 0x400; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  return bytes;
}

bool CanOpenForReading(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  return true;
}

class BadInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_.path();
    good_ = dir_ + "/viewed.exe";
    locked_ = dir_ + "/locked.exe";
    secret_ = dir_ + "/secret.exe";
    bytes_ = ViewedFile();
    WriteFile(good_, bytes_);
  }

  std::string Expand(std::string text) const {
    for (const auto& [mark, value] : {std::pair<std::string, std::string>{"@GOOD", good_},
                                      std::pair<std::string, std::string>{"@DIR", dir_}}) {
      for (size_t at = text.find(mark); at != std::string::npos;
           at = text.find(mark, at + value.size())) {
        text.replace(at, mark.size(), value);
      }
    }
    return text;
  }

  // The command that starts tarvil-cli as the unprivileged user 65534, for
  // when this test runs with a privilege that reads files without read
  // permission. Empty, with *why set, when that cannot be done.
  std::vector<std::string> UnprivilegedCommand(std::string* why) {
    if (geteuid() != 0) {
      *why = "the test may read files without read permission but cannot switch users";
      return {};
    }
    std::string setpriv;
    for (const char* candidate : {"/usr/bin/setpriv", "/bin/setpriv"}) {
      if (access(candidate, X_OK) == 0) setpriv = candidate;
    }
    if (setpriv.empty()) {
      *why =
          "running as root, where a missing read permission does not stop the program, and "
          "setpriv (util-linux) is not there to run it as an unprivileged user";
      return {};
    }
    // The build tree may lie in a folder that other users cannot enter, so the
    // program runs from a copy in the temporary folder.
    const std::string program = dir_ + "/tarvil-cli";
    std::error_code error;
    fs::copy_file(TARVIL_CLI, program, error);
    if (error) {
      *why = "cannot copy tarvil-cli: " + error.message();
      return {};
    }
    chmod(program.c_str(), 0755);
    chmod(dir_.c_str(), 0755);
    chmod(good_.c_str(), 0644);
    std::vector<std::string> command = {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups",
                                        "--",    program};
    std::vector<std::string> probe = command;
    probe.push_back("--help");
    const CliRun run = RunCommand(probe, dir_);
    if (!run.finished || run.status != 0) {
      *why = "setpriv cannot run tarvil-cli as user 65534: " + run.err;
      return {};
    }
    return command;
  }

  // Makes what the case needs besides the viewed file, and the command that
  // runs tarvil-cli for it. Skips the test when the case cannot be set up here.
  void Prepare(const BadInputCase& c) {
    command_ = {TARVIL_CLI};
    intact_ = {good_};
    switch (c.setup) {
      case Setup::kNone:
        break;
      case Setup::kFolder:
        ASSERT_TRUE(fs::create_directory(dir_ + "/folder"));
        break;
      case Setup::kFifo:
        ASSERT_EQ(mkfifo((dir_ + "/fifo").c_str(), 0666), 0);
        break;
      case Setup::kLocked:
        WriteFile(locked_, bytes_);
        intact_.push_back(locked_);
        lock_ = std::make_unique<LockHolder>(locked_);
        ASSERT_TRUE(lock_->holding()) << "the helper process could not lock " << locked_;
        break;
      case Setup::kUnreadable:
        WriteFile(secret_, bytes_);
        intact_.push_back(secret_);
        ASSERT_EQ(chmod(secret_.c_str(), 0), 0);
        if (CanOpenForReading(secret_)) {
          std::string why;
          command_ = UnprivilegedCommand(&why);
          if (command_.empty()) GTEST_SKIP() << why;
        }
        break;
    }
  }

  // Runs the case's steps, then asks for more: the viewed file opened again
  // when the failing step was an open, and its DOS header. Checks what every
  // case shares: each step ran, only the failing one has an error, and that
  // error is the case's. Fills steps_, failing_, fail_ and before_.
  void RunSteps(const BadInputCase& c) {
    for (const std::string& step : c.steps) steps_.push_back(Expand(step));
    failing_ = steps_.size() - 1;
    if (steps_[failing_].starts_with("open=")) steps_.push_back("open=" + good_);
    steps_.push_back("dos");

    std::vector<std::string> command = command_;
    command.push_back("--json");
    command.insert(command.end(), steps_.begin(), steps_.end());
    const CliRun run = RunCommand(command, dir_);
    ASSERT_TRUE(run.finished) << "tarvil-cli was still running after its time: it blocked";
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    lines_ = JsonLines(run.out);
    ASSERT_EQ(lines_.size(), steps_.size()) << run.out;

    for (size_t i = 0; i < lines_.size(); ++i) {
      SCOPED_TRACE(steps_[i]);
      EXPECT_EQ(lines_[i]["step"], steps_[i]);
      EXPECT_TRUE(lines_[i]["message"].is_null()) << lines_[i]["message"];
      if (i != failing_) {
        EXPECT_TRUE(lines_[i]["error"].is_null()) << lines_[i]["error"];
      }
    }
    fail_ = lines_[failing_];
    before_ = failing_ > 0 ? lines_[failing_ - 1] : json();
    EXPECT_EQ(fail_["error"], Expand(c.error));
    if (c.keeps_position) {
      EXPECT_EQ(fail_["position"], failing_ > 0 ? before_["position"] : json(nullptr));
    }
  }

  // The program went on after the failing step, and the files involved are as
  // they were: those it read keep their bytes, none it was not to make exists,
  // and a locked file opens once the other process lets it go.
  void CheckWentOnAndFilesKept(const BadInputCase& c) {
    const json& last = lines_.back();
    EXPECT_EQ(last["visible"], "lsvData");
    ASSERT_EQ(last["lsvData"].size(), 17u);
    EXPECT_EQ(last["lsvData"][0], json({"00h", "00h", "Magic", "MZ"}));
    EXPECT_EQ(last["lsvData"][16], json({"3Ch", "3Ch", "PEHeaderAddr", "80"}));
    EXPECT_EQ(last["position"], 0x40);

    chmod(secret_.c_str(), 0644);  // so that a test run without privilege can read it back
    for (const std::string& path : intact_) {
      EXPECT_EQ(ReadFile(path), bytes_) << path << " was changed";
    }
    for (const std::string& path : c.absent) {
      EXPECT_FALSE(fs::exists(Expand(path))) << Expand(path) << " was created";
    }
    if (c.setup == Setup::kFolder) {
      EXPECT_TRUE(fs::is_directory(dir_ + "/folder"));
      EXPECT_TRUE(fs::is_empty(dir_ + "/folder"));
    }
    if (c.setup == Setup::kFifo) {
      EXPECT_TRUE(fs::is_fifo(dir_ + "/fifo"));
    }

    if (lock_) {
      lock_->Release();
      const CliRun again = RunCommand({TARVIL_CLI, "--json", "open=" + locked_, "dos"}, dir_);
      ASSERT_TRUE(again.finished);
      EXPECT_EQ(again.status, 0) << again.err;
      const std::vector<json> reopened = JsonLines(again.out);
      ASSERT_EQ(reopened.size(), 2u);
      EXPECT_TRUE(reopened[0]["error"].is_null()) << reopened[0]["error"];
      EXPECT_EQ(reopened[1]["lsvData"].size(), 17u);
    }
  }

  // Prepares and runs a case; false when the test is to stop there.
  bool RunCase(const BadInputCase& c) {
    Prepare(c);
    if (IsSkipped() || HasFatalFailure()) return false;
    RunSteps(c);
    return !HasFatalFailure();
  }

  TempDir temp_{"tarvil-badinput"};
  std::string dir_;
  std::string good_;
  std::string locked_;
  std::string secret_;
  std::vector<uint8_t> bytes_;
  std::vector<std::string> command_;
  std::vector<std::string> intact_;  // files whose bytes must not change
  std::unique_ptr<LockHolder> lock_;
  std::vector<std::string> steps_;
  size_t failing_ = 0;  // the index of the failing step
  std::vector<json> lines_;
  json fail_;    // the state after the failing step
  json before_;  // the state before it (null when it was the first step)
};

// "enabled" with only "Открыть" enabled, every button of the table named.
json OnlyOpenEnabled() {
  json enabled = json::object();
  for (const tarvil::ButtonRow& row : tarvil::kButtons) {
    enabled[row.name] = row.button == tarvil::Button::kOpen;
  }
  return enabled;
}

std::string CaseName(const ::testing::TestParamInfo<BadInputCase>& info) {
  return info.param.name;
}

class BadOpenTest : public BadInputTest, public ::testing::WithParamInterface<BadInputCase> {};

// A file that does not open leaves the window closed, its name in the box.
TEST_P(BadOpenTest, ShowsTheErrorLeavesTheWindowClosedAndGoesOn) {
  const BadInputCase& c = GetParam();
  if (!RunCase(c)) return;
  ASSERT_TRUE(steps_[failing_].starts_with("open="));
  EXPECT_EQ(fail_["edtFileName"], steps_[failing_].substr(5));
  EXPECT_EQ(fail_["position"], nullptr);
  EXPECT_EQ(fail_["enabled"], OnlyOpenEnabled());
  EXPECT_EQ(fail_["visible"], "lsvData");
  CheckWentOnAndFilesKept(c);
}

INSTANTIATE_TEST_SUITE_P(Cases, BadOpenTest, ::testing::ValuesIn(OpenCases()), CaseName);

class BadDumpAddressTest : public BadInputTest,
                           public ::testing::WithParamInterface<BadInputCase> {};

// The dump table is shown and emptied before the address is converted; the
// address box and the field rows stay.
TEST_P(BadDumpAddressTest, ShowsTheErrorOverAnEmptiedDumpAndGoesOn) {
  const BadInputCase& c = GetParam();
  if (!RunCase(c)) return;
  ASSERT_EQ(steps_[failing_], "dump");
  EXPECT_EQ(fail_["visible"], "lsvHex");
  EXPECT_EQ(fail_["lsvHex"], json::array());
  EXPECT_EQ(fail_["edtAddr"], before_["edtAddr"]);
  EXPECT_EQ(fail_["lsvData"], before_["lsvData"]);
  CheckWentOnAndFilesKept(c);
}

INSTANTIATE_TEST_SUITE_P(Cases, BadDumpAddressTest, ::testing::ValuesIn(DumpCases()), CaseName);

class BadExportTest : public BadInputTest, public ::testing::WithParamInterface<BadInputCase> {};

// A failed export leaves the window and the dialog with what was typed.
TEST_P(BadExportTest, ShowsTheErrorKeepsTheWindowAndTheDialogAndGoesOn) {
  const BadInputCase& c = GetParam();
  if (!RunCase(c)) return;
  ASSERT_EQ(steps_[failing_], "save");
  EXPECT_EQ(fail_["save"], before_["save"]);
  EXPECT_EQ(fail_["visible"], before_["visible"]);
  EXPECT_EQ(fail_["lsvData"], before_["lsvData"]);
  EXPECT_EQ(fail_["lsvHex"], before_["lsvHex"]);
  EXPECT_EQ(fail_["edtAddr"], before_["edtAddr"]);
  CheckWentOnAndFilesKept(c);
}

INSTANTIATE_TEST_SUITE_P(Cases, BadExportTest, ::testing::ValuesIn(ExportCases()), CaseName);

}  // namespace
