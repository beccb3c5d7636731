// The save dialog: a start and end offset, the output file and its format. Its
// controls and the core's SaveDataModel are copied into each other around every
// showing, so the values stay from one export to the next.
#pragma once

#include <QDialog>

#include "model.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace tarvil::ui {

class Dialogs;

class TfrmSaveData : public QDialog {
 public:
  // Modal results of the two buttons; the close box gives kCancel as well.
  static constexpr int kOk = 1;
  static constexpr int kCancel = 2;

  TfrmSaveData(SaveDataModel& model, Dialogs& dialogs, QWidget* parent = nullptr);

  // Shows the dialog modally over the values of model; returns kOk or kCancel.
  // The controls' values go back into model however the dialog was closed.
  int ShowModal(SaveDataModel& model);

  // Copies the model into the controls, and the controls into the model.
  void Load(const SaveDataModel& model);
  void Store(SaveDataModel& model) const;

  // "...": runs dlgSave through the model; lets errors through.
  void sbtnOpenFileClick();

  // The controls, in the order the constructor creates them.
  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label3;
  QToolButton* sbtnOpenFile;
  QLineEdit* edtBegAddr;
  QLineEdit* edtEndAddr;
  QPushButton* btnOK;
  QPushButton* btnCancel;
  QLineEdit* edtFileName;
  QRadioButton* rbtnCSV;
  QRadioButton* rbtnBIN;
  QFrame* Panel1;
  QRadioButton* rbtn0;
  QRadioButton* rbtnH;

 private:
  SaveDataModel* model_;
  Dialogs& dialogs_;
};

}  // namespace tarvil::ui
