// The presentation model of the main window and the save dialog: the state
// every face shows, and one method per click holding that click's logic.
// Errors leave the click methods as exceptions (derived from tarvil::Exception,
// or std::bad_alloc); a face catches every exception in one place and shows
// CurrentErrorBoxText().
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "export/exporter.h"
#include "file/stream.h"
#include "form/records.h"
#include "form/views.h"
#include "text/rows.h"
#include "text/tr.h"

namespace tarvil {

class SaveDialogModel;

// How the save dialog was closed: "OK", or "Cancel" and the close box.
enum class ModalResult { kOk = 1, kCancel = 2 };

// What the model asks of the user through dialogs and message boxes. The GUI
// shows real dialogs; the command line and the tests answer from a script.
class UserInterface {
 public:
  virtual ~UserInterface() = default;
  // The open dialog: the chosen path, or nothing when cancelled.
  virtual std::optional<std::string> AskOpenPath() = 0;
  // Shows the save dialog modally over the values of dialog.
  virtual ModalResult ShowSaveDialog(SaveDialogModel& dialog) = 0;
  // The save dialog's file picker: the chosen output name, or nothing when cancelled.
  virtual std::optional<std::string> AskSavePath() = 0;
  // A plain message box with one OK button.
  virtual void ShowMessage(const std::string& text) = 0;
  // "Структура…": shows the structure of the open file beside the form. A
  // face without such a window does nothing.
  virtual void ShowStructure() {}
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
  std::string start_text = "0";              // the first byte's offset
  std::string end_text = "FF";               // the last byte's offset
  std::string file_name = "c:\\1.csv";       // the output file's name
  ExportFormat format = ExportFormat::kCsv;  // CSV or binary
  CsvStyle style = CsvStyle::kPrefix0x;      // the CSV style: "0x" prefixes or "h" suffixes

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
enum class Button {
  kOpen,
  kClose,
  kDosHeader,
  kPeHeader,
  kSectionHeader,
  kDump,
  kImports,
  kSave,
  kStructure
};

// The column headers of the two tables, shown through Tr.
inline constexpr std::array<const char*, 4> kDataHeaders = {TrMark("Физ"), TrMark("Вирт"),
                                                            TrMark("Имя"), TrMark("Значение")};
inline constexpr std::array<const char*, 4> kHexHeaders = {
    TrMark("Физ"), TrMark("Вирт"), ".0 .1 .2 .3 .4 .5 .6 .7 .8 .9 .A .B .C .D .E .F",
    TrMark("Симв")};

class MainWindowModel {
 public:
  explicit MainWindowModel(UserInterface& ui, FileSystem fs = FileSystem::Posix());
  ~MainWindowModel();

  // Clicks. Every one but "Открыть" does nothing without an open file.
  void ChooseAndOpenFile();  // "Открыть": the open dialog, then the file chosen
  void CloseFile();          // "Закрыть"
  // A header view's button: shows the view of its row in kButtons.
  void ShowHeader(Button b);
  void ShowDosHeader() { ShowHeader(Button::kDosHeader); }
  void ShowPeHeader() { ShowHeader(Button::kPeHeader); }
  void ShowNextSectionHeader() { ShowHeader(Button::kSectionHeader); }
  void ShowDumpPage();  // "Показать Dump"
  void ShowImports();   // "Import Dir Table"
  void SaveRange();     // "Сохранить"
  // "Структура…": asks the face to show the structure window; the form's
  // state stays as it was.
  void ShowStructure();
  // Opens a file given from outside the window (the command line, a drop) as
  // "Открыть" does with it chosen in the open dialog, after "Закрыть" when a
  // file is open, and shows its DOS header, so that no rows of the file
  // before stay on show under the new file's name.
  void OpenFile(const std::string& path);
  // Runs the click of a button; false (and nothing runs) when it is disabled.
  bool Click(Button b);
  // Runs what a button's click does, enabled or not.
  void Run(Button b);

  // State.
  bool Enabled(Button b) const { return (enabled_ >> static_cast<int>(b)) & 1; }
  bool HexTableVisible() const { return hex_table_visible_; }
  const Table& DataTable() const { return data_table_; }
  const Table& HexTable() const { return hex_table_; }
  // What the values of DataTable()'s rows mean, by row; kept empty while
  // keep_meanings is off.
  const Meanings& DataMeanings() const { return data_meanings_; }
  // Whether the views work out their rows' meanings. A face that shows none
  // (tarvil-cli without --meanings) turns this off and saves their cost on
  // long import listings.
  bool keep_meanings = true;
  // Grows each time a click replaces or clears the table's rows, and when a
  // click that may have done so ends in an error; a click that leaves the
  // rows as they were leaves it.
  uint64_t DataRevision() const { return data_revision_; }
  uint64_t HexRevision() const { return hex_revision_; }
  const std::string& SizeLabel() const { return size_label_; }
  const std::string& FileName() const { return file_name_; }
  // The open file, or null; for faces that read it apart from the views
  // (through positional reads, which leave the read position).
  Stream* OpenStream() const { return file_.get(); }
  // Grows at each file opened, so a face can tell a file opened anew from the
  // one it saw, also under the same name.
  uint64_t Openings() const { return openings_; }
  std::string dump_address = "0";  // the dump address box: the user types here at any time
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
  // Enables and disables the buttons whose rows name b's click.
  void FollowClick(Button b);
  // The open file, made to read afresh, or null when none is open.
  Stream* FileToRead();
  // The meanings the views fill, or null (and none kept) when keep_meanings is off.
  Meanings* MeaningsToKeep();
  // What "Открыть" does with the path its dialog gave.
  void OpenChosen(const std::string& path);
  UserInterface& ui_;
  FileSystem fs_;
  std::unique_ptr<Stream> file_;
  Records records_;
  uint32_t enabled_;  // bit i: the button of kButtons[i]
  bool hex_table_visible_ = false;
  Table data_table_;
  Meanings data_meanings_;
  Table hex_table_;
  uint64_t data_revision_ = 0;
  uint64_t hex_revision_ = 0;
  uint64_t openings_ = 0;
  std::string size_label_;
  std::string file_name_;
  SaveDialogModel save_dialog_;
};

// The bit of a button in a set of buttons.
constexpr uint32_t Bit(Button b) {
  return 1u << static_cast<int>(b);
}
template <class... B>
constexpr uint32_t Bits(B... buttons) {
  return (0u | ... | Bit(buttons));
}

// One row of the button table: the button, how the faces show and name it,
// what its click does, and how it is enabled. A header view's button has no
// click method of its own: its view is data, shown by the one generic click.
struct ButtonRow {
  Button button;
  const char* name;     // the control's object name, as the faces and --json name it
  const char* caption;  // the text on the button, shown through Tr
  const char* step;     // tarvil-cli's step that clicks it
  void (MainWindowModel::*click)() = nullptr;  // null for a header view
  HeaderView view{};                           // for a header view's button
  bool enabled_at_start = false;
  uint32_t enabled_by = 0;   // the buttons whose click enables this one
  uint32_t disabled_by = 0;  // the buttons whose click disables this one
  // "Закрыть" disables every button but "Открыть", and enables that one.
};

// The main window's buttons, in the order of Button.
inline constexpr ButtonRow kButtons[] = {
    {.button = Button::kOpen,
     .name = "btnOpen",
     .caption = TrMark("Открыть"),
     .step = "open",
     .click = &MainWindowModel::ChooseAndOpenFile,
     .enabled_at_start = true,
     .disabled_by = Bits(Button::kOpen)},
    {.button = Button::kClose,
     .name = "btnClose",
     .caption = TrMark("Закрыть"),
     .step = "close",
     .click = &MainWindowModel::CloseFile,
     .enabled_by = Bits(Button::kOpen)},
    {.button = Button::kDosHeader,
     .name = "Button1",
     .caption = "DOS Header",
     .step = "dos",
     .view = {[](Records& r) { return std::span<uint8_t>(r.dos_header); }, RecordPlace::kFileStart,
              fields::kDosFields, true, &Records::dos_read},
     .enabled_by = Bits(Button::kOpen)},
    {.button = Button::kPeHeader,
     .name = "Button2",
     .caption = "PE Header",
     .step = "pe",
     .view = {[](Records& r) { return std::span<uint8_t>(r.pe_header); }, RecordPlace::kPeHeader,
              fields::kPeFields, false, &Records::pe_read},
     .enabled_by = Bits(Button::kDosHeader)},
    {.button = Button::kSectionHeader,
     .name = "Button3",
     .caption = "Section Header",
     .step = "section",
     .view = {[](Records& r) { return std::span<uint8_t>(r.section_header); },
              RecordPlace::kReadPosition, fields::kSectFields, false, &Records::section_read},
     .enabled_by = Bits(Button::kPeHeader),
     .disabled_by = Bits(Button::kDosHeader)},
    {.button = Button::kDump,
     .name = "Button4",
     .caption = TrMark("Показать Dump"),
     .step = "dump",
     .click = &MainWindowModel::ShowDumpPage,
     .enabled_by = Bits(Button::kOpen)},
    {.button = Button::kImports,
     .name = "Button5",
     .caption = "Import Dir Table",
     .step = "imports",
     .click = &MainWindowModel::ShowImports,
     .enabled_by = Bits(Button::kPeHeader)},
    {.button = Button::kSave,
     .name = "Button6",
     .caption = TrMark("Сохранить"),
     .step = "save",
     .click = &MainWindowModel::SaveRange,
     .enabled_by = Bits(Button::kOpen)},
    {.button = Button::kStructure,
     .name = "btnStructure",
     .caption = TrMark("Структура…"),
     .step = "structure",
     .click = &MainWindowModel::ShowStructure,
     .enabled_by = Bits(Button::kOpen)},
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

inline constexpr const ButtonRow& ButtonOf(Button b) {
  return kButtons[static_cast<int>(b)];
}
// Whether the button shows a header view.
inline constexpr bool IsHeaderView(Button b) {
  return ButtonOf(b).view.record != nullptr;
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
