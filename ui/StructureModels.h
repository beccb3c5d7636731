// The models of the structure window: the tree of the reader's nodes, each
// titled with the count of its entries where it lists some, and the rows of
// the selected node, all of them or those a filter keeps, read in place.
#pragma once

#include <QAbstractItemModel>
#include <QAbstractTableModel>
#include <QIcon>
#include <QStringList>
#include <cstdint>
#include <string>
#include <vector>

#include "ReportRows.h"
#include "StructureReader.h"

namespace tarvil::ui {

// A step of the way to a node that holds for another reading of the file,
// whatever the titles say: a node by its id where it has one (the top nodes'
// ids, Node::id), else by its row among its parent's children.
struct NodeStep {
  std::string id;
  int row = 0;
};
using NodeSteps = std::vector<NodeStep>;

// A cell of rows as the window shows it: the offsets ("Физ", "Вирт") with two
// digits at least, as the form writes them ("00h", "0Ah", "3Ch", "1A2Bh").
QString WindowCell(const Table& rows, size_t row, int column);

class NodeTreeModel : public QAbstractItemModel {
  Q_OBJECT

 public:
  explicit NodeTreeModel(QObject* parent = nullptr);

  // Shows the nodes of loaded, or none for null.
  void Set(Loaded loaded);
  const Loaded& loaded() const { return loaded_; }

  const pe::Node* NodeAt(const QModelIndex& index) const;
  // The titles from the top node down to the node at index.
  QStringList PathOf(const QModelIndex& index) const;
  // The node with these titles from the top down, or an invalid index.
  QModelIndex IndexOf(const QStringList& path) const;
  // The way from the top down to the node at index, by ids and rows.
  NodeSteps StepsOf(const QModelIndex& index) const;
  // The node at the end of steps, or an invalid index. A step with an id
  // takes the child of that id, the one at its row where several have it.
  QModelIndex IndexAt(const NodeSteps& steps) const;
  // "Title (N)", or the title alone for a node that lists nothing.
  static QString Caption(const pe::Node& node);
  // The icon of a warning's level: a warning or a note; none for kNone.
  static QIcon MarkIcon(pe::MarkLevel level);

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

 private:
  // The nodes of the tree in one list, each knowing its parent and children
  // by their place in it.
  struct Item {
    const pe::Node* node;
    int parent;  // -1 for a top node
    int row;     // among its parent's children
    std::vector<int> children;
  };
  const std::vector<int>& ChildrenOf(const QModelIndex& parent) const;

  Loaded loaded_;
  std::vector<Item> items_;
  std::vector<int> top_;
};

class NodeRowsModel : public QAbstractTableModel, public ReportRows {
 public:
  explicit NodeRowsModel(QObject* parent = nullptr);

  // Shows rows (none for null): all of them, or those of shown, in its order.
  void Set(LoadedRows rows, RowNumbers shown = nullptr);
  // The warnings of the node whose rows are shown: an icon beside the name of
  // a marked row, and their texts in its tooltip.
  void SetMarks(std::vector<pe::RowMark> marks);
  bool HasMarks() const { return !marks_.empty(); }
  const LoadedRows& rows() const { return rows_; }
  bool Filtered() const { return shown_ != nullptr; }
  // How many rows the node has, shown or not.
  size_t AllRows() const { return rows_ ? rows_->rows.size() : 0; }
  // The node's row that a row of the model shows.
  size_t SourceRow(int row) const;
  // The file offset of a row in hexadecimal digits ("1A2B"), or "" for a row without one.
  QString OffsetDigits(int row) const;

  QString RowText(int row) const override;
  QString TableText() const override;
  bool HasMeanings() const override { return rows_ != nullptr; }
  const Meaning* RowMeaning(int row) const override;
  QString RowWarnings(int row) const override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  bool HasRow(int row) const { return row >= 0 && row < count_; }

  // The weightiest mark of a node's row, or kNone.
  pe::MarkLevel MarkOf(size_t source_row) const;

  LoadedRows rows_;
  RowNumbers shown_;
  std::vector<pe::RowMark> marks_;
  QStringList headers_;
  int count_ = 0;
};

}  // namespace tarvil::ui
