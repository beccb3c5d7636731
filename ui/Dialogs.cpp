#include "Dialogs.h"

#include <QApplication>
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

std::unique_ptr<QFileDialog> QtDialogs::MakeOpenDialog(QWidget* parent, const QString& folder) {
  auto dialog =
      MakeFileDialog(parent,
                     {QStringLiteral("EXE-файл (*.exe)"), QStringLiteral("OBJ-файл (*.obj)"),
                      QStringLiteral("Все файлы (*)")},
                     QFileDialog::AcceptOpen);
  dialog->setDirectory(folder.isEmpty() ? QDir::currentPath() : folder);
  return dialog;
}

std::unique_ptr<QFileDialog> QtDialogs::MakeSaveDialog(QWidget* parent) {
  auto dialog = MakeFileDialog(
      parent, {QStringLiteral("CSV-файл (*.csv)"), QStringLiteral("BIN-файл (*.bin)")},
      QFileDialog::AcceptSave);
  dialog->setDefaultSuffix(QStringLiteral("csv"));
  dialog->setOption(QFileDialog::DontConfirmOverwrite, true);
  // The extension follows the filter the user picks; the export format does
  // not, it follows the dialog's radio buttons alone.
  QFileDialog* picker = dialog.get();
  QObject::connect(picker, &QFileDialog::filterSelected, picker, [picker](const QString& filter) {
    const QRegularExpressionMatch suffix =
        QRegularExpression(QStringLiteral("\\*\\.(\\w+)")).match(filter);
    if (suffix.hasMatch()) picker->setDefaultSuffix(suffix.captured(1));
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
