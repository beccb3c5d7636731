// The language chosen from the environment, and gettext's catalogue set for
// it: the locale's other categories stay as they were.
#include "text/language.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "files.h"
#include "po_file.h"
#include "text/gettext_catalogue.h"
#include "text/tr.h"

namespace tarvil::testing {
namespace {

struct ChoiceCase {
  std::map<std::string, std::string> environment;
  Language language;
};

TEST(ChooseLanguageTest, FollowsTheMessagesLocaleAndLanguage) {
  const Language ru = Language::kRussian;
  const Language en = Language::kEnglish;
  const std::vector<ChoiceCase> cases = {
      // Nothing set, C and POSIX, with or without a codeset: today's texts.
      {{}, ru},
      {{{"LANG", "C"}}, ru},
      {{{"LANG", "POSIX"}}, ru},
      {{{"LANG", "C.UTF-8"}}, ru},
      {{{"LC_ALL", "C.utf8"}}, ru},
      {{{"LANG", ""}}, ru},
      // The locale's language.
      {{{"LANG", "en_US.UTF-8"}}, en},
      {{{"LANG", "en"}}, en},
      {{{"LANG", "en_GB@euro"}}, en},
      {{{"LANG", "ru_RU.UTF-8"}}, ru},
      {{{"LANG", "ru"}}, ru},
      {{{"LANG", "de_DE"}}, en},
      {{{"LANG", "uk_UA.UTF-8"}}, en},
      // LC_ALL before LC_MESSAGES before LANG; an empty one counts as unset.
      {{{"LC_ALL", "en_US.UTF-8"}, {"LC_MESSAGES", "ru_RU.UTF-8"}, {"LANG", "ru_RU.UTF-8"}}, en},
      {{{"LC_MESSAGES", "ru_RU.UTF-8"}, {"LANG", "en_US.UTF-8"}}, ru},
      {{{"LC_ALL", ""}, {"LC_MESSAGES", "en_US.UTF-8"}, {"LANG", "ru_RU.UTF-8"}}, en},
      {{{"LC_MESSAGES", "C"}, {"LANG", "en_US.UTF-8"}}, ru},
      // LANGUAGE before the locale: its first Russian or English entry.
      {{{"LANGUAGE", "ru:en"}, {"LANG", "en_US.UTF-8"}}, ru},
      {{{"LANGUAGE", "ru:en"}}, ru},
      {{{"LANGUAGE", "de:en"}, {"LANG", "ru_RU.UTF-8"}}, en},
      {{{"LANGUAGE", "de:ru_RU:en"}, {"LANG", "en_US.UTF-8"}}, ru},
      {{{"LANGUAGE", "en_GB:ru"}, {"LANG", "ru_RU.UTF-8"}}, en},
      {{{"LANGUAGE", "fr"}, {"LANG", "ru_RU.UTF-8"}}, en},
      {{{"LANGUAGE", ""}, {"LANG", "ru_RU.UTF-8"}}, ru},
      // C in LANGUAGE stands for the untranslated texts, as for gettext.
      {{{"LANGUAGE", "C:en"}, {"LANG", "en_US.UTF-8"}}, ru},
      // LANGUAGE has no say in the C locale, as in gettext.
      {{{"LANGUAGE", "en"}, {"LC_ALL", "C"}, {"LANG", "en_US.UTF-8"}}, ru},
      {{{"LANGUAGE", "en"}, {"LANG", "C.UTF-8"}}, ru},
      {{{"LANGUAGE", "en"}}, ru},
  };
  for (const ChoiceCase& c : cases) {
    std::string described;
    for (const auto& [name, value] : c.environment) described += name + "=" + value + " ";
    const Language chosen = ChooseLanguage([&c](const char* name) -> const char* {
      const auto it = c.environment.find(name);
      return it != c.environment.end() ? it->second.c_str() : nullptr;
    });
    EXPECT_EQ(chosen, c.language) << described;
  }
}

// gettext's catalogue changes the process's locale and environment: each case
// runs in a child process of its own, which reports what it found wrong.
class GettextCatalogueTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

  static void InChild(const std::function<std::string()>& check) {
    EXPECT_EXIT(
        {
          const std::string wrong = check();
          std::fputs(wrong.c_str(), stderr);
          std::_Exit(wrong.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
};

const char* kTitle = "Заголовок DOS";

// What a child finds wrong with the category's locale name.
std::string Category(int category, const char* name, const char* expected) {
  const char* now = std::setlocale(category, nullptr);
  if (now != nullptr && std::strcmp(now, expected) == 0) return {};
  return std::string(name) + " is " + (now ? now : "null") + ", not " + expected + "\n";
}

std::string Variable(const char* name, const char* expected) {
  const char* now = std::getenv(name);
  if ((now == nullptr && expected == nullptr) ||
      (now != nullptr && expected != nullptr && std::strcmp(now, expected) == 0)) {
    return {};
  }
  return std::string(name) + " is " + (now ? now : "unset") + "\n";
}

// What a child finds wrong where no catalogue should be set and the locale
// and LANGUAGE should be as they were.
std::string NothingChanged(bool set, const char* language_before) {
  std::string wrong;
  if (set) wrong += "a catalogue is set\n";
  if (Tr(kTitle) != kTitle) wrong += std::string("Tr gives ") + Tr(kTitle) + "\n";
  wrong += Category(LC_MESSAGES, "LC_MESSAGES", "C");
  wrong += Variable("LANGUAGE", language_before);
  return wrong;
}

TEST_F(GettextCatalogueTest, EnglishFromTheCLocaleChangesTheMessagesAlone) {
  InChild([] {
    setenv("LANGUAGE", "de:en", 1);
    std::string wrong;
    if (!SetGettextCatalogue(Language::kEnglish, TARVIL_BUILD_LOCALE)) wrong += "none set\n";
    const std::string english = PoTranslation(TARVIL_EN_PO, kTitle);
    if (english.empty() || Tr(kTitle) != english) {
      wrong += std::string("Tr gives ") + Tr(kTitle) + ", not " + english + "\n";
    }
    // The empty text is no entry (gettext would give the header), and a text
    // without an entry stays itself.
    if (Tr("")[0] != '\0') wrong += "Tr(\"\") is not empty\n";
    const char* unknown = "Нет такого текста";
    if (Tr(unknown) != unknown) wrong += "a text without an entry changes\n";
    if (std::strcmp(std::setlocale(LC_MESSAGES, nullptr), "C") == 0) wrong += "LC_MESSAGES is C\n";
    wrong += Variable("LANGUAGE", "en");
    for (const auto& [category, name] :
         std::vector<std::pair<int, const char*>>{{LC_CTYPE, "LC_CTYPE"},
                                                  {LC_NUMERIC, "LC_NUMERIC"},
                                                  {LC_TIME, "LC_TIME"},
                                                  {LC_COLLATE, "LC_COLLATE"},
                                                  {LC_MONETARY, "LC_MONETARY"}}) {
      wrong += Category(category, name, "C");
    }
    char number[16];
    std::snprintf(number, sizeof number, "%.1f", 2.5);
    if (std::string(number) != "2.5") wrong += std::string("2.5 is written ") + number + "\n";
    return wrong;
  });
}

TEST_F(GettextCatalogueTest, RussianSetsNone) {
  InChild([] {
    setenv("LANGUAGE", "de:en", 1);
    const bool set = SetGettextCatalogue(Language::kRussian, TARVIL_BUILD_LOCALE);
    return NothingChanged(set, "de:en");
  });
}

TEST_F(GettextCatalogueTest, AFolderWithoutTheCatalogueSetsNoneAndChangesNothing) {
  InChild([] {
    unsetenv("LANGUAGE");
    const TempDir empty;
    const bool set = SetGettextCatalogue(Language::kEnglish, empty.path());
    return NothingChanged(set, nullptr);
  });
}

}  // namespace
}  // namespace tarvil::testing
