// The languages of the desktop program. Its own texts are written in Russian
// and pass through Qt's catalogue (tr()); for English the program's catalogue
// (ui/translations/tarvil_en.ts, compiled into the program) is installed, for
// Russian none, so that the texts are those written, and Qt's own catalogue of
// Russian, so that Qt's dialogs and buttons say "Отмена" too.
#pragma once

#include <QLocale>

namespace tarvil::ui {

// Installs the catalogues of language (QLocale::English or QLocale::Russian;
// any other is taken as English) into the application, in place of those a
// former call installed. False where a catalogue could not be loaded: the
// texts it would have translated then stay as written.
bool InstallTranslations(QLocale::Language language);

}  // namespace tarvil::ui
