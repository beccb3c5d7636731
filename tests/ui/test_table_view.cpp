// The two tables as a user meets them: new rows shown from the top, the DOS
// header and a dump page in sight without scrolling, copying rows, values and
// whole tables, and tooltips on cells cut by their column.
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <functional>

#include "Fixture.h"
#include "ListView.h"
#include "file/stream.h"
#include "table_rows.h"

using tarvil::ui::ListView;
using tarvil::ui::testing::Forms;
using tarvil::ui::testing::RowCells;
using tarvil::ui::testing::RowCount;
using tarvil::ui::testing::SampleFiles;
using tarvil::ui::testing::ShowsRows;
using tarvil::ui::testing::WriteTemp;

namespace {

ListView* AsList(QTableView* view) {
  return dynamic_cast<ListView*>(view);
}

// Clicks the view buttons named by letters: D, P, S, I for the header views,
// H for "Показать Dump".
void ClickAll(Forms& forms, const QString& clicks) {
  tarvil::ui::MainWindow& f = forms.form;
  for (const QChar click : clicks) {
    QPushButton* button = click == 'D'   ? f.button(tarvil::Button::kDosHeader)
                          : click == 'P' ? f.button(tarvil::Button::kPeHeader)
                          : click == 'S' ? f.button(tarvil::Button::kSectionHeader)
                          : click == 'I' ? f.button(tarvil::Button::kImports)
                                         : f.button(tarvil::Button::kDump);
    forms.Click(button);
  }
  QCoreApplication::processEvents();
}

// What the user sees of a table's position.
struct Place {
  int top;
  int left;
  QList<int> selected;
  bool operator==(const Place&) const = default;
};

Place PlaceOf(QTableView* view) {
  QList<int> rows;
  for (const QModelIndex& index : view->selectionModel()->selectedRows()) rows << index.row();
  return {view->verticalScrollBar()->value(), view->horizontalScrollBar()->value(), rows};
}

QString Describe(const Place& place) {
  QStringList rows;
  for (int row : place.selected) rows << QString::number(row);
  return QStringLiteral("top %1, left %2, selected [%3]")
      .arg(place.top)
      .arg(place.left)
      .arg(rows.join(','));
}

// Scrolls a table down and to the right (a widened column gives it room to)
// and selects a row, as a user reading it would.
void ScrollAndSelect(QTableView* view) {
  view->horizontalHeader()->resizeSection(2, 900);
  QCoreApplication::processEvents();
  view->scrollToBottom();
  view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->maximum());
  const int last_visible = view->rowAt(view->viewport()->height() - 2);
  view->selectRow(last_visible >= 0 ? last_visible : RowCount(view) - 1);
}

QString Joined(const QStringList& cells) {
  return cells.join(QLatin1Char('\t'));
}

// The point in the middle of a cell, in the viewport.
QPoint CellCentre(QTableView* view, int row, int column) {
  return view->visualRect(view->model()->index(row, column)).center();
}

// The first row whose cell in column starts with text.
int FindRow(QTableView* view, int column, const QString& text) {
  for (int row = 0; row < RowCount(view); ++row) {
    if (RowCells(view, row)[column].startsWith(text)) return row;
  }
  return -1;
}

}  // namespace

class TestTableView : public QObject {
  Q_OBJECT

 private:
  SampleFiles files_;
  QString imports_;

 private slots:
  void initTestCase() {
    QVERIFY(files_.Write("plain.exe"));
    imports_ = WriteTemp(files_.dir, "imports.dll", tarvil::ui::testing::ManyImportsPe(300));
  }

  void newRowsShowFromTheTop_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("before");  // clicks that fill the table
    QTest::addColumn<bool>("dump");       // the table scrolled: the dump table, else the data table
    QTest::addColumn<QString>("address");  // typed into the dump address box before the last click
    QTest::addColumn<QString>("click");
    QTest::addColumn<bool>("from_top");  // false: the rows stay, and so does the place
    QTest::newRow("PE Header again") << "imports"
                                     << "DP" << false << "0"
                                     << "P" << true;
    QTest::newRow("DOS Header after the import listing") << "imports"
                                                         << "DPI" << false << "0"
                                                         << "D" << true;
    QTest::newRow("import listing again") << "imports"
                                          << "DPI" << false << "0"
                                          << "I" << true;
    QTest::newRow("PE Header after the import listing") << "imports"
                                                        << "DPI" << false << "0"
                                                        << "P" << true;
    QTest::newRow("Section Header after PE Header") << "imports"
                                                    << "DP" << false << "0"
                                                    << "S" << true;
    QTest::newRow("dump page again") << "sample"
                                     << "H" << true << "0"
                                     << "H" << true;
    QTest::newRow("dump cleared by an address that does not convert") << "sample"
                                                                      << "H" << true << "xyz"
                                                                      << "H" << true;
    QTest::newRow("import table not found: rows left as they were") << "plain"
                                                                    << "DP" << false << "0"
                                                                    << "I" << false;
  }

  void newRowsShowFromTheTop() {
    QFETCH(QString, file);
    QFETCH(QString, before);
    QFETCH(bool, dump);
    QFETCH(QString, address);
    QFETCH(QString, click);
    QFETCH(bool, from_top);
    Forms forms;
    QVERIFY(forms.Show());
    tarvil::ui::MainWindow& f = forms.form;
    forms.Open(file == "imports" ? imports_ : file == "plain" ? files_.plain : files_.sample);
    ClickAll(forms, before);
    QTableView* view = dump ? f.hex_table : f.data_table;
    ScrollAndSelect(view);
    const Place scrolled = PlaceOf(view);
    // The table has really moved away from its start.
    QVERIFY2(scrolled.left > 0 && !scrolled.selected.isEmpty(), qPrintable(Describe(scrolled)));
    if (!dump) QVERIFY2(scrolled.top > 0, qPrintable(Describe(scrolled)));
    const QStringList first_row = RowCells(view, 0);

    f.address_box->setText(address);
    ClickAll(forms, click);

    const Place now = PlaceOf(view);
    if (from_top) {
      QVERIFY2(now == (Place{0, 0, {}}), qPrintable(Describe(now)));
      if (RowCount(view) > 0) QCOMPARE(view->rowAt(0), 0);
    } else {
      QVERIFY2(now == scrolled, qPrintable(Describe(now) + " / " + Describe(scrolled)));
      QCOMPARE(RowCells(view, 0), first_row);
      QCOMPARE(forms.dialogs.messages.size(), 1);
    }
  }

  void rowsFitWithoutScrolling_data() {
    QTest::addColumn<QString>("clicks");
    QTest::addColumn<bool>("dump");
    QTest::addColumn<int>("rows");
    QTest::newRow("DOS Header") << "D" << false << 17;
    QTest::newRow("dump page") << "H" << true << 16;
  }

  void rowsFitWithoutScrolling() {
    QFETCH(QString, clicks);
    QFETCH(bool, dump);
    QFETCH(int, rows);
    // The suite runs this again at scale 1.25 and 2 through QT_SCALE_FACTOR.
    const QByteArray scale = qgetenv("QT_SCALE_FACTOR");
    if (!scale.isEmpty()) QCOMPARE(qApp->devicePixelRatio(), scale.toDouble());
    Forms forms;
    QVERIFY(forms.Show());
    tarvil::ui::MainWindow& f = forms.form;
    forms.Open(files_.sample);
    ClickAll(forms, clicks);
    QTableView* view = dump ? f.hex_table : f.data_table;
    QVERIFY(view->isVisible());
    QCOMPARE(RowCount(view), rows);
    // The table keeps its place in the form.
    QCOMPARE(view->geometry(), QRect(8, 32, 585, 281));
    QCOMPARE(view->verticalScrollBar()->maximum(), 0);
    QCOMPARE(view->horizontalScrollBar()->maximum(), 0);
    QVERIFY(!view->horizontalHeader()->isHidden());
    QVERIFY(view->horizontalHeader()->height() >= view->fontMetrics().height());
    const int last = rows - 1;
    const int bottom = view->rowViewportPosition(last) + view->rowHeight(last);
    QVERIFY2(bottom <= view->viewport()->height(),
             qPrintable(QStringLiteral("last row ends at %1 of %2")
                            .arg(bottom)
                            .arg(view->viewport()->height())));
    // Each row is still as high as its text.
    for (int row = 0; row < rows; ++row) {
      QVERIFY(view->rowHeight(row) >= view->fontMetrics().height());
    }
    QCOMPARE(view->rowAt(0), 0);
    QCOMPARE(view->rowAt(bottom - 1), last);
  }

  void copying_data() {
    QTest::addColumn<QString>("clicks");
    QTest::addColumn<bool>("dump");
    QTest::addColumn<QString>("how");     // ctrl+c, row, value, table, right-click, menu-key
    QTest::addColumn<int>("selected");    // the selected row, -1 for none
    QTest::addColumn<int>("row");         // the row under the pointer
    QTest::addColumn<int>("column");      // the column under the pointer
    QTest::addColumn<QString>("copied");  // "=" for the cells of the row joined by tabs
    QTest::newRow("Ctrl+C: the selected field row")
        << "D" << false << "ctrl+c" << 16 << 0 << 0 << "3Ch\t3Ch\tPEHeaderAddr\t80";
    QTest::newRow("Ctrl+C: a separator row")
        << "DP" << false << "ctrl+c" << 0 << 0 << 0 << "---\t---\t--Main--\t---";
    QTest::newRow("Ctrl+C: a caption-only row")
        << "DPI" << false << "ctrl+c" << 4 << 0 << 0 << "--func--";
    QTest::newRow("Ctrl+C: a dump row") << "H" << true << "ctrl+c" << 0 << 0 << 0 << "=";
    QTest::newRow("Ctrl+C with nothing selected")
        << "D" << false << "ctrl+c" << -1 << 0 << 0 << "untouched";
    QTest::newRow("menu: the row under the pointer, not the selected one")
        << "D" << false << "row" << 2 << 7 << 3 << "0Eh\t0Eh\tInitSS\t0";
    QTest::newRow("menu: the value under the pointer")
        << "D" << false << "value" << 2 << 7 << 2 << "InitSS";
    QTest::newRow("menu: a dump value") << "H" << true << "value" << -1 << 0 << 2
                                        << "4D 5A 90 00 03 00 00 00 04 00 00 00 FF FF 00 00 ";
    QTest::newRow("menu: the table") << "D" << false << "table" << 5 << 1 << 1 << "table";
    QTest::newRow("menu: the dump table") << "H" << true << "table" << -1 << 3 << 0 << "table";
    QTest::newRow("right click: the menu on screen")
        << "D" << false << "right-click" << 2 << 7 << 3 << "0Eh\t0Eh\tInitSS\t0";
    QTest::newRow("menu key: the menu for the selected row")
        << "D" << false << "menu-key" << 2 << 7 << 3 << "04h\t04h\tPageCount\t3";
  }

  void copying() {
    QFETCH(QString, clicks);
    QFETCH(bool, dump);
    QFETCH(QString, how);
    QFETCH(int, selected);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QString, copied);
    Forms forms;
    QVERIFY(forms.Show());
    tarvil::ui::MainWindow& f = forms.form;
    forms.Open(files_.sample);
    ClickAll(forms, clicks);
    ListView* view = AsList(dump ? f.hex_table : f.data_table);
    QVERIFY(view != nullptr);
    if (selected >= 0) view->selectRow(selected);
    view->setFocus();
    const tarvil::Table& table = dump ? f.model().HexTable() : f.model().DataTable();
    const tarvil::testing::Rows rows = tarvil::testing::ToRows(table);
    const Place place = PlaceOf(view);
    const std::optional<int64_t> position = f.model().FilePosition();
    QGuiApplication::clipboard()->setText(QStringLiteral("untouched"));

    const QPoint pointer = CellCentre(view, row, column);
    if (how == "ctrl+c") {
      QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    } else if (how == "right-click" || how == "menu-key") {
      // The menu runs its own event loop: its first entry is picked from
      // there, as soon as it is on screen.
      QString entry;
      QTimer poll;
      int tries = 0;
      connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu != nullptr) {
          // The first entry that can be picked: above it may stand the row's meaning.
          for (QAction* action : menu->actions()) {
            if (!action->isEnabled() || action->isSeparator()) continue;
            entry = action->text();
            action->trigger();
            break;
          }
          menu->close();
        }
        if (menu != nullptr || ++tries > 300) poll.stop();
      });
      poll.start(10);
      if (how == "right-click") {
        QTest::mouseClick(f.windowHandle(), Qt::RightButton, Qt::NoModifier,
                          view->viewport()->mapTo(&f, pointer));
      } else {
        QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(5, 5),
                              view->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(view, &key);
      }
      QTRY_VERIFY(!poll.isActive());
      QCOMPARE(entry, QStringLiteral("Копировать строку"));
    } else {
      std::unique_ptr<QMenu> menu = view->ContextMenu(pointer);
      QStringList entries;
      for (QAction* action : menu->actions()) {
        if (!action->isSeparator()) entries << action->text();
      }
      // The data table's rows have meanings: the menu copies them too.
      QStringList want{"Копировать строку", "Копировать значение", "Копировать таблицу"};
      if (!dump) want << "Копировать расшифровку";
      QCOMPARE(entries, want);
      const int index = how == "row" ? 0 : how == "value" ? 1 : 2;
      QAction* action = menu->actions()[entries.indexOf(want[index])];
      QVERIFY(action->isEnabled());
      action->trigger();
    }

    const QString text = QGuiApplication::clipboard()->text();
    if (copied == "=") {
      QCOMPARE(text, Joined(RowCells(view, selected)));
      QVERIFY(text.startsWith(QStringLiteral("0\t0\t4D 5A 90 00 03 00 ")));
    } else if (copied == "table") {
      const QStringList lines = text.split(QLatin1Char('\n'));
      QCOMPARE(lines.size(), RowCount(view) + 2);  // the headers, the rows, and "" after the last
      QCOMPARE(lines.front(), Joined(tarvil::ui::testing::Headers(view)));
      for (int r = 0; r < RowCount(view); ++r) QCOMPARE(lines[r + 1], Joined(RowCells(view, r)));
      QCOMPARE(lines.back(), QString());
    } else {
      QCOMPARE(text, copied);
    }
    // Copying changes nothing else.
    QVERIFY(tarvil::testing::ToRows(table) == rows);
    QVERIFY(ShowsRows(view, table));
    // A right-click selects the row under the pointer; the rest stays.
    Place expected_place = place;
    if (how == "right-click") expected_place.selected = {row};
    QVERIFY2(PlaceOf(view) == expected_place, qPrintable(Describe(PlaceOf(view))));
    QCOMPARE(f.model().FilePosition(), position);
    QVERIFY(forms.dialogs.errors.isEmpty());
  }

  void menuOffOfTheRows() {
    Forms forms;
    QVERIFY(forms.Show());
    forms.Open(files_.sample);
    ClickAll(forms, "D");
    ListView* view = AsList(forms.form.data_table);
    // Below the last row: no row and no value to copy, but the table.
    const std::unique_ptr<QMenu> menu =
        view->ContextMenu(QPoint(5, view->viewport()->height() - 2));
    QVERIFY(!menu->actions()[0]->isEnabled());
    QVERIFY(!menu->actions()[1]->isEnabled());
    QVERIFY(menu->actions()[2]->isEnabled());
  }

  void menuOfAnEmptyTable() {
    Forms forms;
    QVERIFY(forms.Show());
    const std::unique_ptr<QMenu> menu = AsList(forms.form.data_table)->ContextMenu(QPoint(5, 5));
    QStringList entries;
    for (QAction* action : menu->actions()) {
      if (action->isSeparator()) continue;
      entries << action->text();
      QVERIFY(!action->isEnabled());
    }
    QCOMPARE(entries, (QStringList{"Копировать строку", "Копировать значение", "Копировать таблицу",
                                   "Копировать расшифровку"}));
  }

  void tooltipsOnCutCells_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("clicks");
    QTest::addColumn<bool>("dump");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("cell");  // the text of the cell pointed at
    QTest::addColumn<bool>("tooltip");  // whether its whole text shows in a tooltip
    QTest::newRow("library name in Значение")
        << "imports"
        << "DPI" << false << 3 << "api-ms-win-crt-runtime-l1-1-0.dll (" << true;
    QTest::newRow("long function name in Имя")
        << "imports"
        << "DPI" << false << 2 << "  Function299WithAQuiteLongName()" << false;
    // A row without a meaning: the meanings' tooltips are tested with them.
    QTest::newRow("short field name") << "sample"
                                      << "D" << false << 2 << "InitSS" << false;
    QTest::newRow("eight-digit dump offset") << "large"
                                             << "H" << true << 0 << "10000000" << true;
    QTest::newRow("full dump row of hex digits")
        << "large"
        << "H" << true << 2 << "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 " << false;
  }

  void tooltipsOnCutCells() {
    QFETCH(QString, file);
    QFETCH(QString, clicks);
    QFETCH(bool, dump);
    QFETCH(int, column);
    QFETCH(QString, cell);
    QFETCH(bool, tooltip);
    QString path = file == "imports" ? imports_ : files_.sample;
    if (file == "large") {
      // A sparse file past 256 MB, for dump offsets of eight digits.
      path = files_.dir.filePath(QStringLiteral("large.bin"));
      QFile large(path);
      QVERIFY(large.open(QIODevice::WriteOnly) && large.resize(0x10000100));
    }
    Forms forms;
    QVERIFY(forms.Show());
    tarvil::ui::MainWindow& f = forms.form;
    forms.Open(path);
    if (file == "large") f.address_box->setText(QStringLiteral("10000000"));
    ClickAll(forms, clicks);
    QTableView* view = dump ? f.hex_table : f.data_table;
    const int row = FindRow(view, column, cell);
    QVERIFY2(row >= 0, qPrintable(cell));
    view->scrollTo(view->model()->index(row, column));
    const QPoint pointer = CellCentre(view, row, column);
    QHelpEvent help(QEvent::ToolTip, pointer, view->viewport()->mapToGlobal(pointer));
    QToolTip::hideText();
    QApplication::sendEvent(view->viewport(), &help);
    if (tooltip) {
      QVERIFY(QToolTip::isVisible());
      QCOMPARE(QToolTip::text(), RowCells(view, row)[column]);
    } else {
      QVERIFY(!QToolTip::isVisible());
    }
    QToolTip::hideText();
  }
};

QTEST_MAIN(TestTableView)
#include "test_table_view.moc"
