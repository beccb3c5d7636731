// The meanings of the data table's rows as the window shows them: in the
// tooltip over a row's name or value, and in the row's context menu, opened by
// the menu key, Shift+F10 or the right button, with "Копировать расшифровку".
// The meanings follow every click that replaces the rows.
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QToolTip>
#include <QWidgetAction>

#include "Fixture.h"
#include "ListView.h"
#include "form/meanings.h"

using tarvil::Button;
using tarvil::ui::ListView;
using tarvil::ui::testing::Forms;
using tarvil::ui::testing::RowCells;
using tarvil::ui::testing::RowCount;
using tarvil::ui::testing::SampleFiles;
using tarvil::ui::testing::WriteTemp;

namespace {

const QString kCopyMeaning = QStringLiteral("Копировать расшифровку");

// Clicks the view buttons named by letters: D, P, S, I for the header views,
// H for "Показать Dump".
void ClickAll(Forms& forms, const QString& clicks) {
  for (const QChar click : clicks) {
    const Button b = click == 'D'   ? Button::kDosHeader
                     : click == 'P' ? Button::kPeHeader
                     : click == 'S' ? Button::kSectionHeader
                     : click == 'I' ? Button::kImports
                                    : Button::kDump;
    forms.Click(forms.form.button(b));
  }
  QCoreApplication::processEvents();
}

// The row whose "Имя" is name, -1 for none.
int FindRow(const QTableView* view, const QString& name) {
  for (int row = 0; row < RowCount(view); ++row) {
    if (RowCells(view, row)[2] == name) return row;
  }
  return -1;
}

// The meaning of a data row as the core words it, "" for none.
QString Line(Forms& forms, int row) {
  const tarvil::Meaning* meaning = forms.form.model().DataMeanings().Find(static_cast<size_t>(row));
  return meaning == nullptr ? QString() : QString::fromStdString(tarvil::MeaningLine(*meaning));
}

// Takes a tooltip off the screen at once: QToolTip::hideText() lets it fade
// out later, and until then it would pass for the tooltip of the next cell.
void HideTip() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->inherits("QTipLabel")) widget->hide();
  }
}

// What a tooltip over the middle of a cell says, "" when none shows.
QString TipOver(QTableView* view, int row, int column) {
  const QModelIndex index = view->model()->index(row, column);
  view->scrollTo(index);
  const QPoint pointer = view->visualRect(index).center();
  HideTip();
  QHelpEvent help(QEvent::ToolTip, pointer, view->viewport()->mapToGlobal(pointer));
  QApplication::sendEvent(view->viewport(), &help);
  const QString text = QToolTip::isVisible() ? QToolTip::text() : QString();
  HideTip();
  return text;
}

// A tooltip's text with the line breaks that wrap a meaning taken out again.
QString Unwrapped(const QString& tip) {
  return QString(tip).replace(QStringLiteral("<br>"), QStringLiteral(" "));
}

// What a context menu on screen offered, and what came of picking
// "Копировать расшифровку" in it when that was enabled.
struct MenuSeen {
  QStringList entries;  // the entries' texts, "-" for a separator
  bool copy_enabled = false;
  bool meaning_entry_fits = false;  // the meaning's label shows all of its text
  QString clipboard;
};

// Opens a context menu with open() and reads it once it is on screen.
MenuSeen ReadMenu(const std::function<void()>& open) {
  MenuSeen seen;
  QGuiApplication::clipboard()->setText(QStringLiteral("untouched"));
  QTimer poll;
  int tries = 0;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu != nullptr) {
      poll.stop();
      QAction* copy = nullptr;
      for (QAction* action : menu->actions()) {
        seen.entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
        if (action->text() == kCopyMeaning) copy = action;
        if (auto* entry = qobject_cast<QWidgetAction*>(action)) {
          const auto* label = qobject_cast<QLabel*>(entry->defaultWidget());
          seen.meaning_entry_fits = label != nullptr && !entry->isEnabled() &&
                                    label->text() == action->text() && label->wordWrap() &&
                                    menu->rect().contains(label->geometry()) &&
                                    label->height() >= label->heightForWidth(label->width());
        }
      }
      seen.copy_enabled = copy != nullptr && copy->isEnabled();
      if (seen.copy_enabled) copy->trigger();
      menu->close();
    } else if (++tries > 300) {
      poll.stop();
    }
  });
  poll.start(10);
  open();
  if (!QTest::qWaitFor([&] { return !poll.isActive(); }, 5000)) poll.stop();
  seen.clipboard = QGuiApplication::clipboard()->text();
  return seen;
}

}  // namespace

class MeaningsTest : public QObject {
  Q_OBJECT

  SampleFiles files_;
  QString plus_;

 private slots:
  void initTestCase() {
    QVERIFY(files_.Write("plain.exe"));
    // A PE32+ program for x64: its optional header read with the PE32 offsets.
    tarvil::testing::PeLayout layout;
    layout.machine = 0x8664;
    layout.optional_magic = 0x20B;
    layout.characteristics = 0x0022;
    layout.sections = {{".text", 0x100, 0x1000, 0x200, 0x200, 0x60000020}};
    plus_ = WriteTemp(files_.dir, "plus.exe", tarvil::testing::BuildPe(layout));
  }

  void tooltips_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("clicks");
    QTest::addColumn<QString>("name");     // the row's "Имя"
    QTest::addColumn<int>("column");       // the cell pointed at
    QTest::addColumn<int>("width");        // the column narrowed to this, 0 as it is
    QTest::addColumn<bool>("meaning");     // whether the tooltip tells a meaning
    QTest::addColumn<QStringList>("has");  // names the tooltip holds
    const QStringList flags{"IMAGE_FILE_EXECUTABLE_IMAGE", "IMAGE_FILE_32BIT_MACHINE"};
    QTest::newRow("Flags value") << "sample"
                                 << "DP"
                                 << "Flags" << 3 << 0 << true << flags;
    QTest::newRow("Flags name") << "sample"
                                << "DP"
                                << "Flags" << 2 << 0 << true << flags;
    QTest::newRow("CPUType value")
        << "sample"
        << "DP"
        << "CPUType" << 3 << 0 << true << QStringList{"IMAGE_FILE_MACHINE_I386"};
    QTest::newRow("PE32+ CPUType value")
        << "plus"
        << "DP"
        << "CPUType" << 3 << 0 << true << QStringList{"IMAGE_FILE_MACHINE_AMD64"};
    QTest::newRow("PE32+ ImageBase value") << "plus"
                                           << "DP"
                                           << "ImageBase" << 3 << 0 << true << QStringList{};
    QTest::newRow("Flags value, cut") << "sample"
                                      << "DP"
                                      << "Flags" << 3 << 12 << true << flags;
    QTest::newRow("Flags offset: no meaning there") << "sample"
                                                    << "DP"
                                                    << "Flags" << 0 << 0 << false << QStringList{};
    QTest::newRow("Flags offset, cut: its text alone")
        << "sample"
        << "DP"
        << "Flags" << 0 << 12 << false << QStringList{};
    QTest::newRow("InitSS value: no meaning") << "sample"
                                              << "D"
                                              << "InitSS" << 3 << 0 << false << QStringList{};
    QTest::newRow("InitSS name, cut: its text alone")
        << "sample"
        << "D"
        << "InitSS" << 2 << 12 << false << QStringList{};
  }

  void tooltips() {
    QFETCH(QString, file);
    QFETCH(QString, clicks);
    QFETCH(QString, name);
    QFETCH(int, column);
    QFETCH(int, width);
    QFETCH(bool, meaning);
    QFETCH(QStringList, has);
    Forms forms;
    QVERIFY(forms.Show());
    forms.Open(file == "plus" ? plus_ : files_.sample);
    ClickAll(forms, clicks);
    auto* view = dynamic_cast<ListView*>(forms.form.data_table);
    QVERIFY(view != nullptr);
    const int row = FindRow(view, name);
    QVERIFY2(row >= 0, qPrintable(name));
    if (width > 0) view->horizontalHeader()->resizeSection(column, width);
    const QString cell = RowCells(view, row)[column];
    const bool cut = view->IsCut(view->model()->index(row, column));
    QCOMPARE(cut, width > 0);
    const QString line = Line(forms, row);

    const QString tip = Unwrapped(TipOver(view, row, column));
    if (!meaning) {
      // As without meanings: the whole text of a cut cell, else no tooltip.
      QCOMPARE(tip, cut ? cell : QString());
      return;
    }
    QVERIFY(!line.isEmpty());
    QVERIFY2(tip.contains(line.toHtmlEscaped()), qPrintable(tip + " / " + line));
    for (const QString& constant : has) QVERIFY2(tip.contains(constant), qPrintable(tip));
    // The whole text of a cut cell comes first, the meaning after it.
    if (cut) {
      QVERIFY2(tip.indexOf(cell) >= 0 && tip.indexOf(cell) < tip.indexOf(line.toHtmlEscaped()),
               qPrintable(tip));
    }
  }

  void tooltipOfMarkupKeepsItsCharacters() {
    // A section name from the file that looks like markup, in a cut name cell:
    // the tooltip shows its characters, with the meaning after them.
    tarvil::testing::PeLayout layout;
    layout.sections = {{"<b>x</b>", 0x100, 0x1000, 0x200, 0x200, 0x60000020}};
    const QString path = WriteTemp(files_.dir, "markup.exe", tarvil::testing::BuildPe(layout));
    Forms forms;
    QVERIFY(forms.Show());
    forms.Open(path);
    ClickAll(forms, "DPS");
    QTableView* view = forms.form.data_table;
    const int row = FindRow(view, "SectName");
    QVERIFY(row >= 0);
    const QString cell = RowCells(view, row)[3];
    QVERIFY(cell.contains("<b>x</b>"));
    view->horizontalHeader()->resizeSection(3, 12);
    const QString tip = Unwrapped(TipOver(view, row, 3));
    QVERIFY2(tip.contains(cell.toHtmlEscaped()) && !tip.contains(cell), qPrintable(tip));
    const QString line = Line(forms, row);
    QVERIFY(!line.isEmpty());
    QVERIFY2(tip.contains(line.toHtmlEscaped()), qPrintable(tip));
  }

  void contextMenu_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("clicks");
    QTest::addColumn<bool>("dump");     // the dump table, else the data table
    QTest::addColumn<QString>("how");   // "menu key", "shift+f10", "right button"
    QTest::addColumn<QString>("name");  // the row's "Имя", "" for the first row
    QTest::addColumn<bool>("meaning");  // whether the row has a meaning
    for (const char* how : {"menu key", "shift+f10", "right button"}) {
      QTest::addRow("%s: Flags", how) << "sample"
                                      << "DP" << false << how << "Flags" << true;
      QTest::addRow("%s: PE32+ ImageBase", how) << "plus"
                                                << "DP" << false << how << "ImageBase" << true;
      QTest::addRow("%s: InitSS, no meaning", how) << "sample"
                                                   << "D" << false << how << "InitSS" << false;
      QTest::addRow("%s: a dump row", how) << "sample"
                                           << "H" << true << how << "" << false;
    }
  }

  void contextMenu() {
    QFETCH(QString, file);
    QFETCH(QString, clicks);
    QFETCH(bool, dump);
    QFETCH(QString, how);
    QFETCH(QString, name);
    QFETCH(bool, meaning);
    Forms forms;
    QVERIFY(forms.Show());
    tarvil::ui::MainWindow& f = forms.form;
    forms.Open(file == "plus" ? plus_ : files_.sample);
    ClickAll(forms, clicks);
    QTableView* view = dump ? f.hex_table : f.data_table;
    const int row = name.isEmpty() ? 0 : FindRow(view, name);
    QVERIFY2(row >= 0, qPrintable(name));
    const QString line = dump ? QString() : Line(forms, row);
    QCOMPARE(!line.isEmpty(), meaning);
    // Another row is selected first: the keys take the current row, the
    // right button the row under it.
    const QModelIndex cell = view->model()->index(row, 3);
    view->setCurrentIndex(how == "right button" ? view->model()->index(row == 0 ? 1 : 0, 3) : cell);
    view->scrollTo(cell);
    view->setFocus();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    QTRY_COMPARE(QApplication::focusWidget(), view);

    const MenuSeen seen = ReadMenu([&] {
      if (how == "menu key") {
        QTest::keyClick(f.windowHandle(), Qt::Key_Menu);
      } else if (how == "shift+f10") {
        QTest::keyClick(f.windowHandle(), Qt::Key_F10, Qt::ShiftModifier);
      } else {
        QTest::mouseClick(f.windowHandle(), Qt::RightButton, Qt::NoModifier,
                          view->viewport()->mapTo(&f, view->visualRect(cell).center()));
      }
    });

    QStringList want{"Копировать строку", "Копировать значение", "Копировать таблицу"};
    if (!dump) want << "-" << kCopyMeaning;
    if (meaning) want = QStringList{line, "-"} + want;
    QCOMPARE(seen.entries, want);
    QCOMPARE(seen.copy_enabled, meaning);
    QCOMPARE(seen.meaning_entry_fits, meaning);
    QCOMPARE(seen.clipboard, meaning ? line : QStringLiteral("untouched"));
    QCOMPARE(view->currentIndex().row(), row);
  }

  void meaningsFollowTheRows_data() {
    QTest::addColumn<QString>("before");  // clicks before
    QTest::addColumn<QString>("after");   // clicks after; "open" opens the plain file from outside
    QTest::newRow("DOS then PE") << "D"
                                 << "P";
    QTest::newRow("PE then DOS") << "DP"
                                 << "D";
    QTest::newRow("PE then a section") << "DP"
                                       << "S";
    QTest::newRow("a section then the imports") << "DPS"
                                                << "I";
    QTest::newRow("PE then a file opened from outside") << "DP"
                                                        << "open";
  }

  void meaningsFollowTheRows() {
    QFETCH(QString, before);
    QFETCH(QString, after);
    Forms forms;
    QVERIFY(forms.Show());
    tarvil::ui::MainWindow& f = forms.form;
    forms.Open(files_.sample);
    ClickAll(forms, before);
    auto* view = dynamic_cast<ListView*>(f.data_table);
    QVERIFY(view != nullptr);
    QStringList tips_before;
    for (int row = 0; row < RowCount(view); ++row) tips_before << TipOver(view, row, 3);

    if (after == "open") {
      f.OpenFile(files_.plain);
    } else {
      ClickAll(forms, after);
    }

    // Every row's tooltip and menu tell that row's meaning now, and some row
    // tells another one than before.
    int changed = 0;
    for (int row = 0; row < RowCount(view); ++row) {
      const QString line = Line(forms, row);
      const QString tip = Unwrapped(TipOver(view, row, 3));
      const QString what = QStringLiteral("row %1: %2 / %3").arg(row).arg(tip, line);
      // A row without a meaning: no tooltip, or the whole text of a cut cell.
      QVERIFY2(line.isEmpty() ? tip.isEmpty() || tip == RowCells(view, row)[3]
                              : tip.contains(line.toHtmlEscaped()),
               qPrintable(what));
      const std::unique_ptr<QMenu> menu =
          view->ContextMenu(view->visualRect(view->model()->index(row, 3)).center());
      QCOMPARE(menu->actions().front()->text(), line.isEmpty() ? "Копировать строку" : line);
      QCOMPARE(menu->actions().back()->isEnabled(), !line.isEmpty());
      if (row < tips_before.size() && tips_before[row] != tip) ++changed;
    }
    QVERIFY(changed > 0);
  }
};

QTEST_MAIN(MeaningsTest)
#include "test_meanings.moc"
