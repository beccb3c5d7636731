#include "StructureWindow.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QSplitter>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

#include "Fonts.h"
#include "Identity.h"
#include "MainWindow.h"
#include "QtText.h"
#include "ResourceView.h"
#include "StructureModels.h"
#include "form/model.h"

namespace tarvil::ui {

namespace {

// Rows of a node up to this many are filtered at once, on the spot; longer
// lists are filtered on the reader's thread.
constexpr size_t kFilterHere = 20000;

// Where the window's size and place are kept between runs.
QSettings Settings() {
  return QSettings(QStringLiteral("tarvil"), QStringLiteral("tarvil"));
}
const QString kGeometryKey = QStringLiteral("StructureWindow/geometry");

// The size of a first showing, frame left out, and the narrowest it is made
// to fit beside the form.
constexpr QSize kFirstSize(720, 480);
constexpr int kNarrowestBeside = 360;

// The columns but the last fit the widest of this many rows from the top.
constexpr int kRowsMeasured = 2000;

}  // namespace

// --- StructureTable ---

StructureTable::StructureTable(StructureWindow& window, QWidget* parent)
    : ListView(parent), window_(window) {}

void StructureTable::AddEntries(QMenu& menu, const QPersistentModelIndex& index) {
  QAction* dump = menu.addAction(StructureWindow::tr("Показать в дампе"));
  const int row = index.isValid() ? index.row() : -1;
  dump->setEnabled(window_.CanShowInDump(row));
  // What Enter and a double-click do too.
  menu.setDefaultAction(dump);
  connect(dump, &QAction::triggered, this, [this, index] {
    if (index.isValid()) window_.ShowInDump(index.row());
  });
  menu.addSeparator();
}

void StructureTable::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    if (currentIndex().isValid() && !event->isAutoRepeat()) {
      window_.ShowInDump(currentIndex().row());
    }
    event->accept();
    return;
  }
  ListView::keyPressEvent(event);
}

// --- StructureWindow ---

StructureWindow::StructureWindow(MainWindow& form) : QWidget(nullptr, Qt::Window), form_(form) {
  setObjectName(QStringLiteral("frmStructure"));
  setWindowTitle(tr("Структура"));
  setWindowIcon(ProgramIcon());
  setFont(FormFont());
  // Closing the form ends the program, this window open or not.
  setAttribute(Qt::WA_QuitOnClose, false);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(6);

  file_label = new QLabel(this);
  file_label->setObjectName(QStringLiteral("labFile"));
  file_label->setTextFormat(Qt::PlainText);
  file_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(file_label);

  splitter_ = new QSplitter(Qt::Horizontal, this);
  splitter_->setChildrenCollapsible(false);
  layout->addWidget(splitter_, 1);

  tree_model = new NodeTreeModel(this);
  tree = new QTreeView(splitter_);
  tree->setObjectName(QStringLiteral("tvwNodes"));
  tree->setHeaderHidden(true);
  tree->setUniformRowHeights(true);
  tree->setSelectionMode(QAbstractItemView::SingleSelection);
  tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tree->setModel(tree_model);
  connect(tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) { SelectNode(current); });

  auto* right = new QWidget(splitter_);
  auto* rows_layout = new QVBoxLayout(right);
  rows_layout->setContentsMargins(0, 0, 0, 0);
  rows_layout->setSpacing(4);

  filter_box = new QLineEdit(right);
  filter_box->setObjectName(QStringLiteral("edtFilter"));
  filter_box->setPlaceholderText(tr("Фильтр по имени и значению (Ctrl+F)"));
  filter_box->setClearButtonEnabled(true);
  filter_box->installEventFilter(this);
  connect(filter_box, &QLineEdit::textChanged, this, [this] { ApplyFilter(); });
  rows_layout->addWidget(filter_box);

  rows_model = new NodeRowsModel(this);
  table = new StructureTable(*this, right);
  table->setObjectName(QStringLiteral("lsvRows"));
  // The form's columns; the offsets of a large file take up to eight digits.
  const QFontMetrics metrics(FormFont());
  const int offset = metrics.horizontalAdvance(QStringLiteral("FFFFFFFFh")) + 12;
  SetUpListView(*table, rows_model, {offset, offset, 200, 150}, FormFont());
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->horizontalHeader()->setStretchLastSection(true);
  connect(table, &QAbstractItemView::doubleClicked, this,
          [this](const QModelIndex& index) { ShowInDump(index.row()); });
  rows_layout->addWidget(table, 1);
  resource_view = new ResourceView(right);
  rows_layout->addWidget(resource_view);

  count_label = new QLabel(right);
  count_label->setObjectName(QStringLiteral("labCount"));
  rows_layout->addWidget(count_label);

  splitter_->addWidget(tree);
  splitter_->addWidget(right);
  splitter_->setStretchFactor(0, 0);
  splitter_->setStretchFactor(1, 1);
  splitter_->setSizes({240, 480});

  // Tab: tree, filter, table, and round again.
  setTabOrder(tree, filter_box);
  setTabOrder(filter_box, table);
  setTabOrder(table, tree);
  // The keys start in the tree.
  tree->setFocus();

  auto shortcut = [this](QKeySequence key, auto action) {
    auto* s = new QShortcut(key, this);
    s->setContext(Qt::WindowShortcut);
    connect(s, &QShortcut::activated, this, action);
  };
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_F), [this] {
    filter_box->setFocus(Qt::ShortcutFocusReason);
    filter_box->selectAll();
  });
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_W), [this] { close(); });
  shortcut(QKeySequence(Qt::Key_F5), [this] { Reread(); });

  Clear();
}

StructureWindow::~StructureWindow() {
  if (isVisible()) SaveGeometry();
  reader_.Cancel();
}

void StructureWindow::ShowBeside() {
  if (!placed_) {
    placed_ = true;
    const QByteArray saved = Settings().value(kGeometryKey).toByteArray();
    if (saved.isEmpty() || !restoreGeometry(saved)) PlaceBesideForm();
  }
  if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
}

void StructureWindow::PlaceBesideForm() {
  // The window manager's frame, taken to be the form's.
  const QRect form_frame = form_.frameGeometry();
  const QRect form_client = form_.geometry();
  const QMargins frame(form_client.left() - form_frame.left(), form_client.top() - form_frame.top(),
                       form_frame.right() - form_client.right(),
                       form_frame.bottom() - form_client.bottom());
  const QRect area = (form_.screen() != nullptr ? form_.screen() : screen())->availableGeometry();
  const int framed_height =
      std::min(std::max(kFirstSize.height(), form_client.height()) + frame.top() + frame.bottom(),
               area.height());
  // On the side of the form with room for it, narrowed where need be to fit
  // there, else over the form's edge on the side with more room.
  const int right_room = area.right() - form_frame.right();
  const int left_room = form_frame.left() - area.left();
  const int narrowest = kNarrowestBeside + frame.left() + frame.right();
  int framed_width = std::min(kFirstSize.width() + frame.left() + frame.right(), area.width());
  if (right_room < framed_width && left_room < framed_width &&
      std::max(right_room, left_room) >= narrowest) {
    framed_width = std::max(right_room, left_room);
  }
  int left;
  if (right_room >= framed_width) {
    left = form_frame.right() + 1;
  } else if (left_room >= framed_width) {
    left = form_frame.left() - framed_width;
  } else if (right_room >= left_room) {
    left = area.right() + 1 - framed_width;
  } else {
    left = area.left();
  }
  const int top = std::clamp(form_frame.top(), area.top(), area.bottom() + 1 - framed_height);
  setGeometry(left + frame.left(), top + frame.top(), framed_width - frame.left() - frame.right(),
              framed_height - frame.top() - frame.bottom());
}

void StructureWindow::SaveGeometry() const {
  Settings().setValue(kGeometryKey, saveGeometry());
}

void StructureWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (stale_) Reread();
}

void StructureWindow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (!event->spontaneous()) SaveGeometry();
}

bool StructureWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == filter_box && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier &&
        !filter_box->text().isEmpty()) {
      filter_box->clear();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void StructureWindow::Follow() {
  const MainWindowModel& model = form_.model();
  const uint64_t now = model.OpenStream() != nullptr ? model.Openings() : 0;
  if (now == openings_seen_) return;
  openings_seen_ = now;
  if (now == 0) {
    Clear();
  } else if (isVisible()) {
    Reread();
  } else {
    stale_ = true;
  }
}

void StructureWindow::Clear() {
  reader_.Cancel();
  stale_ = false;
  setWindowTitle(tr("Структура"));
  file_label->setText(tr("Файл не открыт"));
  node_rows_.reset();
  rows_model->Set(nullptr);
  tree_model->Set(nullptr);
  resource_view->Show(nullptr, nullptr);
  ShowCount();
}

void StructureWindow::Reread() {
  stale_ = false;
  Stream* file = form_.model().OpenStream();
  openings_seen_ = file != nullptr ? form_.model().Openings() : 0;
  if (file == nullptr) {
    Clear();
    return;
  }
  // The node shown now is shown again in the new tree, where it has one.
  if (const QModelIndex current = tree->currentIndex(); current.isValid()) {
    wanted_ = tree_model->StepsOf(current);
  }
  const QString path = Text(form_.model().FileName());
  setWindowTitle(tr("Структура — %1").arg(QFileInfo(path).fileName()));
  file_label->setText(path);
  // Read apart from the form's handle, whose read position and cache are the form's.
  std::unique_ptr<Stream> stream = FileStream::OpenAlongside(*file);
  if (stream == nullptr) {
    if (const auto* memory = dynamic_cast<const MemoryStream*>(file)) {
      stream = std::make_unique<MemoryStream>(memory->Bytes(), memory->FileName());
    }
  }
  if (stream == nullptr) {
    reader_.Cancel();
    tree_model->Set(nullptr);
    ShowRows(nullptr);
    file_label->setText(tr("%1 — не удалось прочитать").arg(path));
    return;
  }
  reader_.Read(std::move(stream), [this](Loaded loaded) { ShowLoaded(loaded); });
}

void StructureWindow::ShowLoaded(const Loaded& loaded) {
  tree_model->Set(loaded);
  if (!loaded->error.empty()) {
    file_label->setText(Text(form_.model().FileName()) + QStringLiteral(" — ") +
                        Text(loaded->error));
  }
  // Where the node wanted is not in this tree, the first node shows; in the
  // headers' tree, which comes before the whole one, it stands in for it, and
  // the node stays the one wanted for the whole tree.
  QModelIndex index = tree_model->IndexAt(wanted_);
  const bool found = index.isValid();
  if (!found) index = tree_model->index(0, 0);
  if (!index.isValid()) {
    ShowRows(nullptr);
    return;
  }
  standing_in_ = !found && loaded->headers_only;
  tree->setCurrentIndex(index);
  standing_in_ = false;
  tree->scrollTo(index);
}

void StructureWindow::SelectNode(const QModelIndex& index) {
  const pe::Node* node = tree_model->NodeAt(index);
  if (node == nullptr) return;
  if (!standing_in_) wanted_ = tree_model->StepsOf(index);
  const Loaded& loaded = tree_model->loaded();
  reader_.Rows(loaded, node,
               [this, marks = node->marks](LoadedRows rows) { ShowRows(rows, marks); });
  resource_view->Show(loaded->structure.get(), node);
  // The fingerprints read every byte of the file: they are worked out once
  // their node is chosen, and the tree read with them then takes this one's
  // place, their node still chosen.
  if (loaded->StandsInForFingerprints(node)) {
    reader_.ReadFingerprints(loaded, [this](Loaded whole) { ShowLoaded(whole); });
  }
}

void StructureWindow::ShowRows(LoadedRows rows, std::vector<pe::RowMark> marks) {
  node_rows_ = std::move(rows);
  rows_model->SetMarks(std::move(marks));
  ApplyFilter();
  FitColumns();
}

void StructureWindow::FitColumns() {
  // Each column but the last as wide as its header and the widest of the top
  // rows; the name column at most half the table, so the value keeps room.
  const QFontMetrics metrics(table->font());
  QHeaderView* header = table->horizontalHeader();
  const int padding = 2 * metrics.horizontalAdvance(QLatin1Char('x'));
  const int rows = std::min(rows_model->rowCount(), kRowsMeasured);
  for (int column = 0; column < 3; ++column) {
    int width = metrics.horizontalAdvance(
        rows_model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString());
    // The name's cells hold a warning's icon where the node has warnings.
    const int icon = column == 2 && rows_model->HasMarks()
                         ? table->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, table) +
                               metrics.horizontalAdvance(QLatin1Char(' '))
                         : 0;
    for (int row = 0; row < rows; ++row) {
      width = std::max(width, metrics.horizontalAdvance(
                                  rows_model->data(rows_model->index(row, column)).toString()));
    }
    width += padding + icon;
    if (column == 2) width = std::min(width, std::max(table->viewport()->width() / 2, 100));
    header->resizeSection(column, width);
  }
}

void StructureWindow::ApplyFilter() {
  const QString text = filter_box->text();
  if (node_rows_ == nullptr || text.isEmpty() || node_rows_->rows.size() <= kFilterHere) {
    reader_.CancelFilter();
    RowNumbers shown;
    if (node_rows_ != nullptr && !text.isEmpty()) {
      shown = std::make_shared<const std::vector<uint32_t>>(MatchingRows(node_rows_->rows, text));
    }
    rows_model->Set(node_rows_, shown);
    ShowCount();
    return;
  }
  reader_.Filter(node_rows_, text, [this, rows = node_rows_](RowNumbers shown) {
    rows_model->Set(rows, shown);
    ShowCount();
  });
}

void StructureWindow::ShowCount() {
  if (rows_model->rows() == nullptr) {
    count_label->clear();
  } else if (rows_model->Filtered()) {
    count_label->setText(
        tr("Строк: %1 из %2").arg(rows_model->rowCount()).arg(rows_model->AllRows()));
  } else {
    count_label->setText(tr("Строк: %1").arg(rows_model->rowCount()));
  }
}

bool StructureWindow::CanShowInDump(int row) const {
  return !rows_model->OffsetDigits(row).isEmpty() && form_.button(Button::kDump)->isEnabled();
}

bool StructureWindow::ShowInDump(int row) {
  if (!CanShowInDump(row)) return false;
  form_.address_box->setText(rows_model->OffsetDigits(row));
  form_.button(Button::kDump)->click();
  // The dump shows on the form; the keys stay here.
  form_.raise();
  return true;
}

}  // namespace tarvil::ui
