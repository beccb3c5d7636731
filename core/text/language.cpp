#include "text/language.h"

#include <string_view>

namespace tarvil {

namespace {

// The language part of a locale name or of an entry of LANGUAGE: what stands
// before its territory, codeset and modifier ("en" of "en_US.UTF-8@euro").
std::string_view LanguageOf(std::string_view name) {
  return name.substr(0, name.find_first_of("_.@"));
}

bool IsCLocale(std::string_view name) {
  const std::string_view language = LanguageOf(name);
  return language == "C" || language == "POSIX";
}

}  // namespace

Language ChooseLanguage(const std::function<const char*(const char*)>& getenv) {
  const auto set = [&getenv](const char* variable) -> std::string_view {
    const char* value = getenv(variable);
    return value != nullptr ? value : "";
  };
  std::string_view locale = set("LC_ALL");
  if (locale.empty()) locale = set("LC_MESSAGES");
  if (locale.empty()) locale = set("LANG");
  if (locale.empty() || IsCLocale(locale)) return Language::kRussian;

  std::string_view languages = set("LANGUAGE");
  if (!languages.empty()) {
    while (!languages.empty()) {
      const size_t end = languages.find(':');
      const std::string_view language = LanguageOf(languages.substr(0, end));
      if (language == "ru" || IsCLocale(language)) return Language::kRussian;
      if (language == "en") return Language::kEnglish;
      languages = end == std::string_view::npos ? "" : languages.substr(end + 1);
    }
    return Language::kEnglish;
  }
  return LanguageOf(locale) == "ru" ? Language::kRussian : Language::kEnglish;
}

}  // namespace tarvil
