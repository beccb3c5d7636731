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

// Where a button of the window lies, and the member that names it (if any).
struct ButtonPlace {
  Button button;
  QPushButton* TForm1::*member;
  int left, top, width, height;
  bool after_tables;  // created after the tables, the address box and the status bar
};

// In the order the buttons are created.
constexpr ButtonPlace kButtonPlaces[] = {
    {Button::Button1, &TForm1::Button1, 128, 320, 113, 25, false},
    {Button::Button2, &TForm1::Button2, 128, 352, 113, 25, false},
    {Button::btnOpen, &TForm1::btnOpen, 8, 320, 113, 25, false},
    {Button::btnClose, &TForm1::btnClose, 8, 352, 113, 25, false},
    {Button::Button3, &TForm1::Button3, 248, 320, 113, 25, false},
    {Button::Button4, &TForm1::Button4, 488, 344, 105, 25, false},
    {Button::Button5, &TForm1::Button5, 248, 352, 113, 25, true},
    {Button::Button6, &TForm1::Button6, 368, 320, 113, 25, true},
};

constexpr bool EveryButtonPlacedOnce() {
  for (const ButtonRow& row : kButtons) {
    int places = 0;
    for (const ButtonPlace& place : kButtonPlaces) places += place.button == row.button;
    if (places != 1) return false;
  }
  return std::size(kButtonPlaces) == std::size(kButtons);
}
static_assert(EveryButtonPlacedOnce());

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
  setWindowTitle(QStringLiteral("Тарвиль " TARVIL_VERSION));
  setFont(FormFont());
  setFixedSize(601, 403);
  setWindowIcon(ProgramIcon());

  dataModel_ = new RowsModel(
      model_.lsvData(), Headers(kDataHeaders),
      [this](size_t row, const std::string& text) { EditCaption(false, row, text); }, this);
  hexModel_ = new RowsModel(
      model_.lsvHex(), Headers(kHexHeaders),
      [this](size_t row, const std::string& text) { EditCaption(true, row, text); }, this);

  labSize = Place<QLabel>(this, "labSize", 528, 8, 65, 17);
  labSize->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  KeepSizeLabelColour(*labSize);

  Label1 = PlaceLabel(this, "Label1", QStringLiteral("Файл"), 8, 8, 29, 13);

  MakeButtons(false);

  // The 17 rows of the DOS header and the 16 of a dump page fit without scrolling.
  lsvData = MakeListView("lsvData", dataModel_, {50, 50, 300, 150}, FormFont(), 17);
  lsvHex = MakeListView("lsvHex", hexModel_, {50, 50, 350, 130}, HexFont(), 16);

  edtAddr = Place<QLineEdit>(this, "edtAddr", 488, 320, 105, 21);

  StatusBar1 = Place<QStatusBar>(this, "StatusBar1", 0, 384, 601, 19);
  StatusBar1->setSizeGripEnabled(false);
  StatusBar1->showMessage(QString::fromUtf8(HomePage()));

  MakeButtons(true);

  edtFileName = Place<QLineEdit>(this, "edtFileName", 48, 6, 401, 21);
  edtFileName->setReadOnly(true);

  // Tab goes through the controls that take the focus in the order they were created.
  QWidget* previous = nullptr;
  for (QObject* child : children()) {
    auto* control = qobject_cast<QWidget*>(child);
    if (control == nullptr || control->focusPolicy() == Qt::NoFocus) continue;
    if (previous != nullptr) QWidget::setTabOrder(previous, control);
    previous = control;
  }

  ClickOnEnter(*this);
  KeepCentred(*this);
  AcceptFileDrops(*this, [this](const QString& path) { OpenFile(path); });

  Sync();
}

void TForm1::OpenFile(const QString& path) {
  opening_.Open(path, *btnClose, *btnOpen);
}

TForm1::~TForm1() {
  // The views read the window model's rows until they go; Qt would delete them
  // only after the model.
  delete lsvData;
  delete lsvHex;
  delete dataModel_;
  delete hexModel_;
}

void TForm1::MakeButtons(bool after_tables) {
  for (const ButtonPlace& place : kButtonPlaces) {
    if (place.after_tables != after_tables) continue;
    const Button b = place.button;
    auto* button =
        Place<QPushButton>(this, ButtonName(b), place.left, place.top, place.width, place.height);
    button->setText(QString::fromUtf8(ButtonCaption(b)));
    connect(button, &QPushButton::clicked, this, Guarded(dialogs_, this, [this, b] { Run(b); }));
    buttons_[static_cast<int>(b)] = button;
    if (place.member != nullptr) this->*place.member = button;
  }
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
  for (const ButtonRow& row : kButtons) {
    button(row.button)->setEnabled(model_.Enabled(row.button));
  }
  dataModel_->Follow(model_.lsvDataRevision());
  hexModel_->Follow(model_.lsvHexRevision());
  lsvHex->setVisible(model_.lsvHexVisible());
  labSize->setText(Text(model_.labSize()));
  SetText(edtAddr, Text(model_.edtAddr));
  SetText(edtFileName, Text(model_.edtFileName()));
}

}  // namespace tarvil::ui
