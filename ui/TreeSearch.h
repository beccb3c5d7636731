// One search over every node of the structure window's tree: the rows whose
// name or value holds the text (case aside, as the filter matches them),
// listed by their node's path and cells; Enter or a double-click on one asks
// the window to select that node and row.
#pragma once

#include <QAbstractTableModel>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "StructureReader.h"

class QLabel;
class QLineEdit;
class QTreeView;

namespace tarvil::ui {

// A node that holds found rows: its way down the tree (its row among its
// parent's children at each step) and its titles joined.
struct FoundNode {
  std::vector<int> rows;
  QString path;
};

// A row found: its node (in FoundRows::nodes) and its place among the node's rows.
struct FoundRow {
  uint32_t node = 0;
  uint32_t row = 0;
  QString name;
  QString value;
};

struct FoundRows {
  Loaded loaded;  // the tree searched, which the nodes' ways lead through
  QString text;
  std::vector<FoundNode> nodes;
  std::vector<FoundRow> rows;  // the first kFoundKept of them, in the tree's order
  uint64_t found = 0;          // how many rows hold the text, kept or not
  bool stopped = false;        // stop() said to end before the last node
};
using Found = std::shared_ptr<const FoundRows>;

// Rows kept for the list; a search finds and counts on past them.
constexpr size_t kFoundKept = 10000;

// Searches every node of loaded for text, in the tree's order, node by node;
// stop is asked between nodes, and a true answer ends the search there.
Found SearchTree(const Loaded& loaded, const QString& text, const std::function<bool()>& stop);

// The list of found rows: node path, name and value.
class FoundModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit FoundModel(QObject* parent = nullptr);
  void Set(Found found);
  const Found& found() const { return found_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

 private:
  Found found_;
};

// The search's pane: its box, the list of what it found and their count.
class TreeSearch : public QWidget {
  Q_OBJECT

 public:
  // Searches run on reader's thread, after the jobs asked for before them.
  TreeSearch(StructureReader& reader, QWidget* parent);
  ~TreeSearch() override;

  // The tree to search: the search runs again over it (none for null).
  void SetTree(Loaded loaded);
  // Shows the pane and puts the keys in its box.
  void Start();
  // Whether a search is still to answer.
  bool Busy() const { return busy_; }

  // Called with a found row chosen by Enter or a double-click.
  std::function<void(const FoundRows& found, const FoundRow& row)> chosen;

  QLineEdit* box;       // "Поиск"
  QTreeView* list;      // "Найдено"
  QLabel* count_label;  // how many rows were found
  FoundModel* model;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Search();
  void ShowFound(Found found);
  void Choose(const QModelIndex& index);

  StructureReader& reader_;
  Loaded loaded_;
  // Moved on by every search asked for, so that a search under way stops.
  std::shared_ptr<std::atomic<uint64_t>> asked_ = std::make_shared<std::atomic<uint64_t>>(0);
  bool busy_ = false;
};

}  // namespace tarvil::ui
