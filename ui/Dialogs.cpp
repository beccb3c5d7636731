#include "Dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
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

QString MessageCaption() {
  return QGuiApplication::applicationDisplayName();
}

std::unique_ptr<QFileDialog> QtDialogs::MakeOpenDialog(QWidget* parent) {
  return MakeFileDialog(parent,
                        {QStringLiteral("EXE-файл (*.exe)"), QStringLiteral("OBJ-файл (*.obj)")},
                        QFileDialog::AcceptOpen);
}

std::unique_ptr<QFileDialog> QtDialogs::MakeSaveDialog(QWidget* parent) {
  auto dialog = MakeFileDialog(
      parent, {QStringLiteral("CSV-файл (*.csv)"), QStringLiteral("BIN-файл (*.bin)")},
      QFileDialog::AcceptSave);
  dialog->setDefaultSuffix(QStringLiteral("csv"));
  dialog->setOption(QFileDialog::DontConfirmOverwrite, true);
  return dialog;
}

std::unique_ptr<QMessageBox> QtDialogs::MakeMessageBox(QWidget* parent, const QString& text) {
  return MakeBox(parent, QMessageBox::NoIcon, text);
}

std::unique_ptr<QMessageBox> QtDialogs::MakeErrorBox(QWidget* parent, const QString& text) {
  return MakeBox(parent, QMessageBox::Critical, text);
}

std::optional<QString> QtDialogs::OpenFile(QWidget* parent) {
  return RunFileDialog(*MakeOpenDialog(parent));
}

std::optional<QString> QtDialogs::SaveFile(QWidget* parent) {
  return RunFileDialog(*MakeSaveDialog(parent));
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
