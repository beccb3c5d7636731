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

}  // namespace
}  // namespace tarvil::testing
