#include "StructureModels.h"

#include <QApplication>
#include <QStyle>
#include <algorithm>
#include <climits>
#include <string>

#include "FormTexts.h"
#include "QtText.h"
#include "form/copy_text.h"
#include "form/model.h"

namespace tarvil::ui {

namespace {

QString Utf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

int Clamped(size_t count) {
  return static_cast<int>(std::min<size_t>(count, INT_MAX));
}

}  // namespace

QString WindowCell(const Table& rows, size_t row, int column) {
  const std::string_view cell = rows.Cell(row, column);
  QString text = Utf8(cell);
  if ((column == 0 || column == 1) && cell.size() == 2 && cell[1] == 'h' &&
      rows.SubCount(row) != 0) {
    text.prepend(QLatin1Char('0'));
  }
  return text;
}

// --- NodeTreeModel ---

NodeTreeModel::NodeTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

void NodeTreeModel::Set(Loaded loaded) {
  beginResetModel();
  loaded_ = std::move(loaded);
  items_.clear();
  top_.clear();
  if (loaded_) {
    // Walked with a list of nodes still to visit, so a deep tree needs no deep stack.
    struct Visit {
      const pe::Node* node;
      int parent;
      int row;
    };
    std::vector<Visit> to_visit;
    const std::vector<pe::Node>& nodes = loaded_->nodes;
    for (size_t i = nodes.size(); i-- > 0;) to_visit.push_back({&nodes[i], -1, Clamped(i)});
    while (!to_visit.empty()) {
      const Visit v = to_visit.back();
      to_visit.pop_back();
      const int id = Clamped(items_.size());
      items_.push_back({v.node, v.parent, v.row, {}});
      (v.parent < 0 ? top_ : items_[static_cast<size_t>(v.parent)].children).push_back(id);
      const std::vector<pe::Node>& children = v.node->children;
      for (size_t i = children.size(); i-- > 0;) to_visit.push_back({&children[i], id, Clamped(i)});
    }
  }
  endResetModel();
}

const std::vector<int>& NodeTreeModel::ChildrenOf(const QModelIndex& parent) const {
  if (!parent.isValid()) return top_;
  return items_[parent.internalId()].children;
}

const pe::Node* NodeTreeModel::NodeAt(const QModelIndex& index) const {
  if (!index.isValid() || index.internalId() >= items_.size()) return nullptr;
  return items_[index.internalId()].node;
}

QString NodeTreeModel::Caption(const pe::Node& node) {
  QString caption = Text(node.title);
  if (node.entries) caption += QStringLiteral(" (%1)").arg(*node.entries);
  return caption;
}

QStringList NodeTreeModel::PathOf(const QModelIndex& index) const {
  QStringList path;
  for (QModelIndex at = index; at.isValid(); at = parent(at)) {
    path.prepend(Text(NodeAt(at)->title));
  }
  return path;
}

QModelIndex NodeTreeModel::IndexOf(const QStringList& path) const {
  QModelIndex at;
  for (const QString& title : path) {
    const std::vector<int>& children = ChildrenOf(at);
    QModelIndex found;
    for (size_t row = 0; row < children.size(); ++row) {
      if (Text(items_[static_cast<size_t>(children[row])].node->title) == title) {
        found = index(Clamped(row), 0, at);
        break;
      }
    }
    if (!found.isValid()) return {};
    at = found;
  }
  return at;
}

NodeSteps NodeTreeModel::StepsOf(const QModelIndex& index) const {
  NodeSteps steps;
  for (QModelIndex at = index; at.isValid(); at = parent(at)) {
    steps.push_back({std::string(NodeAt(at)->id), at.row()});
  }
  std::reverse(steps.begin(), steps.end());
  return steps;
}

QModelIndex NodeTreeModel::IndexAt(const NodeSteps& steps) const {
  QModelIndex at;
  for (const NodeStep& step : steps) {
    const std::vector<int>& children = ChildrenOf(at);
    auto id_of = [&](size_t row) -> std::string_view {
      return items_[static_cast<size_t>(children[row])].node->id;
    };
    int row = -1;
    const bool held = step.row >= 0 && static_cast<size_t>(step.row) < children.size();
    if (held && (step.id.empty() || id_of(static_cast<size_t>(step.row)) == step.id)) {
      row = step.row;
    } else if (!step.id.empty()) {
      for (size_t r = 0; r < children.size(); ++r) {
        if (id_of(r) == step.id) {
          row = Clamped(r);
          break;
        }
      }
    }
    if (row < 0) return {};
    at = index(row, 0, at);
  }
  return at;
}

QModelIndex NodeTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (column != 0 || row < 0) return {};
  const std::vector<int>& children = ChildrenOf(parent);
  if (static_cast<size_t>(row) >= children.size()) return {};
  return createIndex(row, 0, static_cast<quintptr>(children[static_cast<size_t>(row)]));
}

QModelIndex NodeTreeModel::parent(const QModelIndex& child) const {
  if (!child.isValid() || child.internalId() >= items_.size()) return {};
  const int parent = items_[child.internalId()].parent;
  if (parent < 0) return {};
  return createIndex(items_[static_cast<size_t>(parent)].row, 0, static_cast<quintptr>(parent));
}

int NodeTreeModel::rowCount(const QModelIndex& parent) const {
  if (parent.column() > 0) return 0;
  return Clamped(ChildrenOf(parent).size());
}

int NodeTreeModel::columnCount(const QModelIndex&) const {
  return 1;
}

QVariant NodeTreeModel::data(const QModelIndex& index, int role) const {
  const pe::Node* node = NodeAt(index);
  if (node == nullptr) return {};
  if (role == Qt::DisplayRole) return Caption(*node);
  // The icon of the weightiest warning at or below the node.
  if (role == Qt::DecorationRole && node->marked != pe::MarkLevel::kNone) {
    return MarkIcon(node->marked);
  }
  // The tooltip gives a title cut by a narrow tree whole, and the node's own warnings.
  if (role == Qt::ToolTipRole) {
    QString tip = Caption(*node);
    for (const pe::RowMark& mark : node->marks) {
      if (!mark.row) tip += QLatin1Char('\n') + Text(mark.text);
    }
    if (node->marked != pe::MarkLevel::kNone && node->marks.empty()) {
      tip += QLatin1Char('\n') + tr("Предупреждения в узлах ниже");
    }
    return tip;
  }
  return {};
}

QIcon NodeTreeModel::MarkIcon(pe::MarkLevel level) {
  switch (level) {
    case pe::MarkLevel::kWarning:
      return QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
    case pe::MarkLevel::kNote:
      return QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation);
    case pe::MarkLevel::kNone:
      break;
  }
  return {};
}

// --- NodeRowsModel ---

NodeRowsModel::NodeRowsModel(QObject* parent)
    : QAbstractTableModel(parent), headers_(Headers(kDataHeaders)) {}

void NodeRowsModel::Set(LoadedRows rows, RowNumbers shown) {
  beginResetModel();
  rows_ = std::move(rows);
  shown_ = rows_ ? std::move(shown) : nullptr;
  count_ = shown_ ? Clamped(shown_->size()) : Clamped(AllRows());
  endResetModel();
}

void NodeRowsModel::SetMarks(std::vector<pe::RowMark> marks) {
  beginResetModel();
  marks_ = std::move(marks);
  endResetModel();
}

pe::MarkLevel NodeRowsModel::MarkOf(size_t source_row) const {
  pe::MarkLevel level = pe::MarkLevel::kNone;
  for (const pe::RowMark& mark : marks_) {
    if (mark.row == source_row && mark.level > level) level = mark.level;
  }
  return level;
}

QString NodeRowsModel::RowWarnings(int row) const {
  if (!HasRow(row)) return {};
  QStringList texts;
  for (const pe::RowMark& mark : marks_) {
    if (mark.row == SourceRow(row)) texts << Text(mark.text);
  }
  return texts.join(QLatin1Char('\n'));
}

size_t NodeRowsModel::SourceRow(int row) const {
  return shown_ ? (*shown_)[static_cast<size_t>(row)] : static_cast<size_t>(row);
}

QString NodeRowsModel::OffsetDigits(int row) const {
  if (!HasRow(row)) return {};
  const std::string_view cell = rows_->rows.Cell(SourceRow(row), 0);
  // An offset cell is hexadecimal digits and "h".
  if (cell.size() < 2 || cell.back() != 'h') return {};
  const std::string_view digits = cell.substr(0, cell.size() - 1);
  const bool hex = std::all_of(digits.begin(), digits.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
  });
  return hex ? Utf8(digits) : QString();
}

QString NodeRowsModel::RowText(int row) const {
  if (!HasRow(row)) return {};
  // The copy's cells as the core writes them (tabs and line breaks made
  // blanks), the offsets as the window shows them.
  const size_t source = SourceRow(row);
  QString text = QString::fromStdString(tarvil::RowText(rows_->rows, source));
  if (rows_->rows.SubCount(source) == 0) return text;
  const qsizetype tab = text.indexOf(QLatin1Char('\t'));
  const qsizetype second = tab < 0 ? -1 : text.indexOf(QLatin1Char('\t'), tab + 1);
  if (second < 0) return text;
  return WindowCell(rows_->rows, source, 0) + QLatin1Char('\t') +
         WindowCell(rows_->rows, source, 1) + text.mid(second);
}

QString NodeRowsModel::TableText() const {
  QString text = headers_.join(QLatin1Char('\t')) + QLatin1Char('\n');
  for (int row = 0; row < count_; ++row) text += RowText(row) + QLatin1Char('\n');
  return text;
}

const Meaning* NodeRowsModel::RowMeaning(int row) const {
  if (!HasRow(row)) return nullptr;
  return rows_->meanings.Find(SourceRow(row));
}

int NodeRowsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : count_;
}

int NodeRowsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(headers_.size());
}

QVariant NodeRowsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || !HasRow(index.row())) return {};
  if (role == Qt::DecorationRole && index.column() == 2 && !marks_.empty()) {
    return NodeTreeModel::MarkIcon(MarkOf(SourceRow(index.row())));
  }
  if (role != Qt::DisplayRole) return {};
  if (index.column() < 0 || index.column() >= 4) return {};
  return WindowCell(rows_->rows, SourceRow(index.row()), index.column());
}

QVariant NodeRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      section >= headers_.size()) {
    return {};
  }
  return headers_[section];
}

Qt::ItemFlags NodeRowsModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

}  // namespace tarvil::ui
