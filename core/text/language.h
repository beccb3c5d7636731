// The language the program writes its own texts in, chosen from the
// environment as a Linux program chooses the language of its messages.
#pragma once

#include <functional>

namespace tarvil {

enum class Language { kRussian, kEnglish };

// The language the messages locale asks for, read through getenv (null for a
// variable that is not set):
// - the messages locale is the first of LC_ALL, LC_MESSAGES and LANG that is
//   set and not empty; none set is the C locale;
// - the C and POSIX locales (with any codeset, as C.UTF-8) give Russian,
//   whatever LANGUAGE says, as gettext ignores LANGUAGE in the C locale: a
//   script that sets LC_ALL=C gets the texts it always got;
// - otherwise LANGUAGE, a list of languages by preference separated by ':',
//   decides where it is set: the first that is Russian or English wins (C
//   and POSIX, the untranslated texts for gettext, count as Russian), and a
//   list that names neither gives English;
// - otherwise the locale's language: Russian for ru, English for en and for
//   any other language.
Language ChooseLanguage(const std::function<const char*(const char*)>& getenv);

}  // namespace tarvil
