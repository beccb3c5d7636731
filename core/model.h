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

class SaveDataModel;

// What the model asks of the user through dialogs and message boxes. The GUI
// shows real dialogs; the command line and the tests answer from a script.
class UserInterface {
 public:
  virtual ~UserInterface() = default;
  // dlgOpen: the chosen path, or nothing when cancelled.
  virtual std::optional<std::string> ExecuteOpenDialog() = 0;
  // frmSaveData.ShowModal: the modal result, 1 for "OK", 2 for "Cancel" or the close box.
  virtual int ShowSaveDataModal(SaveDataModel& dialog) = 0;
  // dlgSave: the chosen output name, or nothing when cancelled.
  virtual std::optional<std::string> ExecuteSaveDialog() = 0;
  // A plain message box with one OK button.
  virtual void ShowMessage(const std::string& text) = 0;
};

// How files are opened; tests and fuzzers may open memory streams instead.
struct FileSystem {
  std::function<std::unique_ptr<Stream>(const std::string&)> open_read;  // throws EFOpenError
  std::function<std::unique_ptr<Stream>(const std::string&)> create;     // throws EFCreateError
  static FileSystem Posix();
};

// The save dialog's controls and its Execute routine.
class SaveDataModel {
 public:
  SaveDataModel(UserInterface& ui, FileSystem fs) : ui_(ui), fs_(std::move(fs)) {}

  // Controls (their texts and selections persist from one export to the next).
  std::string edtBegAddr = "0";
  std::string edtEndAddr = "FF";
  std::string edtFileName = "c:\\1.csv";
  ExportFormat format = ExportFormat::kCsv;  // rbtnCSV / rbtnBIN
  CsvStyle style = CsvStyle::kPrefix0x;      // rbtn0 / rbtnH

  // Shows the dialog; on "OK" converts the offsets, creates the output file and
  // exports. True when closed with "OK" and the export ran through.
  bool Execute(Stream& source);
  // "...": runs dlgSave and puts a confirmed name into edtFileName.
  void sbtnOpenFileClick();

 private:
  UserInterface& ui_;
  FileSystem fs_;
};

// The main window's buttons. kButtons below holds one row for each, in this order.
enum class Button { btnOpen, btnClose, Button1, Button2, Button3, Button4, Button5, Button6 };

// The column headers of the two tables.
inline constexpr std::array<const char*, 4> kDataHeaders = {"Физ", "Вирт", "Имя", "Значение"};
inline constexpr std::array<const char*, 4> kHexHeaders = {
    "Физ", "Вирт", ".0 .1 .2 .3 .4 .5 .6 .7 .8 .9 .A .B .C .D .E .F", "Симв"};

class MainWindowModel {
 public:
  explicit MainWindowModel(UserInterface& ui, FileSystem fs = FileSystem::Posix());
  ~MainWindowModel();

  // Clicks. Every one but "Открыть" does nothing without an open file.
  void btnOpenClick();
  void btnCloseClick();
  void Button1Click();  // DOS Header
  void Button2Click();  // PE Header
  void Button3Click();  // Section Header
  void Button4Click();  // Показать Dump
  void Button5Click();  // Import Dir Table
  void Button6Click();  // Сохранить
  // Runs the click of a button; false (and nothing runs) when it is disabled.
  bool Click(Button b);

  // State.
  bool Enabled(Button b) const { return (enabled_ >> static_cast<int>(b)) & 1; }
  bool lsvHexVisible() const { return lsvHexVisible_; }
  const Table& lsvData() const { return lsvData_; }
  const Table& lsvHex() const { return lsvHex_; }
  // Grows each time a click replaces or clears the table's rows, and when a
  // click that may have done so ends in an error; a click that leaves the
  // rows as they were leaves it.
  uint64_t lsvDataRevision() const { return lsvDataRevision_; }
  uint64_t lsvHexRevision() const { return lsvHexRevision_; }
  const std::string& labSize() const { return labSize_; }
  const std::string& edtFileName() const { return edtFileName_; }
  std::string edtAddr = "0";  // the user types here at any time
  // The read position in the open file, or nothing when no file is open.
  std::optional<int64_t> FilePosition() const;
  const Records& records() const { return records_; }
  SaveDataModel& frmSaveData() { return frmSaveData_; }
  const SaveDataModel& frmSaveData() const { return frmSaveData_; }
  ImportLimits import_limits;  // tests may lower them

  // Lets a face edit a caption in place; only what the table shows changes.
  void EditCaption(bool hex_table, size_t row, std::string text);

 private:
  void SetEnabled(Button b, bool on);
  UserInterface& ui_;
  FileSystem fs_;
  std::unique_ptr<Stream> file_;
  Records records_;
  uint32_t enabled_;  // bit i: the button of kButtons[i]
  bool lsvHexVisible_ = false;
  Table lsvData_;
  Table lsvHex_;
  uint64_t lsvDataRevision_ = 0;
  uint64_t lsvHexRevision_ = 0;
  std::string labSize_;
  std::string edtFileName_;
  SaveDataModel frmSaveData_;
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
    {Button::btnOpen, "btnOpen", "Открыть", &MainWindowModel::btnOpenClick, true},
    {Button::btnClose, "btnClose", "Закрыть", &MainWindowModel::btnCloseClick, false},
    {Button::Button1, "Button1", "DOS Header", &MainWindowModel::Button1Click, false},
    {Button::Button2, "Button2", "PE Header", &MainWindowModel::Button2Click, false},
    {Button::Button3, "Button3", "Section Header", &MainWindowModel::Button3Click, false},
    {Button::Button4, "Button4", "Показать Dump", &MainWindowModel::Button4Click, false},
    {Button::Button5, "Button5", "Import Dir Table", &MainWindowModel::Button5Click, false},
    {Button::Button6, "Button6", "Сохранить", &MainWindowModel::Button6Click, false},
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
