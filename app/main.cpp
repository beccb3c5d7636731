// tarvil: the desktop program. Creates the main window and then the save
// dialog, and runs the event loop until the main window is closed. A file named
// on the command line is opened once the window is up, as "Открыть" would.
#include <QApplication>
#include <QByteArray>
#include <QList>
#include <QLocale>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "Arguments.h"
#include "Dialogs.h"
#include "Guard.h"
#include "Identity.h"
#include "MainWindow.h"
#include "SaveDialog.h"
#include "Translations.h"
#include "text/gettext_catalogue.h"
#include "text/language.h"

namespace {

// While the application object is being made, Qt's complaints about the
// display are held back: when no display can be opened the program says so in
// one line instead of Qt's page of advice, and ends.
bool starting = true;
QtMessageHandler default_handler = nullptr;
QList<std::pair<QtMsgType, QString>> held;

void StartupMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (starting) {
    if (type == QtFatalMsg) {
      std::fputs(
          "tarvil: no graphical display could be opened; tarvil-cli shows the same views without "
          "one\n",
          stderr);
      std::_Exit(1);
    }
    if (context.category != nullptr && QByteArray(context.category).startsWith("qt.qpa")) {
      held.append({type, message});
      return;
    }
  }
  default_handler(type, context, message);
}

// What --help prints: the usage line, then the arguments and options.
void PrintHelp() {
  std::printf(
      "%s\n"
      "Shows the PE/COFF headers of a Windows executable or COFF object, read-only, in the\n"
      "Tarvil main window.\n"
      "\n"
      "Arguments:\n"
      "  FILE        the file to open once the window is up, as \"Открыть\" would\n"
      "\n"
      "Options:\n"
      "  -h, --help  print this help and exit\n"
      "  --version   print the program's name and version and exit\n"
      "  --          end the options: a FILE after it may begin with \"-\"\n"
      "\n"
      "Qt's own options (-platform, -style, ...) are taken too. --help and --version need no\n"
      "display; tarvil-cli shows the same views without one. See tarvil(1).\n",
      tarvil::ui::UsageLine().toLocal8Bit().constData());
}

// The language of the windows' texts and of Qt's own dialogs and buttons.
QLocale::Language ChosenLanguage(tarvil::Language language) {
  return language == tarvil::Language::kEnglish ? QLocale::English : QLocale::Russian;
}

}  // namespace

// --help and --version print and end before any display is opened, when
// they stand among arguments the program takes; else they are read again
// after Qt has taken its own options.
bool PrintedWithoutDisplay(int argc, char* argv[]) {
  QStringList given;
  for (int i = 1; i < argc; ++i) given << QString::fromLocal8Bit(argv[i]);
  const tarvil::ui::Arguments arguments = tarvil::ui::ParseArguments(given);
  if (!arguments.error.isEmpty()) return false;
  if (arguments.help) {
    PrintHelp();
  } else if (arguments.version) {
    std::printf("%s\n", tarvil::ui::VersionLine().toLocal8Bit().constData());
  }
  return arguments.help || arguments.version;
}

int main(int argc, char* argv[]) {
  const tarvil::Language language = tarvil::SetUpLanguage();
  if (PrintedWithoutDisplay(argc, argv)) return 0;
  default_handler = qInstallMessageHandler(StartupMessages);
  QApplication application(argc, argv);
  starting = false;
  qInstallMessageHandler(default_handler);
  for (const auto& [type, message] : std::as_const(held)) {
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
  }

  const tarvil::ui::Arguments arguments =
      tarvil::ui::ParseArguments(application.arguments().mid(1));
  if (!arguments.error.isEmpty()) {
    std::fprintf(stderr, "tarvil: %s\n%s\n", arguments.error.toLocal8Bit().constData(),
                 tarvil::ui::UsageLine().toLocal8Bit().constData());
    return 2;
  }
  if (arguments.help) {
    PrintHelp();
    return 0;
  }
  if (arguments.version) {
    std::printf("%s\n", tarvil::ui::VersionLine().toLocal8Bit().constData());
    return 0;
  }
  QGuiApplication::setDesktopFileName(QStringLiteral("tarvil"));
  QApplication::setWindowIcon(tarvil::ui::ProgramIcon());

  tarvil::ui::QtDialogs dialogs;
  tarvil::ui::RunGuarded(dialogs, nullptr, [&application, &dialogs, &arguments, language] {
    // A catalogue that cannot be loaded leaves its texts as they are written.
    tarvil::ui::InstallTranslations(ChosenLanguage(language));
    // The forms set their 11-pixel font themselves; Qt's file dialogs and
    // message boxes keep the desktop's font.

    auto main_window = std::make_unique<tarvil::ui::MainWindow>(dialogs);
    auto save_dialog = std::make_unique<tarvil::ui::SaveDialog>(main_window->model().save_dialog(),
                                                                dialogs, main_window.get());
    main_window->SetSaveDialog(save_dialog.get());
    main_window->show();
    if (arguments.file) {
      QMetaObject::invokeMethod(
          main_window.get(),
          [form = main_window.get(), file = *arguments.file] { form->OpenFile(file); },
          Qt::QueuedConnection);
    }
    application.exec();
  });
  return 0;
}
