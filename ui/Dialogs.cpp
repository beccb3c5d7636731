#include "Dialogs.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QRegularExpression>
#include <QStringList>

namespace tarvil::ui {

namespace {

std::unique_ptr<QFileDialog> MakeFileDialog(QWidget* parent, const QStringList& filters,
                                            QFileDialog::AcceptMode mode) {
  auto dialog = std::make_unique<QFileDialog>(parent);
  dialog->setAcceptMode(mode);
  // Neither dialog insists that the chosen file exists.
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setNameFilters(filters);
  dialog->selectNameFilter(filters.front());
  return dialog;
}

// The extension a filter such as "CSV-файл (*.csv)" names, or nothing.
QString SuffixOf(const QString& filter) {
  const QRegularExpressionMatch suffix =
      QRegularExpression(QStringLiteral("\\*\\.(\\w+)")).match(filter);
  return suffix.hasMatch() ? suffix.captured(1) : QString();
}

std::optional<QString> RunFileDialog(QFileDialog& dialog) {
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  return files.front();
}

std::unique_ptr<QMessageBox> MakeBox(QWidget* parent, QMessageBox::Icon icon, const QString& text) {
  auto box = std::make_unique<QMessageBox>(icon, MessageCaption(), text, QMessageBox::Ok, parent);
  box->setTextFormat(Qt::PlainText);
  box->setWindowModality(Qt::ApplicationModal);
  return box;
}

}  // namespace

QStringList SaveFilters() {
  return {QCoreApplication::translate("tarvil::ui::Dialogs", "CSV-файл (*.csv)"),
          QCoreApplication::translate("tarvil::ui::Dialogs", "BIN-файл (*.bin)")};
}

QString MessageCaption() {
  return QGuiApplication::applicationDisplayName();
}

std::unique_ptr<QFileDialog> QtDialogs::MakeOpenDialog(QWidget* parent, const QString& folder) {
  auto dialog = MakeFileDialog(
      parent,
      {QCoreApplication::translate("tarvil::ui::Dialogs", "EXE-файл (*.exe)"),
       QCoreApplication::translate("tarvil::ui::Dialogs", "OBJ-файл (*.obj)"),
       QCoreApplication::translate("tarvil::ui::Dialogs",
                                   "PE-файлы (*.exe *.dll *.sys *.efi *.ocx *.cpl *.scr *.drv)"),
       QCoreApplication::translate("tarvil::ui::Dialogs", "Все файлы (*)")},
      QFileDialog::AcceptOpen);
  dialog->setDirectory(folder.isEmpty() ? QDir::currentPath() : folder);
  return dialog;
}

std::unique_ptr<QFileDialog> QtDialogs::MakeSaveDialog(QWidget* parent, const QString& filter) {
  const QStringList filters = SaveFilters();
  auto dialog = MakeFileDialog(parent, filters, QFileDialog::AcceptSave);
  const QString selected = filters.contains(filter) ? filter : filters.front();
  dialog->selectNameFilter(selected);
  dialog->setDefaultSuffix(SuffixOf(selected));
  dialog->setOption(QFileDialog::DontConfirmOverwrite, true);
  // A typed name without an extension gets that of the filter the user picks.
  QFileDialog* picker = dialog.get();
  QObject::connect(picker, &QFileDialog::filterSelected, picker, [picker](const QString& filter) {
    const QString suffix = SuffixOf(filter);
    if (!suffix.isEmpty()) picker->setDefaultSuffix(suffix);
  });
  return dialog;
}

std::unique_ptr<QMessageBox> QtDialogs::MakeMessageBox(QWidget* parent, const QString& text) {
  return MakeBox(parent, QMessageBox::NoIcon, text);
}

std::unique_ptr<QMessageBox> QtDialogs::MakeErrorBox(QWidget* parent, const QString& text) {
  return MakeBox(parent, QMessageBox::Critical, text);
}

std::optional<QString> QtDialogs::OpenFile(QWidget* parent, const QString& folder) {
  return RunFileDialog(*MakeOpenDialog(parent, folder));
}

std::optional<QString> QtDialogs::SaveFile(QWidget* parent, QString& filter) {
  const std::unique_ptr<QFileDialog> dialog = MakeSaveDialog(parent, filter);
  std::optional<QString> path = RunFileDialog(*dialog);
  if (path) filter = dialog->selectedNameFilter();
  return path;
}

int QtDialogs::ExecModal(QDialog& dialog) {
  return dialog.exec();
}

void QtDialogs::Message(QWidget* parent, const QString& text) {
  MakeMessageBox(parent, text)->exec();
}

void QtDialogs::ErrorBox(QWidget* parent, const QString& text) {
  MakeErrorBox(parent, text)->exec();
}

}  // namespace tarvil::ui
