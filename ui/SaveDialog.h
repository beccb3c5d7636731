// The save dialog: a start and end offset, the output file and its format. Its
// controls and the core's SaveDialogModel are copied into each other around every
// showing, so the values stay from one export to the next.
#pragma once

#include <QDialog>
#include <optional>

#include "form/model.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace tarvil::ui {

class Dialogs;

class SaveDialog : public QDialog {
  Q_OBJECT

 public:
  SaveDialog(SaveDialogModel& model, Dialogs& dialogs, QWidget* parent = nullptr);

  // Shows the dialog modally over the values of model; returns kOk or kCancel.
  // The controls' values go back into model however the dialog was closed.
  ModalResult ShowModal(SaveDialogModel& model);

  // Copies the model into the controls, and the controls into the model.
  void Load(const SaveDialogModel& model);
  void Store(SaveDialogModel& model) const;

  // "...": runs the file picker through the model; lets errors through.
  void ChooseFileName();

  // The file picker over this dialog, opening with the filter of the format chosen
  // here; the filter the user confirms with selects its format.
  std::optional<QString> AskPath();

  // The controls, in the order the constructor creates them.
  QLabel* start_label;
  QLabel* end_label;
  QLabel* file_label;
  QToolButton* browse_button;
  QLineEdit* start_box;
  QLineEdit* end_box;
  QPushButton* ok_button;
  QPushButton* cancel_button;
  QLineEdit* file_name_box;
  QRadioButton* csv_button;
  QRadioButton* bin_button;
  QFrame* style_panel;
  QRadioButton* prefix_button;
  QRadioButton* suffix_button;

 private:
  SaveDialogModel* model_;
  Dialogs& dialogs_;
};

}  // namespace tarvil::ui
