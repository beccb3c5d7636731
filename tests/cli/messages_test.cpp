// The messages a new user meets first: the versions, the usage errors of a
// command line that is not complete, the help of tarvil, and why a file could
// not be opened.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "cli_run.h"
#include "files.h"

namespace tarvil::testing {
namespace {

// The platform's reasons in the C locale, as the runs below are made.
std::string Reason(int error) {
  return std::error_code(error, std::generic_category()).message();
}

class Messages : public ::testing::Test {
 protected:
  // The platform's words are those of the messages locale: C, so that they
  // are the English ones of Reason above whatever the locale of the tests.
  static void SetUpTestSuite() { setenv("LC_ALL", "C", 1); }

  CliRun Run(const std::vector<std::string>& args) {
    std::vector<std::string> command = {TARVIL_CLI};
    command.insert(command.end(), args.begin(), args.end());
    return RunCommand(command, temp_.path());
  }

  TempDir temp_{"tarvil-messages"};
};

TEST_F(Messages, VersionPrintsTheNameAndVersion) {
  const CliRun r = Run({"--version"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "tarvil-cli " TARVIL_VERSION "\n");
  EXPECT_EQ(r.err, "");
  // Among other options as well, and before any step runs.
  const CliRun mixed = Run({"--json", "--version", "dos"});
  EXPECT_EQ(mixed.status, 0) << mixed.err;
  EXPECT_EQ(mixed.out, "tarvil-cli " TARVIL_VERSION "\n");
}

// Each incomplete command line says what it lacks, in a line of its own, then
// where the usage is; nothing is printed to standard output.
TEST_F(Messages, UsageErrorsSayWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    std::string problem;
  };
  const Case cases[] = {
      {{"--structure"},
       "--structure needs at least one FILE (or - to read the names from standard input)"},
      {{"--structure", "--json", "--nodes"},
       "--structure needs at least one FILE (or - to read the names from standard input)"},
      {{}, "no STEP given: name the user's actions in order, or give --structure FILE..."},
      {{"--json"}, "no STEP given: name the user's actions in order, or give --structure FILE..."},
      {{"--bogus"}, "unknown option --bogus"},
      {{"--json", "--bogus", "dos"}, "unknown option --bogus"},
      {{"dos", "-x"}, "unknown option -x"},
      {{"--structure", "--verbose", "a.exe"}, "unknown option --verbose"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& arg : c.args) joined += arg + " ";
    SCOPED_TRACE(joined);
    const CliRun r = Run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "tarvil-cli: " + c.problem + "\nRun 'tarvil-cli --help' for the list of steps.\n");
  }
}

// Where the platform says why a file cannot be opened, --structure says it
// after the form's own text, in the JSON error, the plain error line and on
// standard error alike; where it does not (a FIFO), the text stands alone.
TEST_F(Messages, UnopenedFileSaysWhyWhereThePlatformDoes) {
  const std::string missing = temp_.File("missing.exe");
  const std::string folder = temp_.File("folder.exe");
  const std::string fifo = temp_.File("fifo.exe");
  const std::string locked = temp_.File("secret.exe");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  WriteFile(locked, {'M', 'Z'});
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  struct Case {
    std::string path;
    std::optional<int> error;  // the reason's error number; none for no reason
  };
  std::vector<Case> cases = {{missing, ENOENT}, {folder, EISDIR}, {fifo, std::nullopt}};
  // Root reads a file whatever its mode.
  if (geteuid() != 0) cases.push_back({locked, EACCES});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string why =
        "Cannot open file " + c.path + (c.error ? ": " + Reason(*c.error) : std::string());
    const CliRun json = Run({"--structure", "--json", c.path});
    EXPECT_EQ(json.status, 1);
    EXPECT_EQ(nlohmann::json::parse(json.out)["error"], why) << json.out;
    EXPECT_EQ(json.err, "tarvil-cli: " + why + "\n");
    const CliRun plain = Run({"--structure", c.path});
    EXPECT_EQ(plain.status, 1);
    EXPECT_EQ(plain.out, "Файл: " + c.path + "\nОшибка: " + why + "\n");
    EXPECT_EQ(plain.err, json.err);
  }
  // The form's error box keeps its text alone: the steps show it unchanged.
  const CliRun steps = Run({"--json", "open=" + missing});
  EXPECT_EQ(steps.status, 0) << steps.err;
  EXPECT_EQ(nlohmann::json::parse(steps.out)["error"], "Cannot open file " + missing + ".");
  EXPECT_EQ(steps.err, "");
}

#ifdef TARVIL_GUI
// tarvil --help lists its argument and options after its usage line, and
// needs no display, as --version does.
TEST_F(Messages, DesktopProgramHelpListsItsOptions) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  const CliRun help = RunCommand({TARVIL_GUI, "--help"}, temp_.path());
  EXPECT_EQ(help.status, 0) << help.err;
  EXPECT_EQ(help.out.rfind("usage: tarvil [FILE]\n", 0), 0u) << help.out;
  for (const std::string line :
       {"\n  FILE        the file to open once the window is up, as \"Открыть\" would\n",
        "\n  -h, --help  print this help and exit\n",
        "\n  --version   print the program's name and version and exit\n",
        "\n  --          end the options: a FILE after it may begin with \"-\"\n"}) {
    EXPECT_NE(help.out.find(line), std::string::npos) << line << "not in:\n" << help.out;
  }
  EXPECT_EQ(RunCommand({TARVIL_GUI, "-h"}, temp_.path()).out, help.out);
  const CliRun version = RunCommand({TARVIL_GUI, "--version"}, temp_.path());
  EXPECT_EQ(version.status, 0) << version.err;
  EXPECT_EQ(version.out, "tarvil " TARVIL_VERSION "\n");
}
#endif

}  // namespace
}  // namespace tarvil::testing
