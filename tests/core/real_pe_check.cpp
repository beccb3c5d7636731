// Builds a small Windows program with the MinGW cross compiler and checks the
// DOS, PE, section and import views of it against what pefile reads from the
// same file.
//
// With TARVIL_REAL_PE set to the path of another PE file, checks that file's
// DOS, PE and section views instead (the corpus test runs it so on each file).
// They are compared where pefile reads the file as PE32 with its section table
// right after the 248-byte PE header, as the views read it; elsewhere the tests
// skip and say why.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "files.h"
#include "reference.h"
#include "table_rows.h"
#include "window.h"

namespace tarvil::testing {
namespace {

using nlohmann::json;

std::string Quoted(const std::string& text) {
  return "'" + text + "'";
}

bool Runs(const std::string& command) {
  return std::system(command.c_str()) == 0;
}

// The value column of a row for a value pefile gave.
std::string ValueText(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_array()) {
    return Hex(value[0].get<uint64_t>()) + ", " + Hex(value[1].get<uint64_t>());
  }
  return Hex(value.get<uint64_t>());
}

// Compares field rows with pefile's [name, value, file offset] triples.
void ExpectFields(const Rows& rows, const json& fields, bool fixed_offsets, bool check_offsets,
                  const std::string& what) {
  ASSERT_EQ(rows.size(), fields.size()) << what;
  for (size_t i = 0; i < rows.size(); ++i) {
    const json& field = fields[i];
    const std::string name = field[0].get<std::string>();
    SCOPED_TRACE(what + " " + name);
    EXPECT_EQ(rows[i].sub[1], name);
    EXPECT_EQ(rows[i].sub[2], ValueText(field[1]));
    if (check_offsets) {
      const uint64_t offset = field[2].get<uint64_t>();
      EXPECT_EQ(rows[i].caption, Hex(offset, fixed_offsets ? 2 : 1) + "h");
    }
  }
}

// The program is compiled and read by pefile once for all the tests.
struct Fixture {
  TempDir dir;
  std::string exe;
  json expected;
  bool given = false;  // TARVIL_REAL_PE named the file
  std::string skip;    // why the check cannot run here
  std::string error;   // why building or reading the program failed
};

void Prepare(Fixture& f) {
  const std::string compiler = TARVIL_MINGW_GCC;
  const std::string python = TARVIL_PYTHON3;
  const char* given = std::getenv("TARVIL_REAL_PE");
  f.given = given != nullptr && *given != '\0';
  if (!f.given && (compiler.empty() || access(compiler.c_str(), X_OK) != 0)) {
    f.skip = "i686-w64-mingw32-gcc (Debian package gcc-mingw-w64-i686) is not installed";
    return;
  }
  if (python.empty() || access(python.c_str(), X_OK) != 0 ||
      !Runs(Quoted(python) + " -c 'import pefile' 2>/dev/null")) {
    f.skip = "pefile (Debian package python3-pefile) is not available to " + python;
    return;
  }
  f.exe = f.given ? std::string(given) : f.dir.File("imports.exe");
  const std::string json_path = f.dir.File("pefile.json");
  if (!f.given &&
      !Runs(Quoted(compiler) + " -O1 -s -o " + Quoted(f.exe) + " " + Quoted(TARVIL_IMPORTS_C))) {
    f.error = "the test program did not compile";
  } else if (!Runs(Quoted(python) + " " + Quoted(TARVIL_PEFILE_SCRIPT) +
                   (f.given ? " --headers " : " ") + Quoted(f.exe) + " > " + Quoted(json_path))) {
    f.error = "pefile could not read " + f.exe;
  } else {
    const Bytes text = ReadFile(json_path);
    f.expected = json::parse(text.begin(), text.end());
    if (f.expected.contains("problem")) {
      const std::string why = "pefile: " + f.expected["problem"].get<std::string>();
      (f.given ? f.skip : f.error) = why;
    }
  }
}

const Fixture& Prepared() {
  static Fixture fixture;
  static const bool prepared = (Prepare(fixture), true);
  (void)prepared;
  return fixture;
}

class RealPeCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    const Fixture& f = Prepared();
    if (!f.skip.empty()) GTEST_SKIP() << f.skip;
    ASSERT_TRUE(f.error.empty()) << f.error;
    expected_ = f.expected;
    ui_.open_answers.push_back(f.exe);
    model_.ChooseAndOpenFile();
  }

  json expected_;
  CheckedUi ui_;
  MainWindowModel model_{ui_};
};

TEST_F(RealPeCheck, DosAndPeHeaders) {
  model_.ShowDosHeader();
  ExpectFields(ToRows(model_.DataTable()), expected_["dos"], true, true, "DOS header");

  model_.ShowPeHeader();
  Rows fields;
  for (const Row& row : ToRows(model_.DataTable())) {
    if (row.caption != "---") fields.push_back(row);
  }
  json pe = expected_["pe"];
  for (const json& directory : expected_["directories"]) pe.push_back(directory);
  ASSERT_EQ(pe.size(), 48u);
  ExpectFields(fields, pe, false, true, "PE header");
  EXPECT_EQ(model_.DataTable().size(), 51u);
}

TEST_F(RealPeCheck, EverySectionHeader) {
  const json& sections = expected_["sections"];
  ASSERT_GE(sections.size(), Prepared().given ? 1u : 3u);
  model_.ShowDosHeader();
  model_.ShowPeHeader();
  for (size_t i = 0; i < sections.size(); ++i) {
    model_.ShowNextSectionHeader();
    // The first header's file offsets follow the PE header; later ones are
    // compared by their values.
    ExpectFields(ToRows(model_.DataTable()), sections[i]["fields"], false, i == 0,
                 "section " + sections[i]["name"].get<std::string>());
  }
}

TEST_F(RealPeCheck, ImportDirectory) {
  if (Prepared().given) GTEST_SKIP() << "the import rows are checked on the compiled program only";
  const json& imports = expected_["imports"];
  model_.ShowDosHeader();
  model_.ShowPeHeader();
  model_.ShowImports();
  EXPECT_TRUE(ui_.messages.empty());
  const Rows rows = ToRows(model_.DataTable());

  // Split the rows into descriptors: five rows each, then the function rows.
  size_t at = 0;
  std::vector<std::string> libraries;
  std::vector<std::string> functions;
  for (size_t n = 0; n < imports.size(); ++n) {
    const json& entry = imports[n];
    const std::string library = entry["library"].get<std::string>();
    SCOPED_TRACE(library);
    libraries.push_back(library);
    ASSERT_LE(at + 5, rows.size());
    const uint64_t offset = entry["offset"].get<uint64_t>();
    EXPECT_EQ(rows[at], CaptionRow(std::to_string(n)));
    EXPECT_EQ(rows[at + 1],
              FieldRow(Hex(offset) + "h", "00h", "FuncNameList",
                       Hex(entry["original_first_thunk"].get<uint64_t>()) + " " +
                           Hex(entry["original_first_thunk_offset"].get<uint64_t>())));
    EXPECT_EQ(rows[at + 2],
              FieldRow(Hex(offset + 0x0C) + "h", "0Ch", "LibName",
                       library + " (" + Hex(entry["name_rva"].get<uint64_t>()) + ")"));
    EXPECT_EQ(rows[at + 3], FieldRow(Hex(offset + 0x10) + "h", "10h", "FuncAddrList",
                                     Hex(entry["first_thunk"].get<uint64_t>()) + " " +
                                         Hex(entry["first_thunk_offset"].get<uint64_t>())));
    EXPECT_EQ(rows[at + 4], CaptionRow("--func--"));
    at += 5;
    for (const json& function : entry["functions"]) {
      ASSERT_LT(at, rows.size());
      const std::string name = function["name"].get<std::string>();
      functions.push_back(name);
      EXPECT_EQ(rows[at], FieldRow(Hex(function["offset"].get<uint64_t>()) + "h",
                                   Hex(function["rva"].get<uint64_t>()), "  " + name + "()",
                                   Hex(function["hint"].get<uint64_t>())));
      ++at;
    }
  }
  EXPECT_EQ(at, rows.size());

  // The program's own calls are among them.
  EXPECT_EQ(libraries, (std::vector<std::string>{"KERNEL32.dll", "msvcrt.dll"}));
  for (const char* name : {"GetTickCount", "GetStdHandle", "Sleep", "atoi"}) {
    EXPECT_NE(std::find(functions.begin(), functions.end(), name), functions.end()) << name;
  }
}

}  // namespace
}  // namespace tarvil::testing
