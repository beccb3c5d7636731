#include "MainWindow.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QTableView>

#include "Centring.h"
#include "Contrast.h"
#include "Dialogs.h"
#include "EnterKey.h"
#include "Fonts.h"
#include "FormTexts.h"
#include "Guard.h"
#include "Identity.h"
#include "ListView.h"
#include "Placement.h"
#include "QtText.h"
#include "RowsModel.h"
#include "SaveDialog.h"
#include "StructureWindow.h"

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
  explicit SyncOnExit(MainWindow& form) : form_(form) {}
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
  MainWindow& form_;
};

// Where a button of the window lies.
struct ButtonPlace {
  Button button;
  int left, top, width, height;
  bool after_tables;  // created after the tables, the address box and the status bar
};

// In the order the buttons are created.
constexpr ButtonPlace kButtonPlaces[] = {
    {Button::kDosHeader, 128, 320, 113, 25, false},
    {Button::kPeHeader, 128, 352, 113, 25, false},
    {Button::kOpen, 8, 320, 113, 25, false},
    {Button::kClose, 8, 352, 113, 25, false},
    {Button::kSectionHeader, 248, 320, 113, 25, false},
    {Button::kDump, 488, 344, 105, 25, false},
    {Button::kImports, 248, 352, 113, 25, true},
    {Button::kSave, 368, 320, 113, 25, true},
    {Button::kStructure, 368, 352, 113, 25, true},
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

std::optional<std::string> FormsUserInterface::AskOpenPath() {
  form_.Sync();
  std::optional<QString> path = form_.opening().Ask(&form_);
  if (!path) return std::nullopt;
  return path->toStdString();
}

ModalResult FormsUserInterface::ShowSaveDialog(SaveDialogModel& dialog) {
  form_.Sync();
  if (save_dialog_ == nullptr) return ModalResult::kCancel;
  return save_dialog_->ShowModal(dialog);
}

std::optional<std::string> FormsUserInterface::AskSavePath() {
  std::optional<QString> path;
  if (save_dialog_ != nullptr) {
    path = save_dialog_->AskPath();
  } else {
    QString filter = SaveFilters().front();
    path = dialogs_.SaveFile(&form_, filter);
  }
  if (!path) return std::nullopt;
  return path->toStdString();
}

void FormsUserInterface::ShowMessage(const std::string& text) {
  form_.Sync();
  dialogs_.Message(&form_, Text(text));
}

void FormsUserInterface::ShowStructure() {
  form_.ShowStructureWindow();
}

// --- MainWindow ---

MainWindow::MainWindow(Dialogs& dialogs, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      dialogs_(dialogs),
      opening_(dialogs),
      ui_(dialogs, *this),
      model_(ui_) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(tr("Тарвиль %1").arg(QStringLiteral(TARVIL_VERSION)));
  setFont(FormFont());
  setFixedSize(601, 403);
  setWindowIcon(ProgramIcon());

  dataModel_ = new RowsModel(
      model_.DataTable(), Headers(kDataHeaders),
      [this](size_t row, const std::string& text) { EditCaption(false, row, text); }, this,
      &model_.DataMeanings());
  hexModel_ = new RowsModel(
      model_.HexTable(), Headers(kHexHeaders),
      [this](size_t row, const std::string& text) { EditCaption(true, row, text); }, this);

  size_label = Place<QLabel>(this, "labSize", 528, 8, 65, 17);
  size_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  KeepSizeLabelColour(*size_label);

  file_label = PlaceLabel(this, "Label1", tr("Файл"), 8, 8, 29, 13);

  MakeButtons(false);

  // The 17 rows of the DOS header and the 16 of a dump page fit without scrolling.
  data_table = MakeListView("lsvData", dataModel_, {50, 50, 300, 150}, FormFont(), 17);
  hex_table = MakeListView("lsvHex", hexModel_, {50, 50, 350, 130}, HexFont(), 16);

  address_box = Place<QLineEdit>(this, "edtAddr", 488, 320, 105, 21);

  status_bar = Place<QStatusBar>(this, "StatusBar1", 0, 384, 601, 19);
  status_bar->setSizeGripEnabled(false);
  status_bar->showMessage(QString::fromUtf8(HomePage()));

  MakeButtons(true);

  file_name_box = Place<QLineEdit>(this, "edtFileName", 48, 6, 401, 21);
  file_name_box->setReadOnly(true);

  // Tab goes through the controls that take the focus in the order they were created.
  QWidget* previous = nullptr;
  for (QObject* child : children()) {
    auto* control = qobject_cast<QWidget*>(child);
    if (control == nullptr || control->focusPolicy() == Qt::NoFocus) continue;
    if (previous != nullptr) QWidget::setTabOrder(previous, control);
    previous = control;
  }

  // The keys of "Открыть" and "Закрыть" click their button, which does nothing
  // while it is disabled.
  for (auto [key, b] : {std::pair{QKeySequence(Qt::CTRL | Qt::Key_O), Button::kOpen},
                        std::pair{QKeySequence(Qt::CTRL | Qt::Key_W), Button::kClose}}) {
    auto* shortcut = new QShortcut(key, this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, [this, b] { button(b)->click(); });
  }

  ClickOnEnter(*this);
  // Enter in the address box shows the page there, as "Показать Dump" does.
  connect(address_box, &QLineEdit::returnPressed, this, [this] {
    if (button(Button::kDump)->isEnabled()) button(Button::kDump)->click();
  });
  KeepCentred(*this);
  AcceptFileDrops(*this, [this](const QString& path) { OpenFile(path); });

  Sync();
}

void MainWindow::OpenFile(const QString& path) {
  const QString absolute = opening_.Given(path);
  RunGuarded(dialogs_, this, [&] {
    // Whatever the user typed into the address box stays, as around a click.
    model_.dump_address = address_box->text().toStdString();
    SyncOnExit sync(*this);
    model_.OpenFile(absolute.toStdString());
  });
}

MainWindow::~MainWindow() {
  // The structure window reads the model.
  structure_.reset();
  // The views read the window model's rows until they go; Qt would delete them
  // only after the model.
  delete data_table;
  delete hex_table;
  delete dataModel_;
  delete hexModel_;
}

void MainWindow::MakeButtons(bool after_tables) {
  for (const ButtonPlace& place : kButtonPlaces) {
    if (place.after_tables != after_tables) continue;
    const Button b = place.button;
    auto* button =
        Place<QPushButton>(this, ButtonName(b), place.left, place.top, place.width, place.height);
    button->setText(ButtonText(b));
    connect(button, &QPushButton::clicked, this, Guarded(dialogs_, this, [this, b] { Run(b); }));
    buttons_[static_cast<int>(b)] = button;
  }
}

QTableView* MainWindow::MakeListView(const char* name, RowsModel* model,
                                     const std::array<int, 4>& widths, const QFont& font,
                                     int rows_in_sight) {
  auto* view = Place<ListView>(this, name, 8, 32, 585, 281);
  SetUpListView(*view, model, widths, font);
  view->SetRowsInSight(rows_in_sight);
  return view;
}

void MainWindow::Run(Button b) {
  // The user types into address_box at any time; the model reads it on the click.
  model_.dump_address = address_box->text().toStdString();
  SyncOnExit sync(*this);
  model_.Click(b);
}

void MainWindow::EditCaption(bool in_hex_table, size_t row, const std::string& text) {
  RunGuarded(dialogs_, this, [&] { model_.EditCaption(in_hex_table, row, text); });
}

void MainWindow::Sync() {
  for (const ButtonRow& row : kButtons) {
    button(row.button)->setEnabled(model_.Enabled(row.button));
  }
  dataModel_->Follow(model_.DataRevision());
  hexModel_->Follow(model_.HexRevision());
  hex_table->setVisible(model_.HexTableVisible());
  size_label->setText(Text(model_.SizeLabel()));
  SetText(address_box, Text(model_.dump_address));
  SetText(file_name_box, Text(model_.FileName()));
  if (structure_) structure_->Follow();
}

void MainWindow::ShowStructureWindow() {
  if (!structure_) {
    structure_ = std::make_unique<StructureWindow>(*this);
    structure_->Follow();
  }
  structure_->ShowBeside();
}

}  // namespace tarvil::ui
