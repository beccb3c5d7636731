#include "Unit1.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>

#include "Centring.h"
#include "Dialogs.h"
#include "EnterKey.h"
#include "Guard.h"
#include "ListView.h"
#include "Look.h"
#include "RowsModel.h"
#include "Savedata.h"

namespace tarvil::ui {

namespace {

// Sets a line edit's text only when it differs, so the cursor of a box the
// user is typing in stays where it is.
void SetText(QLineEdit* edit, const QString& text) {
  if (edit->text() != text) edit->setText(text);
}

// Brings the window up to date when a click ends, also when it ends in an error.
class SyncOnExit {
 public:
  explicit SyncOnExit(TForm1& form) : form_(form) {}
  ~SyncOnExit() {
    try {
      form_.Sync();
    } catch (...) {
      // Nothing may leave a destructor; the next click syncs again.
    }
  }
  SyncOnExit(const SyncOnExit&) = delete;
  SyncOnExit& operator=(const SyncOnExit&) = delete;

 private:
  TForm1& form_;
};

}  // namespace

// --- FormsUserInterface ---

std::optional<std::string> FormsUserInterface::ExecuteOpenDialog() {
  form_.Sync();
  std::optional<QString> path = form_.opening().Ask(&form_);
  if (!path) return std::nullopt;
  return path->toStdString();
}

int FormsUserInterface::ShowSaveDataModal(SaveDataModel& dialog) {
  form_.Sync();
  if (save_form_ == nullptr) return TfrmSaveData::kCancel;
  return save_form_->ShowModal(dialog);
}

std::optional<std::string> FormsUserInterface::ExecuteSaveDialog() {
  QWidget* parent = save_form_ != nullptr ? static_cast<QWidget*>(save_form_) : &form_;
  std::optional<QString> path = dialogs_.SaveFile(parent);
  if (!path) return std::nullopt;
  return path->toStdString();
}

void FormsUserInterface::ShowMessage(const std::string& text) {
  if (text == kImportNotFound) form_.DataRowsLeft();
  form_.Sync();
  dialogs_.Message(&form_, Text(text));
}

// --- TForm1 ---

TForm1::TForm1(Dialogs& dialogs, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      dialogs_(dialogs),
      opening_(dialogs),
      ui_(dialogs, *this),
      model_(ui_) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Тарвиль 0.2.1"));
  setFont(FormFont());
  setFixedSize(601, 403);
  setWindowIcon(ProgramIcon());

  dataModel_ = new RowsModel(
      model_.lsvData(),
      {QStringLiteral("Физ"), QStringLiteral("Вирт"), QStringLiteral("Имя"),
       QStringLiteral("Значение")},
      [this](size_t row, const std::string& text) { EditCaption(false, row, text); }, this);
  hexModel_ = new RowsModel(
      model_.lsvHex(),
      {QStringLiteral("Физ"), QStringLiteral("Вирт"),
       QStringLiteral(".0 .1 .2 .3 .4 .5 .6 .7 .8 .9 .A .B .C .D .E .F"), QStringLiteral("Симв")},
      [this](size_t row, const std::string& text) { EditCaption(true, row, text); }, this);

  labSize = Place<QLabel>(this, "labSize", 528, 8, 65, 17);
  labSize->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  KeepSizeLabelColour(*labSize);

  Label1 = PlaceLabel(this, "Label1", QStringLiteral("Файл"), 8, 8, 29, 13);

  Button1 = MakeButton(Button::Button1, 128, 320, 113, 25);
  Button2 = MakeButton(Button::Button2, 128, 352, 113, 25);
  btnOpen = MakeButton(Button::btnOpen, 8, 320, 113, 25);
  btnClose = MakeButton(Button::btnClose, 8, 352, 113, 25);
  Button3 = MakeButton(Button::Button3, 248, 320, 113, 25);
  Button4 = MakeButton(Button::Button4, 488, 344, 105, 25);

  // The 17 rows of the DOS header and the 16 of a dump page fit without scrolling.
  lsvData = MakeListView("lsvData", dataModel_, {50, 50, 300, 150}, FormFont(), 17);
  lsvHex = MakeListView("lsvHex", hexModel_, {50, 50, 350, 130}, HexFont(), 16);

  edtAddr = Place<QLineEdit>(this, "edtAddr", 488, 320, 105, 21);

  StatusBar1 = Place<QStatusBar>(this, "StatusBar1", 0, 384, 601, 19);
  StatusBar1->setSizeGripEnabled(false);
  StatusBar1->showMessage(QString::fromUtf8(HomePage()));

  Button5 = MakeButton(Button::Button5, 248, 352, 113, 25);
  Button6 = MakeButton(Button::Button6, 368, 320, 113, 25);

  edtFileName = Place<QLineEdit>(this, "edtFileName", 48, 6, 401, 21);
  edtFileName->setReadOnly(true);

  QWidget* const tab_order[] = {Button1, Button2, btnOpen, btnClose, Button3, Button4,
                                lsvData, lsvHex,  edtAddr, Button5,  Button6, edtFileName};
  for (size_t i = 1; i < std::size(tab_order); ++i) {
    QWidget::setTabOrder(tab_order[i - 1], tab_order[i]);
  }

  for (int i = 0; i < kButtonCount; ++i) {
    const auto b = static_cast<Button>(i);
    connect(buttons_[i], &QPushButton::clicked, this,
            Guarded(dialogs_, this, [this, b] { Run(b); }));
  }

  ClickOnEnter(*this);
  KeepCentred(*this);
  AcceptFileDrops(*this, [this](const QString& path) { OpenFile(path); });

  Sync();
}

void TForm1::OpenFile(const QString& path) {
  opening_.Open(path, *btnClose, *btnOpen);
}

void TForm1::DataRowsLeft() {
  dataModel_->Adopt(model_.lsvDataRevision());
}

TForm1::~TForm1() {
  // The views read the window model's rows until they go; Qt would delete them
  // only after the model.
  delete lsvData;
  delete lsvHex;
  delete dataModel_;
  delete hexModel_;
}

QPushButton* TForm1::MakeButton(Button b, int left, int top, int width, int height) {
  auto* button = Place<QPushButton>(this, ButtonName(b), left, top, width, height);
  button->setText(QString::fromUtf8(ButtonCaption(b)));
  buttons_[static_cast<int>(b)] = button;
  return button;
}

QTableView* TForm1::MakeListView(const char* name, RowsModel* model,
                                 const std::array<int, 4>& widths, const QFont& font,
                                 int rows_in_sight) {
  auto* view = Place<ListView>(this, name, 8, 32, 585, 281);
  SetUpListView(*view, model, widths, font);
  view->SetRowsInSight(rows_in_sight);
  return view;
}

void TForm1::Run(Button b) {
  // The user types into edtAddr at any time; the model reads it on the click.
  model_.edtAddr = edtAddr->text().toStdString();
  SyncOnExit sync(*this);
  model_.Click(b);
}

void TForm1::EditCaption(bool hex_table, size_t row, const std::string& text) {
  RunGuarded(dialogs_, this, [&] { model_.EditCaption(hex_table, row, text); });
}

void TForm1::Sync() {
  for (int i = 0; i < kButtonCount; ++i) {
    buttons_[i]->setEnabled(model_.Enabled(static_cast<Button>(i)));
  }
  dataModel_->Follow(model_.lsvDataRevision());
  hexModel_->Follow(model_.lsvHexRevision());
  lsvHex->setVisible(model_.lsvHexVisible());
  labSize->setText(Text(model_.labSize()));
  SetText(edtAddr, Text(model_.edtAddr));
  SetText(edtFileName, Text(model_.edtFileName()));
}

}  // namespace tarvil::ui
