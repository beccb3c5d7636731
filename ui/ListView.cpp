#include "ListView.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTextDocument>
#include <QToolTip>
#include <algorithm>
#include <string>
#include <vector>

#include "RowsModel.h"
#include "copy_text.h"

namespace tarvil::ui {

namespace {

void ToClipboard(const QString& text) {
  QGuiApplication::clipboard()->setText(text);
}

}  // namespace

ListView::ListView(QWidget* parent) : QTableView(parent) {}

void ListView::setModel(QAbstractItemModel* model) {
  QTableView::setModel(model);
  if (model != nullptr) {
    // Connected after the view's own reset handling, which drops the selection.
    connect(model, &QAbstractItemModel::modelReset, this, &ListView::ShowFromTop);
  }
}

void ListView::ShowFromTop() {
  scrollToTop();
  horizontalScrollBar()->setValue(0);
}

void ListView::SetRowsInSight(int rows) {
  rows_in_sight_ = std::max(rows, 0);
  FitRows();
}

void ListView::FitRows() {
  const int text = fontMetrics().height();
  const int natural = text + 4;
  int height = natural;
  if (rows_in_sight_ > 0) {
    // The room QTableView leaves for the rows: inside the frame, under the
    // column headers, above the horizontal scroll bar when the columns are
    // wider than the view.
    const QHeaderView* columns = horizontalHeader();
    int body = this->height() - 2 * frameWidth();
    if (!columns->isHidden()) {
      body -= std::max(columns->minimumHeight(), columns->sizeHint().height());
    }
    if (columns->length() > width() - 2 * frameWidth() &&
        horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff) {
      body -= horizontalScrollBar()->sizeHint().height();
    }
    height = std::clamp(body / rows_in_sight_, text, natural);
  }
  verticalHeader()->setDefaultSectionSize(height);
}

void ListView::resizeEvent(QResizeEvent* event) {
  QTableView::resizeEvent(event);
  FitRows();
}

void ListView::showEvent(QShowEvent* event) {
  FitRows();
  QTableView::showEvent(event);
}

void ListView::changeEvent(QEvent* event) {
  QTableView::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) FitRows();
}

// --- Copying ---

QString ListView::RowText(int row) const {
  const auto* rows = dynamic_cast<const RowsModel*>(model());
  if (rows == nullptr || row < 0 || static_cast<size_t>(row) >= rows->table().size()) return {};
  return QString::fromStdString(tarvil::RowText(rows->table(), static_cast<size_t>(row)));
}

QString ListView::TableText() const {
  const auto* rows = dynamic_cast<const RowsModel*>(model());
  if (rows == nullptr) return {};
  std::vector<std::string> headers;
  for (int column = 0; column < rows->columnCount(); ++column) {
    headers.push_back(rows->headerData(column, Qt::Horizontal).toString().toStdString());
  }
  return QString::fromStdString(tarvil::TableText(rows->table(), headers));
}

void ListView::CopySelectedRow() {
  if (selectionModel() == nullptr) return;
  const QModelIndexList selected = selectionModel()->selectedRows();
  if (!selected.isEmpty()) CopyRow(selected.front().row());
}

void ListView::CopyRow(int row) {
  if (model() != nullptr && row >= 0 && row < model()->rowCount()) ToClipboard(RowText(row));
}

void ListView::CopyValue(const QModelIndex& index) {
  if (index.isValid()) ToClipboard(index.data(Qt::DisplayRole).toString());
}

void ListView::CopyTable() {
  if (model() != nullptr) ToClipboard(TableText());
}

std::unique_ptr<QMenu> ListView::ContextMenu(const QPoint& viewport_pos) {
  auto menu = std::make_unique<QMenu>(this);
  const QPersistentModelIndex index(indexAt(viewport_pos));
  QAction* row = menu->addAction(QStringLiteral("Копировать строку"));
  row->setEnabled(index.isValid());
  connect(row, &QAction::triggered, this, [this, index] { CopyRow(index.row()); });
  QAction* value = menu->addAction(QStringLiteral("Копировать значение"));
  value->setEnabled(index.isValid());
  connect(value, &QAction::triggered, this, [this, index] { CopyValue(index); });
  QAction* table = menu->addAction(QStringLiteral("Копировать таблицу"));
  table->setEnabled(model() != nullptr && model()->rowCount() > 0);
  connect(table, &QAction::triggered, this, &ListView::CopyTable);
  return menu;
}

void ListView::keyPressEvent(QKeyEvent* event) {
  // The whole row is what looks selected, so the whole row is what Ctrl+C takes.
  if (event->matches(QKeySequence::Copy)) {
    CopySelectedRow();
    event->accept();
    return;
  }
  QTableView::keyPressEvent(event);
}

void ListView::mousePressEvent(QMouseEvent* event) {
  // The right button only opens the context menu, which selects the row it
  // is about; the press starts neither an edit nor a drag.
  if (event->button() == Qt::RightButton) {
    event->accept();
    return;
  }
  QTableView::mousePressEvent(event);
}

void ListView::contextMenuEvent(QContextMenuEvent* event) {
  // From the mouse the position lies in the viewport. From the keyboard the
  // menu is about the current cell and stands on it; without one it offers
  // the table alone.
  QPoint pos = event->pos();
  QPoint global = event->globalPos();
  if (event->reason() != QContextMenuEvent::Mouse) {
    pos = currentIndex().isValid() ? visualRect(currentIndex()).center() : QPoint(-1, -1);
    if (currentIndex().isValid()) global = viewport()->mapToGlobal(pos);
  } else if (const QModelIndex index = indexAt(pos); index.isValid() && selectionModel()) {
    // The row the menu copies is the one that shows selected while it is open.
    selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  ContextMenu(pos)->exec(global);
  event->accept();
}

bool ListView::IsCut(const QModelIndex& index) const {
  if (!index.isValid()) return false;
  const QString text = index.data(Qt::DisplayRole).toString();
  if (text.isEmpty()) return false;
  // The item view style draws the text inside these margins of the cell.
  const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
  const int room = columnWidth(index.column()) - 2 * margin;
  return fontMetrics().horizontalAdvance(text) > room;
}

bool ListView::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    const auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = indexAt(help->pos());
    if (IsCut(index)) {
      QString text = index.data(Qt::DisplayRole).toString();
      // A name from the file that looks like markup is shown as the characters it is.
      if (Qt::mightBeRichText(text)) {
        text = QStringLiteral("<p style='white-space:pre'>%1</p>").arg(text.toHtmlEscaped());
      }
      QToolTip::showText(help->globalPos(), text, viewport(), visualRect(index));
    } else {
      QToolTip::hideText();
      event->ignore();
    }
    return true;
  }
  return QTableView::viewportEvent(event);
}

void SetUpListView(QTableView& view, RowsModel* model, const std::array<int, 4>& widths,
                   const QFont& font) {
  view.setFont(font);
  view.setShowGrid(false);
  view.setWordWrap(false);
  view.setCornerButtonEnabled(false);
  view.setTabKeyNavigation(false);
  view.setSelectionMode(QAbstractItemView::SingleSelection);
  view.setSelectionBehavior(QAbstractItemView::SelectRows);
  view.setSortingEnabled(false);
  view.setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
  view.setModel(model);

  QHeaderView* rows = view.verticalHeader();
  rows->hide();
  rows->setSectionResizeMode(QHeaderView::Fixed);
  rows->setMinimumSectionSize(1);
  rows->setDefaultSectionSize(QFontMetrics(font).height() + 4);

  QHeaderView* columns = view.horizontalHeader();
  columns->setStretchLastSection(false);
  columns->setSectionsMovable(false);
  columns->setHighlightSections(false);
  columns->setSortIndicatorShown(false);
  columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  for (int column = 0; column < 4; ++column) columns->resizeSection(column, widths[column]);
}

}  // namespace tarvil::ui
