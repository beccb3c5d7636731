// The presentation model of the main window (Form1) and the save dialog
// (frmSaveData): the state every face shows, and one method per click holding
// that click's logic. Errors leave the click methods as exceptions (derived from
// tarvil::Exception, or std::bad_alloc); a face catches every exception in one
// place and shows CurrentErrorBoxText().
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "exporter.h"
#include "records.h"
#include "rows.h"
#include "stream.h"
#include "views.h"

namespace tarvil {

class SaveDialogModel;

// How the save dialog was closed: "OK", or "Cancel" and the close box.
enum class ModalResult { kOk = 1, kCancel = 2 };

// What the model asks of the user through dialogs and message boxes. The GUI
// shows real dialogs; the command line and the tests answer from a script.
class UserInterface {
 public:
  virtual ~UserInterface() = default;
  // The open dialog (dlgOpen): the chosen path, or nothing when cancelled.
  virtual std::optional<std::string> AskOpenPath() = 0;
  // Shows the save dialog (frmSaveData) modally over the values of dialog.
  virtual ModalResult ShowSaveDialog(SaveDialogModel& dialog) = 0;
  // The save dialog's file picker (dlgSave): the chosen output name, or nothing when cancelled.
  virtual std::optional<std::string> AskSavePath() = 0;
  // A plain message box with one OK button.
  virtual void ShowMessage(const std::string& text) = 0;
};

// How files are opened; tests and fuzzers may open memory streams instead.
struct FileSystem {
  std::function<std::unique_ptr<Stream>(const std::string&)> open_read;  // throws OpenFileError
  std::function<std::unique_ptr<Stream>(const std::string&)> create;     // throws CreateFileError
  static FileSystem Posix();
};

// The save dialog's controls and its Execute routine.
class SaveDialogModel {
 public:
  SaveDialogModel(UserInterface& ui, FileSystem fs) : ui_(ui), fs_(std::move(fs)) {}

  // Controls (their texts and selections persist from one export to the next).
  std::string start_text = "0";              // edtBegAddr, the first byte's offset
  std::string end_text = "FF";               // edtEndAddr, the last byte's offset
  std::string file_name = "c:\\1.csv";       // edtFileName, the output file
  ExportFormat format = ExportFormat::kCsv;  // rbtnCSV / rbtnBIN
  CsvStyle style = CsvStyle::kPrefix0x;      // rbtn0 / rbtnH

  // Shows the dialog; on "OK" converts the offsets, creates the output file and
  // exports. True when closed with "OK" and the export ran through.
  bool Execute(Stream& source);
  // "...": runs the file picker and puts a confirmed name into file_name.
  void ChooseFileName();

 private:
  UserInterface& ui_;
  FileSystem fs_;
};

// The main window's buttons. kButtons below holds one row for each, in this order.
enum class Button { kOpen, kClose, kDosHeader, kPeHeader, kSectionHeader, kDump, kImports, kSave };

// The column headers of the two tables.
inline constexpr std::array<const char*, 4> kDataHeaders = {"Физ", "Вирт", "Имя", "Значение"};
inline constexpr std::array<const char*, 4> kHexHeaders = {
    "Физ", "Вирт", ".0 .1 .2 .3 .4 .5 .6 .7 .8 .9 .A .B .C .D .E .F", "Симв"};

class MainWindowModel {
 public:
  explicit MainWindowModel(UserInterface& ui, FileSystem fs = FileSystem::Posix());
  ~MainWindowModel();

  // Clicks. Every one but "Открыть" does nothing without an open file.
  void ChooseAndOpenFile();      // "Открыть": the open dialog, then the file chosen
  void CloseFile();              // "Закрыть"
  void ShowDosHeader();          // "DOS Header"
  void ShowPeHeader();           // "PE Header"
  void ShowNextSectionHeader();  // "Section Header"
  void ShowDumpPage();           // "Показать Dump"
  void ShowImports();            // "Import Dir Table"
  void SaveRange();              // "Сохранить"
  // Opens a file given from outside the window (the command line, a drop) as
  // "Открыть" does with it chosen in the open dialog, after "Закрыть" when a
  // file is open.
  void OpenFile(const std::string& path);
  // Runs the click of a button; false (and nothing runs) when it is disabled.
  bool Click(Button b);

  // State.
  bool Enabled(Button b) const { return (enabled_ >> static_cast<int>(b)) & 1; }
  bool HexTableVisible() const { return hex_table_visible_; }
  const Table& DataTable() const { return data_table_; }
  const Table& HexTable() const { return hex_table_; }
  // Grows each time a click replaces or clears the table's rows, and when a
  // click that may have done so ends in an error; a click that leaves the
  // rows as they were leaves it.
  uint64_t DataRevision() const { return data_revision_; }
  uint64_t HexRevision() const { return hex_revision_; }
  const std::string& SizeLabel() const { return size_label_; }
  const std::string& FileName() const { return file_name_; }
  std::string dump_address = "0";  // edtAddr: the user types here at any time
  // The read position in the open file, or nothing when no file is open.
  std::optional<int64_t> FilePosition() const;
  const Records& records() const { return records_; }
  SaveDialogModel& save_dialog() { return save_dialog_; }
  const SaveDialogModel& save_dialog() const { return save_dialog_; }
  ImportLimits import_limits;  // tests may lower them

  // Lets a face edit a caption in place; only what the table shows changes.
  void EditCaption(bool hex_table, size_t row, std::string text);

 private:
  void SetEnabled(Button b, bool on);
  // The open file, made to read afresh, or null when none is open.
  Stream* FileToRead();
  // What "Открыть" does with the path its dialog gave.
  void OpenChosen(const std::string& path);
  UserInterface& ui_;
  FileSystem fs_;
  std::unique_ptr<Stream> file_;
  Records records_;
  uint32_t enabled_;  // bit i: the button of kButtons[i]
  bool hex_table_visible_ = false;
  Table data_table_;
  Table hex_table_;
  uint64_t data_revision_ = 0;
  uint64_t hex_revision_ = 0;
  std::string size_label_;
  std::string file_name_;
  SaveDialogModel save_dialog_;
};

// One row of the button table.
struct ButtonRow {
  Button button;
  const char* name;     // the control's name
  const char* caption;  // the text on the button
  void (MainWindowModel::*click)();
  bool enabled_at_start;
};

// The main window's buttons, in the order of Button.
inline constexpr ButtonRow kButtons[] = {
    {Button::kOpen, "btnOpen", "Открыть", &MainWindowModel::ChooseAndOpenFile, true},
    {Button::kClose, "btnClose", "Закрыть", &MainWindowModel::CloseFile, false},
    {Button::kDosHeader, "Button1", "DOS Header", &MainWindowModel::ShowDosHeader, false},
    {Button::kPeHeader, "Button2", "PE Header", &MainWindowModel::ShowPeHeader, false},
    {Button::kSectionHeader, "Button3", "Section Header", &MainWindowModel::ShowNextSectionHeader,
     false},
    {Button::kDump, "Button4", "Показать Dump", &MainWindowModel::ShowDumpPage, false},
    {Button::kImports, "Button5", "Import Dir Table", &MainWindowModel::ShowImports, false},
    {Button::kSave, "Button6", "Сохранить", &MainWindowModel::SaveRange, false},
};
inline constexpr int kButtonCount = static_cast<int>(std::size(kButtons));

constexpr bool ButtonsInOrder() {
  for (int i = 0; i < kButtonCount; ++i) {
    if (static_cast<int>(kButtons[i].button) != i) return false;
  }
  return true;
}
static_assert(ButtonsInOrder(), "kButtons is indexed by Button");
static_assert(kButtonCount <= 32, "the enabled states are the bits of a uint32_t");

inline const ButtonRow& ButtonOf(Button b) {
  return kButtons[static_cast<int>(b)];
}
// "Открыть", "Закрыть", "DOS Header", ...
inline const char* ButtonCaption(Button b) {
  return ButtonOf(b).caption;
}
// "btnOpen", "btnClose", "Button1", ...
inline const char* ButtonName(Button b) {
  return ButtonOf(b).name;
}

}  // namespace tarvil
