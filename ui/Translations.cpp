#include "Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QString>
#include <QTranslator>

namespace tarvil::ui {

namespace {

// The catalogues installed, owned by the application.
QPointer<QTranslator> program_catalogue;
QPointer<QTranslator> qt_catalogue;

void Remove(QPointer<QTranslator>& catalogue) {
  if (catalogue == nullptr) return;
  QCoreApplication::removeTranslator(catalogue);
  delete catalogue;
}

bool Install(QPointer<QTranslator>& catalogue, const QString& name, const QString& folder) {
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (!translator->load(name, folder)) {
    delete translator;
    return false;
  }
  QCoreApplication::installTranslator(translator);
  catalogue = translator;
  return true;
}

}  // namespace

bool InstallTranslations(QLocale::Language language) {
  Remove(program_catalogue);
  Remove(qt_catalogue);
  if (language == QLocale::Russian) {
    return Install(qt_catalogue, QStringLiteral("qtbase_ru"),
                   QLibraryInfo::path(QLibraryInfo::TranslationsPath));
  }
  // Qt's own texts are English as written.
  return Install(program_catalogue, QStringLiteral("tarvil_en"),
                 QStringLiteral(":/tarvil/translations"));
}

}  // namespace tarvil::ui
