/*
 * Lays out the export dialog in pixels and exchanges its values with a SaveDataModel. The
 * constructor fills the controls once, and ShowModal() does so again for the model it is given,
 * then copies the controls back after the dialog closes. The browse button makes the same round
 * trip in the middle of a showing: controls to model, the model's own handler, model to controls.
 * It finds the model through model_, which must therefore point to a live object as long as the
 * dialog can be clicked.
 */
#include "Savedata.h"

#include <QButtonGroup>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <utility>

#include "Centring.h"
#include "Dialogs.h"
#include "EnterKey.h"
#include "Guard.h"
#include "Look.h"

namespace tarvil::ui {

namespace {

// Gives the edit's text as UTF-8, the form in which the model keeps its texts.
std::string Text(const QLineEdit* edit) {
  return edit->text().toStdString();
}

}  // namespace

TfrmSaveData::TfrmSaveData(SaveDataModel& model, Dialogs& dialogs, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      model_(&model),
      dialogs_(dialogs) {
  setObjectName(QStringLiteral("frmSaveData"));
  setWindowTitle(QStringLiteral("Сохранить данные"));
  // The labels below take over this font when they are created, and their widths are computed from
  // it; setting it later would leave those widths measured with another font.
  setFont(FormFont());
  setFixedSize(385, 153);
  setModal(true);
  setWindowIcon(ProgramIcon());

  Label1 = PlaceLabel(this, "Label1", QStringLiteral("Нач. адрес"), 8, 8, 55, 13);
  Label2 = PlaceLabel(this, "Label2", QStringLiteral("Кон. адрес"), 184, 8, 55, 13);
  Label3 = PlaceLabel(this, "Label3", QStringLiteral("В файле"), 8, 88, 42, 13);

  // A speed button: it is clicked with the mouse and never takes the focus.
  sbtnOpenFile = Place<QToolButton>(this, "sbtnOpenFile", 352, 88, 23, 22);
  sbtnOpenFile->setText(QStringLiteral("..."));
  sbtnOpenFile->setFocusPolicy(Qt::NoFocus);

  edtBegAddr = Place<QLineEdit>(this, "edtBegAddr", 72, 8, 97, 21);
  edtEndAddr = Place<QLineEdit>(this, "edtEndAddr", 248, 8, 97, 21);

  // Neither button is the default or the cancel button; each closes the
  // dialog with its modal result alone.
  btnOK = Place<QPushButton>(this, "btnOK", 112, 120, 75, 25);
  btnOK->setText(QStringLiteral("OK"));
  btnCancel = Place<QPushButton>(this, "btnCancel", 200, 120, 75, 25);
  btnCancel->setText(QStringLiteral("Cancel"));
  // Both flags are cleared: auto-default is on for push buttons inside a QDialog and would make
  // the focused one react to Enter as the default.
  for (QPushButton* button : {btnOK, btnCancel}) {
    button->setAutoDefault(false);
    button->setDefault(false);
  }

  edtFileName = Place<QLineEdit>(this, "edtFileName", 72, 88, 273, 21);

  // The format buttons sit on the form and the style buttons on Panel1: two
  // independent groups. Qt's automatic exclusivity would reach into Panel1
  // from the form, so each pair gets a group of its own.
  rbtnCSV = Place<QRadioButton>(this, "rbtnCSV", 72, 40, 113, 17);
  rbtnCSV->setText(QStringLiteral("CSV-файл"));
  rbtnBIN = Place<QRadioButton>(this, "rbtnBIN", 208, 40, 113, 17);
  rbtnBIN->setText(QStringLiteral("BIN-файл"));
  Panel1 = Place<QFrame>(this, "Panel1", 64, 64, 97, 17);
  Panel1->setFrameShape(QFrame::NoFrame);
  rbtn0 = Place<QRadioButton>(Panel1, "rbtn0", 8, 0, 41, 17);
  rbtn0->setText(QStringLiteral("0x"));
  // Placed relative to Panel1: x 56 in a panel at x 64 is 120 on the form, and 56 plus the width
  // of 41 just fills the panel's 97 pixels.
  rbtnH = Place<QRadioButton>(Panel1, "rbtnH", 56, 0, 41, 17);
  rbtnH->setText(QStringLiteral("h"));
  for (auto [first, second] : {std::pair{rbtnCSV, rbtnBIN}, std::pair{rbtn0, rbtnH}}) {
    // Parented to the dialog, which deletes it; the buttons themselves stay children of the form
    // and of Panel1.
    auto* group = new QButtonGroup(this);
    group->addButton(first);
    group->addButton(second);
  }

  // The chain differs from the order of creation, so it is spelled out link by link: addresses,
  // buttons, file name, format, style. sbtnOpenFile is absent because it takes no focus.
  QWidget::setTabOrder(edtBegAddr, edtEndAddr);
  QWidget::setTabOrder(edtEndAddr, btnOK);
  QWidget::setTabOrder(btnOK, btnCancel);
  QWidget::setTabOrder(btnCancel, edtFileName);
  QWidget::setTabOrder(edtFileName, rbtnCSV);
  QWidget::setTabOrder(rbtnCSV, rbtnBIN);
  QWidget::setTabOrder(rbtnBIN, rbtn0);
  QWidget::setTabOrder(rbtn0, rbtnH);

  connect(btnOK, &QPushButton::clicked, this, [this] { done(kOk); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { done(kCancel); });
  // The click runs inside Guarded() since sbtnOpenFileClick() lets errors through to its caller.
  connect(sbtnOpenFile, &QToolButton::clicked, this,
          Guarded(dialogs_, this, [this] { sbtnOpenFileClick(); }));
  ClickOnEnter(*this);
  KeepCentred(*this);

  Load(model);
}

// Only the button to be checked is touched; exclusivity within its group unchecks the partner.
void TfrmSaveData::Load(const SaveDataModel& model) {
  edtBegAddr->setText(Text(model.edtBegAddr));
  edtEndAddr->setText(Text(model.edtEndAddr));
  edtFileName->setText(Text(model.edtFileName));
  (model.format == ExportFormat::kCsv ? rbtnCSV : rbtnBIN)->setChecked(true);
  (model.style == CsvStyle::kPrefix0x ? rbtn0 : rbtnH)->setChecked(true);
}

// The inverse of Load(). An unchecked rbtnCSV means BIN and an unchecked rbtn0 means the "h"
// suffix, so the other two buttons are not asked.
void TfrmSaveData::Store(SaveDataModel& model) const {
  model.edtBegAddr = Text(edtBegAddr);
  model.edtEndAddr = Text(edtEndAddr);
  model.edtFileName = Text(edtFileName);
  model.format = rbtnCSV->isChecked() ? ExportFormat::kCsv : ExportFormat::kBin;
  model.style = rbtn0->isChecked() ? CsvStyle::kPrefix0x : CsvStyle::kSuffixH;
}

int TfrmSaveData::ShowModal(SaveDataModel& model) {
  // Must precede ExecModal(): a click on the browse button during the showing uses model_.
  model_ = &model;
  Load(model);
  const int result = dialogs_.ExecModal(*this);
  Store(model);
  // Closing the window ends a QDialog with Rejected, which is 0; that becomes kCancel, 2, so
  // callers see just two values.
  return result == kOk ? kOk : kCancel;
}

void TfrmSaveData::sbtnOpenFileClick() {
  // Without this the model's handler would work on old values, and Load() would then wipe out what
  // the user had typed. After the handler, the model's fields decide what the controls show, the
  // format included.
  Store(*model_);
  model_->sbtnOpenFileClick();
  Load(*model_);
}

}  // namespace tarvil::ui
