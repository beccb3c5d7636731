// The structure window: every structure of the form's open file as a tree
// beside the form, the selected node's rows in a table of the form's four
// columns, a filter over them, and a way from a row to its bytes in the
// form's dump. It follows the form's file: a file opened by any way is read
// afresh, "Закрыть" empties it, F5 reads the file again.
#pragma once

#include <QWidget>
#include <cstdint>
#include <memory>

#include "ListView.h"
#include "StructureModels.h"
#include "StructureReader.h"

class QLabel;
class QLineEdit;
class QSplitter;
class QTreeView;

namespace tarvil::ui {

class MainWindow;
class NodeRowsModel;
class NodeTreeModel;
class ResourceView;
class StructureWindow;

// The table of the selected node's rows: a report list whose rows with a
// file offset also lead to the dump, from the context menu, Enter and a
// double-click.
class StructureTable : public ListView {
 public:
  StructureTable(StructureWindow& window, QWidget* parent);

 protected:
  void AddEntries(QMenu& menu, const QPersistentModelIndex& index) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  StructureWindow& window_;
};

class StructureWindow : public QWidget {
  Q_OBJECT

 public:
  // A window of its own (not a child of form), which form owns.
  explicit StructureWindow(MainWindow& form);
  ~StructureWindow() override;

  // Shows the window, beside the form at its first showing or where the user
  // left it, or raises it when it is shown already.
  void ShowBeside();
  // Brings the window up to the form's file after a click of the form.
  void Follow();
  // F5: reads the open file again.
  void Reread();

  // "Показать в дампе" for a row of the table: types its offset into the
  // form's address box and clicks "Показать Dump". False (and nothing done)
  // for a row without an offset or while that button is disabled.
  bool ShowInDump(int row);
  bool CanShowInDump(int row) const;

  // Whether a read, rows or a filter are still to come.
  bool Busy() const { return reader_.Busy(); }

  // The controls.
  QLabel* file_label;     // the file's path, or "Файл не открыт"
  QTreeView* tree;        // the nodes
  QLineEdit* filter_box;  // the filter over the rows
  StructureTable* table;  // the selected node's rows
  QLabel* count_label;    // how many rows are shown
  NodeTreeModel* tree_model;
  NodeRowsModel* rows_model;
  // The pictures of a resource's node, under the table.
  ResourceView* resource_view;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Shows no file.
  void Clear();
  void ShowLoaded(const Loaded& loaded);
  void SelectNode(const QModelIndex& index);
  void ShowRows(LoadedRows rows, std::vector<pe::RowMark> marks = {});
  void FitColumns();
  void ApplyFilter();
  void ShowCount();
  void PlaceBesideForm();
  void SaveGeometry() const;

  MainWindow& form_;
  StructureReader reader_;
  QSplitter* splitter_;
  uint64_t openings_seen_ = 0;  // the form's file last read
  bool stale_ = false;          // the file changed while the window was hidden
  bool placed_ = false;         // shown before in this run
  NodeSteps wanted_;            // the node to select in the next tree
  // Set while a tree is shown whose node to select is not in it, so that the
  // node put in its place does not become the one wanted.
  bool standing_in_ = false;
  LoadedRows node_rows_;  // the selected node's rows, all of them
};

}  // namespace tarvil::ui
