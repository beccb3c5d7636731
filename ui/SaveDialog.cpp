#include "SaveDialog.h"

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
#include "Fonts.h"
#include "Guard.h"
#include "Identity.h"
#include "Placement.h"
#include "QtText.h"

namespace tarvil::ui {

namespace {

std::string Text(const QLineEdit* edit) {
  return edit->text().toStdString();
}

}  // namespace

SaveDialog::SaveDialog(SaveDialogModel& model, Dialogs& dialogs, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      model_(&model),
      dialogs_(dialogs) {
  setObjectName(QStringLiteral("frmSaveData"));
  setWindowTitle(tr("Сохранить данные"));
  setFont(FormFont());
  setFixedSize(385, 153);
  setModal(true);
  setWindowIcon(ProgramIcon());

  start_label = PlaceLabel(this, "Label1", tr("Нач. адрес"), 8, 8, 55, 13);
  end_label = PlaceLabel(this, "Label2", tr("Кон. адрес"), 184, 8, 55, 13);
  file_label = PlaceLabel(this, "Label3", tr("В файле"), 8, 88, 42, 13);

  // A speed button: it is clicked with the mouse and never takes the focus.
  browse_button = Place<QToolButton>(this, "sbtnOpenFile", 352, 88, 23, 22);
  browse_button->setText(QStringLiteral("..."));
  browse_button->setFocusPolicy(Qt::NoFocus);

  start_box = Place<QLineEdit>(this, "edtBegAddr", 72, 8, 97, 21);
  end_box = Place<QLineEdit>(this, "edtEndAddr", 248, 8, 97, 21);

  // Neither button is the default or the cancel button; each closes the
  // dialog with its modal result alone.
  ok_button = Place<QPushButton>(this, "btnOK", 112, 120, 75, 25);
  ok_button->setText(QStringLiteral("OK"));
  cancel_button = Place<QPushButton>(this, "btnCancel", 200, 120, 75, 25);
  cancel_button->setText(QStringLiteral("Cancel"));
  for (QPushButton* button : {ok_button, cancel_button}) {
    button->setAutoDefault(false);
    button->setDefault(false);
  }

  file_name_box = Place<QLineEdit>(this, "edtFileName", 72, 88, 273, 21);

  // The format buttons sit on the form and the style buttons on style_panel: two
  // independent groups. Qt's automatic exclusivity would reach into style_panel
  // from the form, so each pair gets a group of its own.
  csv_button = Place<QRadioButton>(this, "rbtnCSV", 72, 40, 113, 17);
  csv_button->setText(tr("CSV-файл"));
  bin_button = Place<QRadioButton>(this, "rbtnBIN", 208, 40, 113, 17);
  bin_button->setText(tr("BIN-файл"));
  style_panel = Place<QFrame>(this, "Panel1", 64, 64, 97, 17);
  style_panel->setFrameShape(QFrame::NoFrame);
  prefix_button = Place<QRadioButton>(style_panel, "rbtn0", 8, 0, 41, 17);
  prefix_button->setText(QStringLiteral("0x"));
  suffix_button = Place<QRadioButton>(style_panel, "rbtnH", 56, 0, 41, 17);
  suffix_button->setText(QStringLiteral("h"));
  for (auto [first, second] :
       {std::pair{csv_button, bin_button}, std::pair{prefix_button, suffix_button}}) {
    auto* group = new QButtonGroup(this);
    group->addButton(first);
    group->addButton(second);
  }

  QWidget::setTabOrder(start_box, end_box);
  QWidget::setTabOrder(end_box, ok_button);
  QWidget::setTabOrder(ok_button, cancel_button);
  QWidget::setTabOrder(cancel_button, file_name_box);
  QWidget::setTabOrder(file_name_box, csv_button);
  QWidget::setTabOrder(csv_button, bin_button);
  QWidget::setTabOrder(bin_button, prefix_button);
  QWidget::setTabOrder(prefix_button, suffix_button);

  connect(ok_button, &QPushButton::clicked, this,
          [this] { done(static_cast<int>(ModalResult::kOk)); });
  connect(cancel_button, &QPushButton::clicked, this,
          [this] { done(static_cast<int>(ModalResult::kCancel)); });
  connect(browse_button, &QToolButton::clicked, this,
          Guarded(dialogs_, this, [this] { ChooseFileName(); }));
  ClickOnEnter(*this);
  KeepCentred(*this);

  Load(model);
}

void SaveDialog::Load(const SaveDialogModel& model) {
  start_box->setText(Text(model.start_text));
  end_box->setText(Text(model.end_text));
  file_name_box->setText(Text(model.file_name));
  (model.format == ExportFormat::kCsv ? csv_button : bin_button)->setChecked(true);
  (model.style == CsvStyle::kPrefix0x ? prefix_button : suffix_button)->setChecked(true);
}

void SaveDialog::Store(SaveDialogModel& model) const {
  model.start_text = Text(start_box);
  model.end_text = Text(end_box);
  model.file_name = Text(file_name_box);
  model.format = csv_button->isChecked() ? ExportFormat::kCsv : ExportFormat::kBin;
  model.style = prefix_button->isChecked() ? CsvStyle::kPrefix0x : CsvStyle::kSuffixH;
}

ModalResult SaveDialog::ShowModal(SaveDialogModel& model) {
  model_ = &model;
  Load(model);
  const int result = dialogs_.ExecModal(*this);
  Store(model);
  return result == static_cast<int>(ModalResult::kOk) ? ModalResult::kOk : ModalResult::kCancel;
}

std::optional<QString> SaveDialog::AskPath() {
  const QStringList filters = SaveFilters();
  QString filter = csv_button->isChecked() ? filters[0] : filters[1];
  std::optional<QString> path = dialogs_.SaveFile(this, filter);
  if (path && filters.contains(filter)) {
    (filter == filters[0] ? csv_button : bin_button)->setChecked(true);
  }
  return path;
}

void SaveDialog::ChooseFileName() {
  Store(*model_);
  model_->ChooseFileName();
  // The format AskPath may have set on the controls goes into the model too.
  model_->format = csv_button->isChecked() ? ExportFormat::kCsv : ExportFormat::kBin;
  Load(*model_);
}

}  // namespace tarvil::ui
