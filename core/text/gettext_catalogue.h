// Tr's catalogue from GNU gettext: the texts of core/ and cli/ in the domain
// "tarvil", compiled from po/LANG.po into LOCALE/LANG/LC_MESSAGES/tarvil.mo.
#pragma once

#include <string>

#include "text/language.h"

namespace tarvil {

// The folder of the program's compiled catalogues, found from where the
// running executable lies (never from the environment): the installed
// share/locale beside its bin folder, or the build tree's locale folder
// beside the folder of the programs built there. Empty where neither holds
// the English catalogue.
std::string FindLocaleFolder();

// Sets Tr's catalogue to gettext's lookup, in locale_folder, for language, and
// returns whether one is set. Russian, the language the texts are written
// in, sets none, and so does a folder without the language's catalogue.
//
// gettext takes the language from LANGUAGE only where the messages locale is
// not C, and the messages category is C in a program that never sets it, or
// where the system has not generated the user's locale. Where it is C this
// sets that category alone to C.UTF-8, which Debian's C library always has
// (or else to the user's locale, where that is not C), and sets
// LANGUAGE to the chosen language: every other category, the numbers'
// included, stays as it was. Where neither works, or the catalogue cannot be
// read, it leaves the locale and LANGUAGE as they were. To be called at the
// start, before any thread.
bool SetGettextCatalogue(Language language, const std::string& locale_folder);

// What a program calls first: chooses the language from the environment
// (ChooseLanguage) and sets its catalogue from FindLocaleFolder(). Returns
// the language chosen.
Language SetUpLanguage();

}  // namespace tarvil
