// The main window: its controls, laid out in pixels, mirror the core's window
// model, and every button click is handed to that model.
#pragma once

#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>

#include "Opening.h"
#include "form/model.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;
class QTableView;

namespace tarvil::ui {

class Dialogs;
class RowsModel;
class MainWindow;
class SaveDialog;
class StructureWindow;

// Answers the window model's questions with the dialogs, after bringing the
// window up to date so that it shows what the click has done so far.
class FormsUserInterface : public UserInterface {
 public:
  FormsUserInterface(Dialogs& dialogs, MainWindow& form) : dialogs_(dialogs), form_(form) {}
  void SetSaveDialog(SaveDialog* form) { save_dialog_ = form; }

  std::optional<std::string> AskOpenPath() override;
  ModalResult ShowSaveDialog(SaveDialogModel& dialog) override;
  std::optional<std::string> AskSavePath() override;
  void ShowMessage(const std::string& text) override;
  void ShowStructure() override;

 private:
  Dialogs& dialogs_;
  MainWindow& form_;
  SaveDialog* save_dialog_ = nullptr;
};

class MainWindow : public QWidget {
  Q_OBJECT

 public:
  explicit MainWindow(Dialogs& dialogs, QWidget* parent = nullptr);
  ~MainWindow() override;

  // The save dialog that "Сохранить" shows; created after the main window.
  void SetSaveDialog(SaveDialog* form) { ui_.SetSaveDialog(form); }

  MainWindowModel& model() { return model_; }
  Opening& opening() { return opening_; }

  // Opens a file given from outside the window (the command line, a drop) as
  // "Открыть" would with it chosen in the dialog, after "Закрыть" when a file
  // is open, and shows its DOS header; a relative path is taken from the
  // working folder.
  void OpenFile(const QString& path);
  QPushButton* button(Button b) const { return buttons_[static_cast<int>(b)]; }

  // Brings every control up to the model's state, and the structure window
  // to the model's file.
  void Sync();

  // "Структура…": shows the structure window, made at its first showing, or
  // raises it.
  void ShowStructureWindow();
  // The structure window, or null before its first showing.
  StructureWindow* structure_window() const { return structure_.get(); }

  // The controls (the object names are those of the original form), in
  // creation order: a later one lies above an earlier one. The buttons are
  // created in between, in the order of kButtonPlaces, and reached by button().
  QLabel* size_label;        // labSize
  QLabel* file_label;        // Label1
  QTableView* data_table;    // lsvData
  QTableView* hex_table;     // lsvHex, over data_table
  QLineEdit* address_box;    // edtAddr
  QStatusBar* status_bar;    // StatusBar1
  QLineEdit* file_name_box;  // edtFileName

 private:
  // A button's click. It lets errors through; the connections wrap it in the guard.
  void Run(Button b);
  // An in-place edit of a caption, handed to the model inside the guard.
  void EditCaption(bool in_hex_table, size_t row, const std::string& text);
  // The buttons placed at this point of the creation order (before or after the tables).
  void MakeButtons(bool after_tables);
  QTableView* MakeListView(const char* name, RowsModel* model, const std::array<int, 4>& widths,
                           const QFont& font, int rows_in_sight);

  Dialogs& dialogs_;
  Opening opening_;
  FormsUserInterface ui_;
  MainWindowModel model_;
  std::array<QPushButton*, kButtonCount> buttons_{};
  RowsModel* dataModel_;
  RowsModel* hexModel_;
  std::unique_ptr<StructureWindow> structure_;
};

}  // namespace tarvil::ui
