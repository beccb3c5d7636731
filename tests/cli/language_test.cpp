// tarvil-cli in the user's language: English where the locale asks for it,
// on a system that has generated no locale but C.UTF-8, and today's Russian
// texts byte for byte in Russian, C and unset locales.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli_run.h"
#include "files.h"
#include "image_builder.h"
#include "po_file.h"
#include "structure.h"

extern char** environ;

namespace tarvil::testing {
namespace {

// Two sections, the second named in Windows-1251 ("Да"): bytes of the file,
// which no language changes.
ImageLayout Fixture() {
  ImageLayout l;
  l.entry_rva = 0x1000;
  l.timestamp = 0x5F000000;
  SectionBytes text(0x1000);
  text.String("code");
  SectionBytes data(0x2000);
  data.String("data");
  l.sections.push_back({".text", 0x1000, text.bytes(), 0x100, 0x60000020});
  l.sections.push_back({"\xC4\xE0", 0x2000, data.bytes(), 0x3000, 0xC0000040});
  return l;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool HasLine(const std::string& text, const std::string& line) {
  for (const std::string& l : Lines(text)) {
    if (l == line) return true;
  }
  return false;
}

// Two top nodes' titles in Russian, as the source writes them.
const std::vector<std::string> kTitles = {"Заголовок DOS", "Заголовок файла"};

class LanguageCli : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(file_, BuildImage(Fixture()));
    std::filesystem::create_directory(no_locales_);
    // The plain output as the code gives it with no catalogue set, as this
    // process has none.
    char* text = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    std::FILE* err = std::tmpfile();
    ASSERT_EQ(cli::RunStructure({file_}, cli::StructureOptions{}, out, err), 0);
    std::fclose(out);
    std::fclose(err);
    russian_.assign(text, size);
    std::free(text);
    for (const std::string& title : kTitles) ASSERT_TRUE(HasLine(russian_, title)) << title;
  }

  // This process's environment without its locale and language, with locale
  // (NAME=VALUE entries) instead. LOCPATH hides the locales generated into
  // the system's locale archive, so that the system has only the locales
  // installed as folders, C.UTF-8 among them.
  std::vector<std::string> Environment(const std::vector<std::string>& locale) const {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string e = *entry;
      if (e.rfind("LANG=", 0) == 0 || e.rfind("LANGUAGE=", 0) == 0 || e.rfind("LC_", 0) == 0 ||
          e.rfind("LOCPATH=", 0) == 0) {
        continue;
      }
      environment.push_back(e);
    }
    environment.push_back("LOCPATH=" + no_locales_);
    environment.insert(environment.end(), locale.begin(), locale.end());
    return environment;
  }

  CliRun Structure(const std::vector<std::string>& locale,
                   const std::string& program = TARVIL_CLI) const {
    return RunCommandWithEnvironment({program, "--structure", file_}, Environment(locale),
                                     temp_.path());
  }

  // Whether out has the English titles of the catalogue and not the Russian.
  static void ExpectEnglishTitles(const std::string& out, const std::string& russian,
                                  const std::string& described) {
    for (const std::string& title : kTitles) {
      const std::string english = PoTranslation(TARVIL_EN_PO, title);
      ASSERT_NE(english, "") << title << " has no entry in the catalogue";
      EXPECT_TRUE(HasLine(out, english)) << described << ": no line " << english;
      EXPECT_FALSE(HasLine(out, title)) << described << ": " << title << " stays";
    }
    EXPECT_EQ(Lines(out).size(), Lines(russian).size()) << described;
  }

  TempDir temp_{"tarvil-language"};
  std::string file_ = temp_.File("prog.exe");
  std::string no_locales_ = temp_.File("no-locales");
  std::string russian_;
};

TEST_F(LanguageCli, RussianAndCLocalesGiveTodaysTextsByteForByte) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"LANG=C.UTF-8"},
      {"LANG=ru_RU.UTF-8"},
      {"LANGUAGE=ru:en", "LANG=en_US.UTF-8"},
      {"LANGUAGE=en", "LC_ALL=C", "LANG=en_US.UTF-8"},
  };
  for (const std::vector<std::string>& locale : cases) {
    const std::string described = ::testing::PrintToString(locale);
    const CliRun r = Structure(locale);
    ASSERT_EQ(r.status, 0) << described << r.err;
    EXPECT_EQ(r.err, "") << described;
    EXPECT_EQ(r.out, russian_) << described;
  }
}

TEST_F(LanguageCli, AnEnglishLocaleGivesEnglishWhereOnlyCUtf8Exists) {
  const std::vector<std::vector<std::string>> cases = {
      {"LANG=en_US.UTF-8"},
      {"LC_MESSAGES=en_GB.UTF-8", "LANG=ru_RU.UTF-8"},
      {"LANGUAGE=de:en", "LANG=ru_RU.UTF-8"},
  };
  for (const std::vector<std::string>& locale : cases) {
    const std::string described = ::testing::PrintToString(locale);
    const CliRun r = Structure(locale);
    ASSERT_EQ(r.status, 0) << described << r.err;
    EXPECT_EQ(r.err, "") << described;
    ExpectEnglishTitles(r.out, russian_, described);
  }
}

// Installed, the program finds its catalogue in the locale folder beside its
// bin folder, and without it speaks Russian.
TEST_F(LanguageCli, TheInstalledProgramFindsItsCatalogueBesideItsFolder) {
  namespace fs = std::filesystem;
  const fs::path prefix = temp_.File("prefix");
  const fs::path bin = prefix / TARVIL_INSTALL_BINDIR;
  const fs::path messages = prefix / TARVIL_INSTALL_LOCALEDIR / "en" / "LC_MESSAGES";
  fs::create_directories(bin);
  const std::string program = (bin / "tarvil-cli").string();
  fs::copy_file(TARVIL_CLI, program);

  CliRun r = Structure({"LANG=en_US.UTF-8"}, program);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, russian_);

  fs::create_directories(messages);
  fs::copy_file(fs::path(TARVIL_BUILD_LOCALE) / "en" / "LC_MESSAGES" / "tarvil.mo",
                messages / "tarvil.mo");
  r = Structure({"LANG=en_US.UTF-8"}, program);
  ASSERT_EQ(r.status, 0) << r.err;
  ExpectEnglishTitles(r.out, russian_, "installed");
}

// In English no text the program writes itself is Russian: the tree with its
// meanings, warnings and problem rows, the JSON with the fingerprints and the
// display tree, and the form's steps, on a file whose own bytes are ASCII.
TEST_F(LanguageCli, EnglishOutputHoldsNoRussianText) {
  ImageLayout l = Fixture();
  l.sections[1].name = ".data";
  l.timestamp = 0xF0000000;         // in the future: a warning
  l.directories[5] = {0x90000, 8};  // relocations outside the image: a problem row
  l.directories[1] = {0x2000, 20};  // an empty import table
  l.overlay = {'t', 'a', 'i', 'l'};
  const std::string file = temp_.File("ascii.exe");
  WriteFile(file, BuildImage(l));
  const std::vector<std::vector<std::string>> commands = {
      {TARVIL_CLI, "--structure", "--meanings", "--fingerprints", file},
      {TARVIL_CLI, "--structure", "--json", "--fingerprints", "--nodes", file},
      {TARVIL_CLI, "--meanings", "open=" + file, "dos", "pe", "section", "section", "imports"},
  };
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command[1] + " " + command[2]);
    const CliRun r =
        RunCommandWithEnvironment(command, Environment({"LANG=en_US.UTF-8"}), temp_.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // Cyrillic letters are U+0400..U+04FF: D0 or D1 and a continuation byte in UTF-8.
    std::string russian;
    for (const std::string& line : Lines(r.out + r.err)) {
      if (line.find('\xD0') != std::string::npos || line.find('\xD1') != std::string::npos) {
        russian += line + "\n";
      }
    }
    EXPECT_EQ(russian, "");
    if (command[1] == "--structure") {
      // The reader's node of the relocations, its problem row and warning.
      EXPECT_NE(r.out.find("Base relocations"), std::string::npos) << r.out.substr(0, 2000);
    }
  }
}

}  // namespace
}  // namespace tarvil::testing
