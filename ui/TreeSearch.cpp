#include "TreeSearch.h"

#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

#include "QtText.h"
#include "StructureModels.h"

namespace tarvil::ui {

namespace {

QString Utf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// What joins the titles of a node's path.
const QString kPathJoin = QStringLiteral(" › ");

}  // namespace

Found SearchTree(const Loaded& loaded, const QString& text, const std::function<bool()>& stop) {
  auto found = std::make_shared<FoundRows>();
  found->loaded = loaded;
  found->text = text;
  if (loaded == nullptr || text.isEmpty()) return found;
  // Walked with a list of nodes still to visit, so a deep tree needs no deep
  // stack; each node's rows are made into the same memory, without meanings.
  struct Visit {
    const pe::Node* node;
    std::vector<int> rows;
    QString path;
  };
  std::vector<Visit> to_visit;
  const std::vector<pe::Node>& top = loaded->nodes;
  for (size_t i = top.size(); i-- > 0;) {
    to_visit.push_back({&top[i], {static_cast<int>(i)}, Text(top[i].title)});
  }
  pe::NodeRows rows;
  while (!to_visit.empty()) {
    if (stop && stop()) {
      found->stopped = true;
      break;
    }
    Visit v = std::move(to_visit.back());
    to_visit.pop_back();
    const std::vector<pe::Node>& children = v.node->children;
    for (size_t i = children.size(); i-- > 0;) {
      std::vector<int> way = v.rows;
      way.push_back(static_cast<int>(std::min<size_t>(i, INT_MAX)));
      to_visit.push_back(
          {&children[i], std::move(way), v.path + kPathJoin + Text(children[i].title)});
    }
    try {
      v.node->FillRows(rows, false);
    } catch (...) {
      // A node whose rows cannot be made has nothing to find; the table says why.
      continue;
    }
    const std::vector<uint32_t> matching = MatchingRows(rows.rows, text);
    if (matching.empty()) continue;
    found->found += matching.size();
    if (found->rows.size() >= kFoundKept) continue;
    const auto node = static_cast<uint32_t>(found->nodes.size());
    found->nodes.push_back({std::move(v.rows), std::move(v.path)});
    for (const uint32_t row : matching) {
      if (found->rows.size() >= kFoundKept) break;
      found->rows.push_back(
          {node, row, Utf8(rows.rows.Cell(row, 2)), Utf8(rows.rows.Cell(row, 3))});
    }
  }
  return found;
}

// --- FoundModel ---

FoundModel::FoundModel(QObject* parent) : QAbstractTableModel(parent) {}

void FoundModel::Set(Found found) {
  beginResetModel();
  found_ = std::move(found);
  endResetModel();
}

int FoundModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid() || found_ == nullptr) return 0;
  return static_cast<int>(found_->rows.size());
}

int FoundModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : 3;
}

QVariant FoundModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || found_ == nullptr || index.row() >= rowCount()) return {};
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  const FoundRow& row = found_->rows[static_cast<size_t>(index.row())];
  switch (index.column()) {
    case 0:
      return found_->nodes[row.node].path;
    case 1:
      return row.name;
    case 2:
      return row.value;
    default:
      return {};
  }
}

QVariant FoundModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case 0:
      return tr("Узел");
    case 1:
      return tr("Имя");
    case 2:
      return tr("Значение");
    default:
      return {};
  }
}

// --- TreeSearch ---

TreeSearch::TreeSearch(StructureReader& reader, QWidget* parent)
    : QWidget(parent), reader_(reader) {
  setObjectName(QStringLiteral("pnlSearch"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);

  box = new QLineEdit(this);
  box->setObjectName(QStringLiteral("edtSearch"));
  box->setAccessibleName(tr("Поиск"));
  box->setPlaceholderText(tr("Поиск по всем узлам, по имени и значению (Ctrl+Shift+F)"));
  box->setClearButtonEnabled(true);
  box->installEventFilter(this);
  connect(box, &QLineEdit::textChanged, this, [this] { Search(); });
  layout->addWidget(box);

  model = new FoundModel(this);
  list = new QTreeView(this);
  list->setObjectName(QStringLiteral("lsvFound"));
  list->setAccessibleName(tr("Найдено"));
  list->setRootIsDecorated(false);
  list->setUniformRowHeights(true);
  list->setAllColumnsShowFocus(true);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setModel(model);
  list->header()->setStretchLastSection(true);
  list->installEventFilter(this);
  connect(list, &QAbstractItemView::doubleClicked, this,
          [this](const QModelIndex& index) { Choose(index); });
  layout->addWidget(list, 1);

  count_label = new QLabel(this);
  count_label->setObjectName(QStringLiteral("labFound"));
  layout->addWidget(count_label);

  setTabOrder(box, list);
}

TreeSearch::~TreeSearch() {
  ++*asked_;
}

void TreeSearch::SetTree(Loaded loaded) {
  loaded_ = std::move(loaded);
  Search();
}

void TreeSearch::Start() {
  // Shown the first time with a third of the splitter it shares, so that the
  // list holds more than a row or two.
  if (auto* splitter = qobject_cast<QSplitter*>(parentWidget());
      splitter != nullptr && isHidden()) {
    show();
    QList<int> sizes = splitter->sizes();
    const int index = splitter->indexOf(this);
    int total = 0;
    for (const int size : sizes) total += size;
    if (index >= 0 && sizes.size() == 2) {
      sizes[index] = total / 3;
      sizes[1 - index] = total - total / 3;
      splitter->setSizes(sizes);
    }
  }
  show();
  box->setFocus(Qt::ShortcutFocusReason);
  box->selectAll();
}

void TreeSearch::Search() {
  const QString text = box->text();
  const uint64_t asked = ++*asked_;
  if (loaded_ == nullptr || text.isEmpty()) {
    busy_ = false;
    ShowFound(nullptr);
    return;
  }
  busy_ = true;
  // The tree, headers alone or whole, is read by the reader's thread alone.
  reader_.Job([this, loaded = loaded_, text, asked, counter = asked_]() -> std::function<void()> {
    if (*counter != asked) return nullptr;
    Found found = SearchTree(loaded, text, [&] { return *counter != asked; });
    return [this, found, asked, counter] {
      if (*counter != asked) return;
      busy_ = false;
      ShowFound(found);
    };
  });
}

void TreeSearch::ShowFound(Found found) {
  model->Set(found);
  if (found == nullptr || found->text.isEmpty()) {
    count_label->clear();
  } else if (found->found > found->rows.size()) {
    count_label->setText(
        tr("Найдено строк: %1, показаны первые %2").arg(found->found).arg(found->rows.size()));
  } else {
    count_label->setText(tr("Найдено строк: %1").arg(found->found));
  }
  if (model->rowCount() > 0) list->setCurrentIndex(model->index(0, 0));
  for (int column = 0; column < 2; ++column) list->resizeColumnToContents(column);
}

void TreeSearch::Choose(const QModelIndex& index) {
  const Found& found = model->found();
  if (!index.isValid() || found == nullptr || !chosen) return;
  chosen(*found, found->rows[static_cast<size_t>(index.row())]);
}

bool TreeSearch::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (enter && plain) {
      // Enter in the box takes the row the list has current, the first found.
      Choose(list->currentIndex());
      return true;
    }
    // The arrows in the box walk the list, as the keys stay in the box.
    if (watched == box && plain && (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up)) {
      const int row = list->currentIndex().row() + (key->key() == Qt::Key_Down ? 1 : -1);
      if (row >= 0 && row < model->rowCount()) list->setCurrentIndex(model->index(row, 0));
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace tarvil::ui
