// tarvil: the desktop program. Creates the main window and then the save
// dialog, and runs the event loop until the main window is closed.
#include <QApplication>
#include <QByteArray>
#include <QLibraryInfo>
#include <QList>
#include <QString>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "Dialogs.h"
#include "Guard.h"
#include "Look.h"
#include "Savedata.h"
#include "Unit1.h"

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

}  // namespace

int main(int argc, char* argv[]) {
  default_handler = qInstallMessageHandler(StartupMessages);
  QApplication application(argc, argv);
  starting = false;
  qInstallMessageHandler(default_handler);
  for (const auto& [type, message] : std::as_const(held)) {
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
  }

  tarvil::ui::QtDialogs dialogs;
  tarvil::ui::RunGuarded(dialogs, nullptr, [&application, &dialogs] {
    // Qt's own dialogs and buttons in Russian, when the translation is installed.
    QTranslator qtbase;
    if (qtbase.load(QStringLiteral("qtbase_ru"),
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
      QApplication::installTranslator(&qtbase);
    }
    // Top-level dialogs do not take the main window's font, so every window
    // starts from the forms' font.
    QApplication::setFont(tarvil::ui::FormFont());

    auto Form1 = std::make_unique<tarvil::ui::TForm1>(dialogs);
    auto frmSaveData = std::make_unique<tarvil::ui::TfrmSaveData>(Form1->model().frmSaveData(),
                                                                  dialogs, Form1.get());
    Form1->SetSaveDataForm(frmSaveData.get());
    Form1->show();
    application.exec();
  });
  return 0;
}
