// The forms' report lists: a table view over a RowsModel that shows every new
// set of rows from the top, fits a given number of rows in sight, copies rows as
// tab-separated text, and shows the whole text of a cell cut by its column in a
// tooltip. Where the rows have meanings, the tooltip over a row's name or value
// and the row's context menu show its meaning too.
#pragma once

#include <QFont>
#include <QTableView>
#include <array>
#include <memory>

class QMenu;

namespace tarvil {
struct Meaning;
}

namespace tarvil::ui {

class ReportRows;
class RowsModel;

class ListView : public QTableView {
  Q_OBJECT

 public:
  explicit ListView(QWidget* parent = nullptr);

  // Makes the rows just low enough that this many of them fit under the column
  // headers without scrolling, though never lower than their text. 0 keeps the
  // height the font asks for.
  void SetRowsInSight(int rows);
  int RowsInSight() const { return rows_in_sight_; }

  // Clipboard texts: a row's cells joined by tabs; the headers and every row,
  // one a line.
  QString RowText(int row) const;
  QString TableText() const;

  // Copying puts text on the clipboard and nothing else: the rows, the
  // selection and the scroll stay as they are.
  void CopySelectedRow();
  void CopyRow(int row);
  void CopyValue(const QModelIndex& index);
  void CopyTable();

  // The meaning of a row, or null for a row without one and a table without meanings.
  const Meaning* RowMeaning(int row) const;

  // The context menu for a point of the viewport: "Копировать строку" (the row
  // there), "Копировать значение" (the cell there) and "Копировать таблицу".
  // Over rows that have meanings it also offers "Копировать расшифровку", for
  // the row there when it has one, and then shows that meaning above the rest.
  std::unique_ptr<QMenu> ContextMenu(const QPoint& viewport_pos);

  // Whether the text of a cell is wider than its column leaves room for.
  bool IsCut(const QModelIndex& index) const;

  // What the tooltip over a cell says, or nothing for no tooltip: the whole
  // text of a cut cell and, over the name or the value, the row's meaning.
  QString ToolTipText(const QModelIndex& index) const;

  void setModel(QAbstractItemModel* model) override;

 protected:
  // Entries of a derived list's own, put at the top of the context menu
  // (under the meaning) about the cell at index, which may be invalid.
  virtual void AddEntries(QMenu& menu, const QPersistentModelIndex& index) {
    (void)menu;
    (void)index;
  }
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // The model's rows as a report list reads them, or null.
  const ReportRows* Rows() const;
  // New rows: the first of them at the top, the first column at the left.
  void ShowFromTop();
  // The context menu the keyboard asks for, about the current cell; global is
  // where it stands when there is none.
  void ShowKeyboardMenu(QPoint global);
  void FitRows();

  int rows_in_sight_ = 0;
};

// Makes a table view a report list over model, as the forms' tables are: no
// grid and no row headers, one selected row at a time, column headers shown
// with the given widths, rows in the order they were added, the first column
// editable in place, Tab leaving the list. Every row has the height that font
// needs, so a long list costs no layout and no memory per row.
void SetUpListView(QTableView& view, QAbstractItemModel* model, const std::array<int, 4>& widths,
                   const QFont& font);

}  // namespace tarvil::ui
