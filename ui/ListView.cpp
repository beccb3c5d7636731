#include "ListView.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTextDocument>
#include <QToolTip>
#include <QWidgetAction>
#include <algorithm>
#include <string>
#include <vector>

#include "ReportRows.h"
#include "RowsModel.h"
#include "form/copy_text.h"
#include "form/meanings.h"

namespace tarvil::ui {

namespace {

void ToClipboard(const QString& text) {
  QGuiApplication::clipboard()->setText(text);
}

// The columns whose tooltip tells the row's meaning: "Имя" and "Значение".
bool TellsMeaning(int column) {
  return column == 2 || column == 3;
}

// A cell's text in a rich-text tooltip: shown as the characters it is, on one
// line as the cell shows it.
QString Verbatim(const QString& text) {
  return QStringLiteral("<p style='white-space:pre'>%1</p>").arg(text.toHtmlEscaped());
}

// A meaning in a rich-text tooltip, broken at spaces into lines of a width
// that reads well. Left to itself the tooltip would wrap a short meaning into
// a narrow block, and a long one into a tall one.
QString MeaningParagraph(const QString& line) {
  const QFontMetrics metrics(QToolTip::font());
  const int width = metrics.averageCharWidth() * 60;
  QStringList lines;
  QString current;
  for (const QString& word : line.split(QLatin1Char(' '))) {
    const QString longer = current.isEmpty() ? word : current + QLatin1Char(' ') + word;
    if (!current.isEmpty() && metrics.horizontalAdvance(longer) > width) {
      lines << current.toHtmlEscaped();
      current = word;
    } else {
      current = longer;
    }
  }
  lines << current.toHtmlEscaped();
  return QStringLiteral("<p style='white-space:pre'>%1</p>")
      .arg(lines.join(QStringLiteral("<br>")));
}

// The first entry of a context menu with a meaning: the meaning as the
// tooltip words it, wrapped to a width that reads well, in the menu's own text
// colour. Its action is disabled, so neither the pointer nor the keys pick it.
QWidgetAction* MeaningEntry(QMenu& menu, const QString& line) {
  auto* label = new QLabel(line, &menu);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  // The entries' font, which the platform theme may set apart from a label's.
  label->setFont(menu.font());
  const QFontMetrics metrics(label->font());
  // The entries leave room for an icon before their text; the label's text
  // starts about where theirs does.
  const QStyle* style = menu.style();
  const int left = style->pixelMetric(QStyle::PM_MenuHMargin, nullptr, &menu) +
                   style->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &menu) +
                   metrics.averageCharWidth();
  const int right = metrics.averageCharWidth() * 2;
  label->setContentsMargins(left, metrics.descent() + 1, right, metrics.descent() + 1);
  const int width = std::min(metrics.horizontalAdvance(line) + 1, metrics.averageCharWidth() * 50);
  label->setFixedWidth(left + width + right);
  label->setFixedHeight(label->heightForWidth(label->width()));
  QPalette palette = label->palette();
  palette.setColor(QPalette::Disabled, QPalette::WindowText,
                   palette.color(QPalette::Active, QPalette::WindowText));
  label->setPalette(palette);
  auto* entry = new QWidgetAction(&menu);
  entry->setDefaultWidget(label);
  entry->setText(line);
  entry->setEnabled(false);
  return entry;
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

const ReportRows* ListView::Rows() const {
  return dynamic_cast<const ReportRows*>(model());
}

QString ListView::RowText(int row) const {
  const ReportRows* rows = Rows();
  return rows == nullptr ? QString() : rows->RowText(row);
}

QString ListView::TableText() const {
  const ReportRows* rows = Rows();
  return rows == nullptr ? QString() : rows->TableText();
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

const Meaning* ListView::RowMeaning(int row) const {
  const ReportRows* rows = Rows();
  return rows == nullptr ? nullptr : rows->RowMeaning(row);
}

std::unique_ptr<QMenu> ListView::ContextMenu(const QPoint& viewport_pos) {
  auto menu = std::make_unique<QMenu>(this);
  const QPersistentModelIndex index(indexAt(viewport_pos));
  // The meaning is taken now: the menu shows and copies the one of the rows it
  // was opened over.
  const Meaning* meaning = index.isValid() ? RowMeaning(index.row()) : nullptr;
  const QString line =
      meaning != nullptr ? QString::fromStdString(MeaningLine(*meaning)) : QString();
  if (meaning != nullptr) {
    menu->addAction(MeaningEntry(*menu, line));
    menu->addSeparator();
  }
  AddEntries(*menu, index);
  QAction* row = menu->addAction(tr("Копировать строку"));
  row->setEnabled(index.isValid());
  connect(row, &QAction::triggered, this, [this, index] { CopyRow(index.row()); });
  QAction* value = menu->addAction(tr("Копировать значение"));
  value->setEnabled(index.isValid());
  connect(value, &QAction::triggered, this, [this, index] { CopyValue(index); });
  QAction* table = menu->addAction(tr("Копировать таблицу"));
  table->setEnabled(model() != nullptr && model()->rowCount() > 0);
  connect(table, &QAction::triggered, this, &ListView::CopyTable);
  const ReportRows* rows = Rows();
  if (rows != nullptr && rows->HasMeanings()) {
    menu->addSeparator();
    QAction* copy = menu->addAction(tr("Копировать расшифровку"));
    copy->setEnabled(meaning != nullptr);
    connect(copy, &QAction::triggered, this, [line] { ToClipboard(line); });
  }
  return menu;
}

void ListView::keyPressEvent(QKeyEvent* event) {
  // The whole row is what looks selected, so the whole row is what Ctrl+C takes.
  if (event->matches(QKeySequence::Copy)) {
    CopySelectedRow();
    event->accept();
    return;
  }
  // The menu key and Shift+F10 open the context menu. The X11 platform turns
  // the menu key into a context menu event of its own before the key reaches
  // the view, and the open menu then takes the key; Shift+F10 and the key from
  // other platforms and from tests arrive here.
  if (event->key() == Qt::Key_Menu ||
      (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) {
    ShowKeyboardMenu(viewport()->mapToGlobal(QPoint(0, 0)));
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
  event->accept();
  if (event->reason() != QContextMenuEvent::Mouse) {
    ShowKeyboardMenu(event->globalPos());
    return;
  }
  // From the mouse the position lies in the viewport.
  const QPoint pos = event->pos();
  if (const QModelIndex index = indexAt(pos); index.isValid() && selectionModel()) {
    // The row the menu copies is the one that shows selected while it is open.
    selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  ContextMenu(pos)->exec(event->globalPos());
}

void ListView::ShowKeyboardMenu(QPoint global) {
  // The menu is about the current cell and stands on it, brought into sight;
  // without one it offers the table alone.
  QPoint pos(-1, -1);
  if (const QModelIndex current = currentIndex(); current.isValid()) {
    scrollTo(current);
    pos = visualRect(current).center();
    global = viewport()->mapToGlobal(pos);
  }
  ContextMenu(pos)->exec(global);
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

QString ListView::ToolTipText(const QModelIndex& index) const {
  if (!index.isValid()) return {};
  const QString whole = IsCut(index) ? index.data(Qt::DisplayRole).toString() : QString();
  const Meaning* meaning = TellsMeaning(index.column()) ? RowMeaning(index.row()) : nullptr;
  const ReportRows* rows = Rows();
  const QString warnings =
      rows != nullptr && TellsMeaning(index.column()) ? rows->RowWarnings(index.row()) : QString();
  if (meaning == nullptr && warnings.isEmpty()) {
    // A name from the file that looks like markup is shown as the characters it is.
    return Qt::mightBeRichText(whole) ? Verbatim(whole) : whole;
  }
  // The cell's own text comes first, as it would alone, then the warnings.
  QString tip = whole.isEmpty() ? QString() : Verbatim(whole);
  if (!warnings.isEmpty()) {
    for (const QString& line : warnings.split(QLatin1Char('\n'))) tip += MeaningParagraph(line);
  }
  if (meaning != nullptr) tip += MeaningParagraph(QString::fromStdString(MeaningLine(*meaning)));
  return tip;
}

bool ListView::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    const auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = indexAt(help->pos());
    if (const QString text = ToolTipText(index); !text.isEmpty()) {
      QToolTip::showText(help->globalPos(), text, viewport(), visualRect(index));
    } else {
      QToolTip::hideText();
      event->ignore();
    }
    return true;
  }
  return QTableView::viewportEvent(event);
}

void SetUpListView(QTableView& view, QAbstractItemModel* model, const std::array<int, 4>& widths,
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
