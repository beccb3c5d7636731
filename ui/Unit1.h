// The main window: its controls, laid out in pixels, mirror the core's window
// model, and every button click is handed to that model.
#pragma once

#include <QWidget>
#include <array>
#include <cstdint>

#include "Opening.h"
#include "model.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;
class QTableView;

namespace tarvil::ui {

class Dialogs;
class RowsModel;
class TForm1;
class TfrmSaveData;

// Answers the window model's questions with the dialogs, after bringing the
// window up to date so that it shows what the click has done so far.
class FormsUserInterface : public UserInterface {
 public:
  FormsUserInterface(Dialogs& dialogs, TForm1& form) : dialogs_(dialogs), form_(form) {}
  void SetSaveDataForm(TfrmSaveData* form) { save_form_ = form; }

  std::optional<std::string> ExecuteOpenDialog() override;
  int ShowSaveDataModal(SaveDataModel& dialog) override;
  std::optional<std::string> ExecuteSaveDialog() override;
  void ShowMessage(const std::string& text) override;

 private:
  Dialogs& dialogs_;
  TForm1& form_;
  TfrmSaveData* save_form_ = nullptr;
};

class TForm1 : public QWidget {
 public:
  explicit TForm1(Dialogs& dialogs, QWidget* parent = nullptr);
  ~TForm1() override;

  // The save dialog that "Сохранить" shows; created after the main window.
  void SetSaveDataForm(TfrmSaveData* form) { ui_.SetSaveDataForm(form); }

  MainWindowModel& model() { return model_; }
  Opening& opening() { return opening_; }

  // Opens a file given from outside the window (the command line, a drop) as
  // "Открыть" would with it chosen in the dialog, after "Закрыть" when a file
  // is open.
  void OpenFile(const QString& path);
  QPushButton* button(Button b) const { return buttons_[static_cast<int>(b)]; }

  // Brings every control up to the model's state.
  void Sync();

  // The controls, in creation order (a later one lies above an earlier one).
  QLabel* labSize;
  QLabel* Label1;
  QPushButton* Button1;
  QPushButton* Button2;
  QPushButton* btnOpen;
  QPushButton* btnClose;
  QPushButton* Button3;
  QPushButton* Button4;
  QTableView* lsvData;
  QTableView* lsvHex;
  QLineEdit* edtAddr;
  QStatusBar* StatusBar1;
  QPushButton* Button5;
  QPushButton* Button6;
  QLineEdit* edtFileName;

 private:
  // A button's click. It lets errors through; the connections wrap it in the guard.
  void Run(Button b);
  // An in-place edit of a caption, handed to the model inside the guard.
  void EditCaption(bool hex_table, size_t row, const std::string& text);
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
};

}  // namespace tarvil::ui
