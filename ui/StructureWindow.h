// The structure window: every structure of the form's open file as a tree
// beside the form, the selected node's rows in a table of the form's four
// columns, a filter over them, and a way from a row to its bytes in the
// form's dump. It follows the form's file: a file opened by any way is read
// afresh, "Закрыть" empties it, F5 reads the file again.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ListView.h"
#include "StructureModels.h"
#include "StructureReader.h"
#include "pe/row_spans.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenuBar;
class QSplitter;
class QTreeView;

namespace tarvil::ui {

class FileMapView;
class BytesPane;
class GoToBox;
class MainWindow;
class NodeRowsModel;
class NodeTreeModel;
class ResourceView;
class StructureWindow;
class TreeSearch;
struct FoundRow;
struct FoundRows;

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

  // Whether a read, rows, a filter, a search, a saving or a byte chosen in
  // the pane are still to come.
  bool Busy() const { return reader_.Busy() || byte_wanted_.has_value(); }

  // The save actions: the whole reading as the JSON of `tarvil-cli
  // --structure --json`, the selected node's rows as CSV or text. Each asks
  // for a file by pick_save_path; false where nothing was asked or saved.
  void SaveJson();
  void SaveNode(bool csv);
  // Asks for the file to save to, its caption and filter given: a name, or
  // nothing where the user cancels (Qt's file dialog unless a test sets it).
  std::function<std::optional<QString>(const QString& caption, const QString& filter)>
      pick_save_path;
  // Tells what went wrong in a saving (Qt's message box unless a test sets it).
  std::function<void(const QString& text)> show_error;

  // The controls.
  QLabel* file_label;     // the file's path, or "Файл не открыт"
  QTreeView* tree;        // the nodes
  QLineEdit* filter_box;  // the filter over the rows
  StructureTable* table;  // the selected node's rows
  QLabel* count_label;    // how many rows are shown
  FileMapView* file_map;  // the file's layout and entropy
  QMenuBar* menu_bar;     // "Файл" and "Поиск", every entry with its keys
  QAction* save_json_action;
  QAction* save_csv_action;
  QAction* save_text_action;
  TreeSearch* search;  // the search over every node (Ctrl+Shift+F)
  NodeTreeModel* tree_model;
  NodeRowsModel* rows_model;
  BytesPane* bytes_pane;  // the file's bytes, the selected row's marked
  GoToBox* go_to;         // an offset, RVA or VA, and the pane moved there

  // A byte chosen in the bytes pane: selects the deepest node, and its row,
  // whose rows show that byte. False where no node's rows do, or while the
  // reader's thread is busy: the byte is then selected once it is done.
  bool SelectByte(int64_t offset);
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
  // The node the map chose: a top node by its id, or its child at that row.
  void SelectMapped(const std::string& node_id, int child);
  void ShowRows(LoadedRows rows, std::vector<pe::RowMark> marks = {});
  void FitColumns();
  void BuildMenus();
  void EnableSaving();
  // Selects the node and row the search found.
  void GoToFound(const FoundRows& found, const FoundRow& row);
  // The ways to the tree's expanded nodes.
  std::vector<NodeSteps> ExpandedNodes() const;
  void ApplyFilter();
  void ShowCount();
  // Marks in the bytes pane the bytes of the table's current row, or of the
  // whole node where no row is current.
  void MarkSelection();
  const std::vector<std::optional<pe::ByteSpan>>& Spans();
  // Makes the table's current row the one that shows the node's row source_row.
  void SelectSourceRow(size_t source_row);
  // Selects byte_wanted_ once the reader's thread is done.
  void WaitToSelectByte();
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
  // The row to select once the selected node's rows show, or none.
  std::optional<size_t> wanted_row_;
  // The nodes that were open before a reading again, opened in its tree.
  std::vector<NodeSteps> expanded_;
  // The bytes of each of node_rows_, made when first asked for.
  std::optional<std::vector<std::optional<pe::ByteSpan>>> spans_;
  // The node's row to select once its rows come (a byte chosen in the pane).
  std::optional<size_t> row_wanted_;
  // A byte chosen in the pane while the reader's thread was busy.
  std::optional<int64_t> byte_wanted_;
};

}  // namespace tarvil::ui
