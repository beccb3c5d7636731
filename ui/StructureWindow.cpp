#include "StructureWindow.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QToolTip>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

#include "BytesPane.h"
#include "FileMap.h"
#include "Fonts.h"
#include "GoTo.h"
#include "Identity.h"
#include "MainWindow.h"
#include "QtText.h"
#include "ResourceView.h"
#include "StructureModels.h"
#include "StructureSave.h"
#include "TreeSearch.h"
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

// The size of a first showing, frame left out: the tree, the offsets, a
// name and a SHA-256 whole.
QSize FirstSize() {
  const QFontMetrics metrics(FormFont());
  const int offset = metrics.horizontalAdvance(QStringLiteral("FFFFFFFFh")) + 12;
  const int hash = metrics.horizontalAdvance(QString(64, QLatin1Char('F')));
  const int name = metrics.horizontalAdvance(QStringLiteral("SizeOfUninitializedData")) + 12;
  return {std::max(720, 240 + 2 * offset + name + hash + 60), 480};
}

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
  // The keypad's Enter arrives with KeypadModifier set, so that bit is masked out before asking
  // for no modifiers; Ctrl+Enter and the like still go to ListView.
  if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    // A held key repeats, and each repeat would click the form's dump button again, so only the
    // first press counts.
    if (currentIndex().isValid() && !event->isAutoRepeat()) {
      window_.ShowInDump(currentIndex().row());
    }
    // Accepted even with no current row or on a repeat, so that a plain Enter goes no further than
    // this table.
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

  // The tree and the rows above, the search over every node below once asked for.
  auto* vertical = new QSplitter(Qt::Vertical, this);
  vertical->setChildrenCollapsible(false);
  layout->addWidget(vertical, 1);
  splitter_ = new QSplitter(Qt::Horizontal, vertical);
  splitter_->setChildrenCollapsible(false);
  vertical->addWidget(splitter_);
  search = new TreeSearch(reader_, vertical);
  search->chosen = [this](const FoundRows& found, const FoundRow& row) { GoToFound(found, row); };
  vertical->addWidget(search);
  vertical->setStretchFactor(0, 3);
  vertical->setStretchFactor(1, 1);
  search->hide();

  tree_model = new NodeTreeModel(this);
  tree = new QTreeView(splitter_);
  tree->setObjectName(QStringLiteral("tvwNodes"));
  tree->setHeaderHidden(true);
  tree->setUniformRowHeights(true);
  tree->setSelectionMode(QAbstractItemView::SingleSelection);
  tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tree->setModel(tree_model);
  connect(tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) {
            // A tooltip of the row left behind does not stay over another's.
            QToolTip::hideText();
            SelectNode(current);
          });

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
  connect(table->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
    QToolTip::hideText();
    MarkSelection();
  });

  // The table and its count above, the bytes below.
  auto* rows_split = new QSplitter(Qt::Vertical, right);
  rows_split->setObjectName(QStringLiteral("splRowsBytes"));
  rows_split->setChildrenCollapsible(false);
  rows_layout->addWidget(rows_split, 1);
  auto* table_box = new QWidget(rows_split);
  auto* table_layout = new QVBoxLayout(table_box);
  table_layout->setContentsMargins(0, 0, 0, 0);
  table_layout->setSpacing(4);
  table->setParent(table_box);
  table_layout->addWidget(table, 1);
  resource_view = new ResourceView(table_box);
  table_layout->addWidget(resource_view);
  count_label = new QLabel(table_box);
  count_label->setObjectName(QStringLiteral("labCount"));
  table_layout->addWidget(count_label);

  auto* bytes_box = new QWidget(rows_split);
  auto* bytes_layout = new QVBoxLayout(bytes_box);
  bytes_layout->setContentsMargins(0, 0, 0, 0);
  bytes_layout->setSpacing(4);
  go_to = new GoToBox(bytes_box);
  bytes_layout->addWidget(go_to);
  bytes_pane = new BytesPane(bytes_box);
  bytes_layout->addWidget(bytes_pane, 1);
  rows_split->addWidget(table_box);
  rows_split->addWidget(bytes_box);
  rows_split->setSizes({260, 220});
  connect(go_to, &GoToBox::goToOffset, this,
          [this](qint64 offset) { bytes_pane->view->GoTo(offset); });
  connect(bytes_pane->view, &BytesView::byteChosen, this,
          [this](qint64 offset) { SelectByte(offset); });

  splitter_->addWidget(tree);
  splitter_->addWidget(right);
  splitter_->setStretchFactor(0, 0);
  splitter_->setStretchFactor(1, 1);
  splitter_->setSizes({240, FirstSize().width() - 240});

  file_map = new FileMapView(this);
  connect(file_map, &FileMapView::NodeChosen, this,
          [this](const std::string& node_id, int child) { SelectMapped(node_id, child); });
  layout->addWidget(file_map);

  // Tab: tree, filter, table, the address's kind and box, the bytes, the
  // file's map, and round again.
  const QList<QWidget*> tab_order = {tree,       filter_box,       table,   go_to->kind,
                                     go_to->box, bytes_pane->view, file_map};
  for (qsizetype i = 0; i < tab_order.size(); ++i) {
    setTabOrder(tab_order[i], tab_order[(i + 1) % tab_order.size()]);
  }
  // The keys start in the tree.
  tree->setFocus();

  BuildMenus();
  // Escape clears the search where the keys are in its pane, else the
  // filter, wherever the keys are in the window (the bytes' find box keeps its
  // own Escape).
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  escape->setContext(Qt::WindowShortcut);
  connect(escape, &QShortcut::activated, this, [this] {
    const bool in_search = search->isAncestorOf(QApplication::focusWidget());
    if (in_search && !search->box->text().isEmpty()) {
      search->box->clear();
    } else if (!filter_box->text().isEmpty()) {
      filter_box->clear();
    } else if (in_search) {
      search->hide();
      tree->setFocus(Qt::ShortcutFocusReason);
    }
  });

  Clear();
}

StructureWindow::~StructureWindow() {
  // Once this destructor has run, the hiding done by QWidget's own no longer reaches this class's
  // hideEvent(), so the place of a window still open is saved here.
  if (isVisible()) SaveGeometry();
  reader_.Cancel();
}

void StructureWindow::ShowBeside() {
  if (!placed_) {
    placed_ = true;
    const QByteArray saved = Settings().value(kGeometryKey).toByteArray();
    if (saved.isEmpty() || !restoreGeometry(saved)) PlaceBesideForm();
    splitter_->setSizes({240, std::max(width() - 240, 120)});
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
  const QSize first = FirstSize();
  const int framed_height = std::min(
      std::max(first.height(), form_client.height()) + frame.top() + frame.bottom(), area.height());
  // On the side of the form with room for it, else over the form's edge on
  // the side with more room: never narrower than its first width (where the
  // screen has it), which shows a hash and a section's values whole.
  const int right_room = area.right() - form_frame.right();
  const int left_room = form_frame.left() - area.left();
  const int framed_width = std::min(first.width() + frame.left() + frame.right(), area.width());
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
  // Does the reading that Follow() put off while the window was hidden.
  if (stale_) Reread();
}

void StructureWindow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // A spontaneous hide comes from the window system, as on minimizing; only a hide by the program
  // itself, such as close(), saves the place.
  if (!event->spontaneous()) SaveGeometry();
}

bool StructureWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == filter_box && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier &&
        !filter_box->text().isEmpty()) {
      // clear() emits textChanged, which runs ApplyFilter(). Returning true keeps this Escape from
      // the box; with an empty filter the key passes on as usual.
      filter_box->clear();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void StructureWindow::Follow() {
  const MainWindowModel& model = form_.model();
  // 0 stands for no open file. A click that leaves this number as last seen changes nothing here,
  // so no file is read again for it.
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
  wanted_row_.reset();
  expanded_.clear();
  spans_.reset();
  row_wanted_.reset();
  byte_wanted_.reset();
  rows_model->Set(nullptr);
  tree_model->Set(nullptr);
  file_map->Set(nullptr);
  search->SetTree(nullptr);
  EnableSaving();
  bytes_pane->view->SetStream(nullptr);
  go_to->Set(nullptr);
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
  // And the nodes open now are open in it.
  expanded_ = ExpandedNodes();
  const QString path = Text(form_.model().FileName());
  setWindowTitle(tr("Структура — %1").arg(QFileInfo(path).fileName()));
  file_label->setText(path);
  // Read apart from the form's handle, whose read position and cache are the
  // form's; the bytes pane reads through a handle of its own, on this thread.
  auto alongside = [file]() -> std::unique_ptr<Stream> {
    std::unique_ptr<Stream> stream = FileStream::OpenAlongside(*file);
    if (stream == nullptr) {
      if (const auto* memory = dynamic_cast<const MemoryStream*>(file)) {
        stream = std::make_unique<MemoryStream>(memory->Bytes(), memory->FileName());
      }
    }
    return stream;
  };
  std::unique_ptr<Stream> stream = alongside();
  if (stream == nullptr) {
    reader_.Cancel();
    tree_model->Set(nullptr);
    ShowRows(nullptr);
    bytes_pane->view->SetStream(nullptr);
    go_to->Set(nullptr);
    file_label->setText(tr("%1 — не удалось прочитать").arg(path));
    return;
  }
  // The same file again (F5) keeps the place the pane shows.
  const Stream* shown = bytes_pane->view->stream();
  const bool same = shown != nullptr && shown->FileName() == file->FileName();
  const int64_t caret = bytes_pane->view->caret();
  bytes_pane->view->SetStream(alongside());
  if (same) bytes_pane->view->GoTo(caret);
  reader_.Read(std::move(stream), [this](Loaded loaded) { ShowLoaded(loaded); });
}

std::vector<NodeSteps> StructureWindow::ExpandedNodes() const {
  std::vector<NodeSteps> open;
  std::vector<QModelIndex> to_visit{QModelIndex()};
  while (!to_visit.empty()) {
    const QModelIndex at = to_visit.back();
    to_visit.pop_back();
    for (int row = 0; row < tree_model->rowCount(at); ++row) {
      const QModelIndex child = tree_model->index(row, 0, at);
      if (!tree->isExpanded(child)) continue;
      open.push_back(tree_model->StepsOf(child));
      to_visit.push_back(child);
    }
  }
  return open;
}

void StructureWindow::ShowLoaded(const Loaded& loaded) {
  // The nodes open in the tree shown now stay open in this one, with those
  // open before the file was read again; the headers' tree, which has fewer
  // nodes, keeps the latter for the whole one.
  for (NodeSteps& steps : ExpandedNodes()) expanded_.push_back(std::move(steps));
  tree_model->Set(loaded);
  file_map->Set(loaded);
  for (const NodeSteps& steps : expanded_) {
    if (const QModelIndex index = tree_model->IndexAt(steps); index.isValid()) tree->expand(index);
  }
  if (!loaded->headers_only) expanded_.clear();
  search->SetTree(loaded);
  EnableSaving();
  go_to->Set(loaded);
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
  {
    // The map outlines what the node shows: a top node, or a section of the table.
    const NodeSteps steps = tree_model->StepsOf(index);
    file_map->SetSelected(steps.empty() ? std::string() : steps.front().id,
                          steps.size() >= 2 ? steps[1].row : -1);
  }
  row_wanted_.reset();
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
  // So are the strings.
  if (loaded->StandsInForStrings(node)) {
    reader_.ReadStrings(loaded, [this](Loaded whole) { ShowLoaded(whole); });
  }
}

void StructureWindow::SelectMapped(const std::string& node_id, int child) {
  NodeSteps steps{{node_id, 0}};
  if (child >= 0) steps.push_back({std::string(), child});
  QModelIndex index = tree_model->IndexAt(steps);
  // A node the tree does not have (a part that read nothing): its parent.
  if (!index.isValid() && child >= 0) index = tree_model->IndexAt({{node_id, 0}});
  if (!index.isValid()) return;
  tree->setCurrentIndex(index);
  tree->scrollTo(index);
}

void StructureWindow::ShowRows(LoadedRows rows, std::vector<pe::RowMark> marks) {
  node_rows_ = std::move(rows);
  spans_.reset();
  rows_model->SetMarks(std::move(marks));
  ApplyFilter();
  FitColumns();
  EnableSaving();
  // The row a search found, which the filter, cleared, does not hide.
  if (wanted_row_ && node_rows_ != nullptr && !rows_model->Filtered() &&
      *wanted_row_ < rows_model->AllRows()) {
    const QModelIndex index = rows_model->index(static_cast<int>(*wanted_row_), 2);
    table->setCurrentIndex(index);
    table->scrollTo(index, QAbstractItemView::PositionAtCenter);
  }
  wanted_row_.reset();
  if (const std::optional<size_t> wanted = std::exchange(row_wanted_, std::nullopt)) {
    SelectSourceRow(*wanted);
  }
  MarkSelection();
}

const std::vector<std::optional<pe::ByteSpan>>& StructureWindow::Spans() {
  if (!spans_) {
    spans_.emplace();
    if (node_rows_ != nullptr) *spans_ = pe::RowSpans(node_rows_->rows);
  }
  return *spans_;
}

void StructureWindow::MarkSelection() {
  const std::vector<std::optional<pe::ByteSpan>>& spans = Spans();
  std::optional<pe::ByteSpan> span;
  const QModelIndex current = table->currentIndex();
  if (current.isValid() && rows_model->rows() == node_rows_) {
    const size_t row = rows_model->SourceRow(current.row());
    if (row < spans.size()) span = spans[row];
  } else {
    span = pe::NodeSpan(spans);
  }
  if (span) {
    bytes_pane->view->Mark(static_cast<int64_t>(span->start), static_cast<int64_t>(span->size));
  } else {
    bytes_pane->view->Mark(0, 0);
  }
}

namespace {

// The most rows of one node looked through for a byte chosen in the pane: a
// longer list (a million imports) is passed over, its parent's rows taken.
constexpr uint64_t kRowsSearched = 200'000;

struct Hit {
  NodeSteps steps;
  size_t row = 0;
  size_t depth = 0;
  uint64_t size = UINT64_MAX;
};

// Looks for offset in the rows of node and of every node below it, keeping in
// best the deepest row that holds it, the shortest of those at one depth.
void FindByte(const pe::Node& node, NodeSteps& steps, uint64_t offset, Hit& best, bool& found) {
  if (node.fill != nullptr && node.entries.value_or(0) <= kRowsSearched) {
    const LoadedRows rows = MakeRows(node);
    const std::vector<std::optional<pe::ByteSpan>> spans = pe::RowSpans(rows->rows);
    for (size_t r = 0; r < spans.size(); ++r) {
      if (!spans[r] || !spans[r]->Holds(offset)) continue;
      const bool better = !found || steps.size() > best.depth ||
                          (steps.size() == best.depth && spans[r]->size < best.size);
      if (better) {
        best = Hit{steps, r, steps.size(), spans[r]->size};
        found = true;
      }
    }
  }
  for (size_t i = 0; i < node.children.size(); ++i) {
    const pe::Node& child = node.children[i];
    steps.push_back({std::string(child.id), static_cast<int>(i)});
    FindByte(child, steps, offset, best, found);
    steps.pop_back();
  }
}

}  // namespace

bool StructureWindow::SelectByte(int64_t offset) {
  const Loaded& loaded = tree_model->loaded();
  if (loaded == nullptr || offset < 0) return false;
  // The nodes read the file through the stream the reader's thread reads:
  // while a job of its runs, the byte waits for it to end.
  if (reader_.Busy()) {
    const bool waiting = byte_wanted_.has_value();
    byte_wanted_ = offset;
    if (!waiting) WaitToSelectByte();
    return false;
  }
  byte_wanted_.reset();
  Hit best;
  bool found = false;
  NodeSteps steps;
  for (size_t i = 0; i < loaded->nodes.size(); ++i) {
    const pe::Node& node = loaded->nodes[i];
    if (loaded->StandsInForFingerprints(&node)) continue;
    steps.push_back({std::string(node.id), static_cast<int>(i)});
    FindByte(node, steps, static_cast<uint64_t>(offset), best, found);
    steps.pop_back();
  }
  if (!found) return false;
  const QModelIndex index = tree_model->IndexAt(best.steps);
  if (!index.isValid()) return false;
  // The caret stays on the byte chosen; the row's mark follows.
  if (index == tree->currentIndex() && !reader_.Busy()) {
    SelectSourceRow(best.row);
  } else {
    tree->setCurrentIndex(index);
    tree->scrollTo(index);
    row_wanted_ = best.row;
  }
  return true;
}

void StructureWindow::WaitToSelectByte() {
  QTimer::singleShot(10, this, [this] {
    if (!byte_wanted_) return;
    if (reader_.Busy()) {
      WaitToSelectByte();
    } else {
      SelectByte(*byte_wanted_);
    }
  });
}

void StructureWindow::SelectSourceRow(size_t source_row) {
  for (int row = 0; row < rows_model->rowCount(); ++row) {
    if (rows_model->SourceRow(row) == source_row) {
      table->setCurrentIndex(rows_model->index(row, 0));
      table->scrollTo(table->currentIndex());
      break;
    }
  }
}

void StructureWindow::FitColumns() {
  // Each column but the last as wide as its header and the widest of the
  // node's top rows, whatever a filter shows of them, so that the widths stay
  // as the filter changes; the name column at most half the table, so the
  // value keeps room.
  const QFontMetrics metrics(table->font());
  QHeaderView* header = table->horizontalHeader();
  const int padding = 2 * metrics.horizontalAdvance(QLatin1Char('x'));
  const size_t rows =
      node_rows_ != nullptr ? std::min<size_t>(node_rows_->rows.size(), kRowsMeasured) : 0;
  for (int column = 0; column < 3; ++column) {
    int width = metrics.horizontalAdvance(
        rows_model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString());
    // The name's cells hold a warning's icon where the node has warnings.
    const int icon = column == 2 && rows_model->HasMarks()
                         ? table->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, table) +
                               metrics.horizontalAdvance(QLatin1Char(' '))
                         : 0;
    for (size_t row = 0; row < rows; ++row) {
      width = std::max(width, metrics.horizontalAdvance(WindowCell(node_rows_->rows, row, column)));
    }
    width += padding + icon;
    if (column == 2) width = std::min(width, std::max(table->viewport()->width() / 2, 100));
    header->resizeSection(column, width);
  }
}

void StructureWindow::ApplyFilter() {
  const QString text = filter_box->text();
  // 20000 rows are still matched here, 20001 go to the reader. An answer pending for an earlier
  // text is cancelled, or it would replace what is shown now. shown stays null without a filter,
  // whereas a filter that matches nothing gives an empty list.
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
  // The answer carries the rows it was asked for, as its row numbers mean something only within
  // them.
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
  // Tested here too, since Enter and a double-click come without passing the menu's disabled
  // entry.
  if (!CanShowInDump(row)) return false;
  // The address has to be in the box before the click that shows the dump.
  form_.address_box->setText(rows_model->OffsetDigits(row));
  form_.button(Button::kDump)->click();
  // The dump shows on the form; the keys stay here.
  form_.raise();
  return true;
}

void StructureWindow::BuildMenus() {
  menu_bar = new QMenuBar(this);
  menu_bar->setObjectName(QStringLiteral("mnuStructure"));
  layout()->setMenuBar(menu_bar);
  // Each entry's keys work wherever the keys are in the window.
  auto entry = [this](QMenu* menu, const QString& text, QKeySequence keys, auto action) {
    QAction* a = menu->addAction(text);
    a->setShortcut(keys);
    a->setShortcutContext(Qt::WindowShortcut);
    addAction(a);
    connect(a, &QAction::triggered, this, action);
    return a;
  };
  QMenu* file = menu_bar->addMenu(tr("&Файл"));
  save_json_action = entry(file, tr("Сохранить всё как &JSON…"), QKeySequence(Qt::CTRL | Qt::Key_S),
                           [this] { SaveJson(); });
  save_csv_action =
      entry(file, tr("Сохранить узел как &CSV…"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S),
            [this] { SaveNode(true); });
  save_text_action =
      entry(file, tr("Сохранить узел как &текст…"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S),
            [this] { SaveNode(false); });
  file->addSeparator();
  entry(file, tr("&Прочитать снова"), QKeySequence(Qt::Key_F5), [this] { Reread(); });
  entry(file, tr("&Закрыть"), QKeySequence(Qt::CTRL | Qt::Key_W), [this] { close(); });
  QMenu* find = menu_bar->addMenu(tr("&Поиск"));
  entry(find, tr("&Фильтр строк узла"), QKeySequence(Qt::CTRL | Qt::Key_F), [this] {
    filter_box->setFocus(Qt::ShortcutFocusReason);
    filter_box->selectAll();
  });
  entry(find, tr("Поиск по &всем узлам"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F),
        [this] { search->Start(); });
  entry(find, tr("Перейти к &адресу"), QKeySequence(Qt::CTRL | Qt::Key_G), [this] {
    go_to->box->setFocus(Qt::ShortcutFocusReason);
    go_to->box->selectAll();
  });
  // The menus, windows of their own, in the window's font.
  for (QMenu* menu : {file, find}) menu->setFont(FormFont());
  // F10 opens the first menu whatever the keyboard's layout, where Alt and a
  // menu's letter needs the layout of its language.
  auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), this);
  f10->setContext(Qt::WindowShortcut);
  connect(f10, &QShortcut::activated, this,
          [this, file] { menu_bar->setActiveAction(file->menuAction()); });
  pick_save_path = [this](const QString& caption, const QString& filter) -> std::optional<QString> {
    const QString path = QFileDialog::getSaveFileName(this, caption, QString(), filter);
    if (path.isEmpty()) return std::nullopt;
    return path;
  };
  show_error = [this](const QString& text) { QMessageBox::warning(this, windowTitle(), text); };
}

void StructureWindow::EnableSaving() {
  const Loaded& loaded = tree_model->loaded();
  // The JSON is the whole reading's: the headers' tree waits for it.
  save_json_action->setEnabled(loaded != nullptr && loaded->structure != nullptr &&
                               !loaded->headers_only);
  const bool node = node_rows_ != nullptr && tree->currentIndex().isValid();
  save_csv_action->setEnabled(node);
  save_text_action->setEnabled(node);
}

void StructureWindow::SaveJson() {
  const Loaded loaded = tree_model->loaded();
  if (!save_json_action->isEnabled() || loaded == nullptr || !pick_save_path) return;
  const std::optional<QString> path =
      pick_save_path(tr("Сохранить структуру как JSON"), tr("JSON Lines (*.jsonl *.json)"));
  if (!path) return;
  // Written on the reader's thread, which alone reads the structure.
  reader_.Job(
      [this, loaded, name = form_.model().FileName(), path = *path]() -> std::function<void()> {
        const QString error = SaveStructureJson(*loaded->structure, name, path);
        if (error.isEmpty()) return nullptr;
        return [this, error, path] {
          if (show_error) show_error(tr("Не удалось сохранить %1: %2").arg(path, error));
        };
      });
}

void StructureWindow::SaveNode(bool csv) {
  const LoadedRows rows = node_rows_;
  if (rows == nullptr || !pick_save_path) return;
  const std::optional<QString> path =
      csv ? pick_save_path(tr("Сохранить узел как CSV"), tr("CSV-файл (*.csv)"))
          : pick_save_path(tr("Сохранить узел как текст"), tr("Текст (*.txt)"));
  if (!path) return;
  const QString error = SaveBytes(*path, csv ? NodeCsv(*rows) : NodeText(*rows));
  if (!error.isEmpty() && show_error)
    show_error(tr("Не удалось сохранить %1: %2").arg(*path, error));
}

void StructureWindow::GoToFound(const FoundRows& found, const FoundRow& row) {
  // A search of a tree no longer shown is followed by that of the new one.
  if (found.loaded != tree_model->loaded() || row.node >= found.nodes.size()) return;
  QModelIndex at;
  for (const int step : found.nodes[row.node].rows) at = tree_model->index(step, 0, at);
  if (!at.isValid()) return;
  wanted_row_ = row.row;
  filter_box->clear();
  tree->scrollTo(at);
  if (tree->currentIndex() == at) {
    // The node's rows again, which take the row to select.
    const pe::Node* node = tree_model->NodeAt(at);
    reader_.Rows(tree_model->loaded(), node,
                 [this, marks = node->marks](LoadedRows rows) { ShowRows(rows, marks); });
  } else {
    tree->setCurrentIndex(at);
  }
}

}  // namespace tarvil::ui
