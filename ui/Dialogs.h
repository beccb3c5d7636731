// Every dialog and message box the program shows goes through Dialogs, so that a
// test can answer them from a script instead of blocking on a real one.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QDialog;
class QFileDialog;
class QMessageBox;
class QWidget;

namespace tarvil::ui {

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // The open dialog, starting in folder: the confirmed path, or nothing when the user cancels.
  virtual std::optional<QString> OpenFile(QWidget* parent, const QString& folder) = 0;
  // The save dialog's file picker, opening with filter selected (one of SaveFilters()): the
  // confirmed output name, or nothing when the user cancels. On a confirmed name filter is set to
  // the filter the user left selected.
  virtual std::optional<QString> SaveFile(QWidget* parent, QString& filter) = 0;
  // Runs a form modally and returns its result code (QDialog::done's value, 0 for the close box).
  virtual int ExecModal(QDialog& dialog) = 0;
  // A plain message box: no icon, one OK button.
  virtual void Message(QWidget* parent, const QString& text) = 0;
  // The error box: the error icon and one OK button.
  virtual void ErrorBox(QWidget* parent, const QString& text) = 0;
};

// The real dialogs of Qt. The Make functions build them without showing them.
class QtDialogs : public Dialogs {
 public:
  std::optional<QString> OpenFile(QWidget* parent, const QString& folder) override;
  std::optional<QString> SaveFile(QWidget* parent, QString& filter) override;
  int ExecModal(QDialog& dialog) override;
  void Message(QWidget* parent, const QString& text) override;
  void ErrorBox(QWidget* parent, const QString& text) override;

  // Filters "EXE-файл" (*.exe), "OBJ-файл" (*.obj), "PE-файлы" (the usual
  // extensions of PE images) and "Все файлы" (*), the first selected, in
  // folder (the working folder when empty); a typed name of a missing file is
  // returned as it is.
  static std::unique_ptr<QFileDialog> MakeOpenDialog(QWidget* parent,
                                                     const QString& folder = QString());
  // Filters "CSV-файл" (*.csv) and "BIN-файл" (*.bin), filter selected (the
  // first when it is neither); a typed name without an extension gets that of
  // the selected filter; an existing file is taken without a question.
  static std::unique_ptr<QFileDialog> MakeSaveDialog(QWidget* parent,
                                                     const QString& filter = QString());
  static std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* parent, const QString& text);
  static std::unique_ptr<QMessageBox> MakeErrorBox(QWidget* parent, const QString& text);
};

// The save picker's filters: "CSV-файл (*.csv)" first, then "BIN-файл (*.bin)".
QStringList SaveFilters();

// The caption of the message boxes: the application's title, which the program
// leaves at its default, the executable's name.
QString MessageCaption();

}  // namespace tarvil::ui
