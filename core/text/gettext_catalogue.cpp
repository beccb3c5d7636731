#include "text/gettext_catalogue.h"

#include <libintl.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include "text/tr.h"

namespace tarvil {

namespace {

constexpr const char* kDomain = "tarvil";

// The catalogue's path below its locale folder.
constexpr const char* kEnglishCatalogue = "en/LC_MESSAGES/tarvil.mo";

// From the folder of the running executable to its locale folder: the
// installed one (given by the build as the way from the install's bin folder
// to its locale folder), then the build tree's, one level above the folders
// tarvil-cli and tarvil are built in.
constexpr const char* kLocaleFromProgram[] = {TARVIL_LOCALE_FROM_BIN, "../locale"};

const char* GettextLookup(const char* source) {
  // gettext gives the catalogue's header for the empty text.
  if (source[0] == '\0') return nullptr;
  const char* translated = dcgettext(kDomain, source, LC_MESSAGES);
  return translated != source ? translated : nullptr;
}

bool IsCLocale(const char* name) {
  return name == nullptr || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0;
}

std::optional<std::string> Variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

std::string FindLocaleFolder() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  for (const char* way : kLocaleFromProgram) {
    const std::filesystem::path folder = (program.parent_path() / way).lexically_normal();
    if (std::filesystem::is_regular_file(folder / kEnglishCatalogue, error)) return folder.string();
  }
  return {};
}

bool SetGettextCatalogue(Language language, const std::string& locale_folder) {
  if (language == Language::kRussian || locale_folder.empty()) return false;
  if (bindtextdomain(kDomain, locale_folder.c_str()) == nullptr ||
      bind_textdomain_codeset(kDomain, "UTF-8") == nullptr) {
    return false;
  }

  const std::string messages_before = std::setlocale(LC_MESSAGES, nullptr);
  const std::optional<std::string> language_before = Variable("LANGUAGE");
  const auto restore = [&messages_before, &language_before] {
    std::setlocale(LC_MESSAGES, messages_before.c_str());
    if (language_before) {
      setenv("LANGUAGE", language_before->c_str(), 1);
    } else {
      unsetenv("LANGUAGE");
    }
  };
  if (IsCLocale(messages_before.c_str())) {
    if (std::setlocale(LC_MESSAGES, "C.UTF-8") == nullptr) std::setlocale(LC_MESSAGES, "");
    if (IsCLocale(std::setlocale(LC_MESSAGES, nullptr))) {
      restore();
      return false;
    }
  }
  setenv("LANGUAGE", "en", 1);
  // The header, the translation of the empty text, is there once the
  // catalogue is found and read.
  const char* header = dcgettext(kDomain, "", LC_MESSAGES);
  if (header == nullptr || header[0] == '\0') {
    restore();
    return false;
  }
  // English says one thing, and two or more things.
  SetCatalogue(GettextLookup,
               [](unsigned long long n) { return n == 1 ? CountForm::kOne : CountForm::kMany; });
  return true;
}

Language SetUpLanguage() {
  const Language language = ChooseLanguage([](const char* name) { return std::getenv(name); });
  if (language != Language::kRussian) SetGettextCatalogue(language, FindLocaleFolder());
  return language;
}

}  // namespace tarvil
