// The structure window's search over every node, its saving of the reading
// and of a node, its menus, and the defects mended with them: the columns'
// widths after a filter, F5 and the open nodes, Escape outside the filter's
// box, a tooltip after the keys moved, the first width, the offsets' digits.
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <QTreeView>
#include <functional>
#include <optional>
#include <string>

#include "Fixture.h"
#include "StructureLines.h"
#include "StructureModels.h"
#include "StructureWindow.h"
#include "StructureWindowSteps.h"
#include "TreeSearch.h"
#include "pe/structure.h"
#include "text/json.h"

namespace {

using tarvil::Button;
using tarvil::ui::StructureWindow;
using tarvil::ui::testing::Forms;
using tarvil::ui::testing::OpenWindow;
using tarvil::ui::testing::RowCells;
using tarvil::ui::testing::RowCount;
using tarvil::ui::testing::Settled;
using tarvil::ui::testing::WriteTemp;

// Every row of every node whose name or value holds text, case aside, found
// the plain way: "path|name|value", the tree's order.
QStringList RowsHolding(const std::vector<tarvil::pe::Node>& nodes, const QString& text,
                        const QString& path = {}) {
  QStringList found;
  for (const tarvil::pe::Node& node : nodes) {
    const QString title = QString::fromStdString(node.title);
    const QString at = path.isEmpty() ? title : path + QStringLiteral(" › ") + title;
    const tarvil::pe::NodeRows rows = node.Rows();
    for (size_t r = 0; r < rows.rows.size(); ++r) {
      const QString name = QString::fromStdString(std::string(rows.rows.Cell(r, 2)));
      const QString value = QString::fromStdString(std::string(rows.rows.Cell(r, 3)));
      if (name.contains(text, Qt::CaseInsensitive) || value.contains(text, Qt::CaseInsensitive)) {
        found << at + QLatin1Char('|') + name + QLatin1Char('|') + value;
      }
    }
    found << RowsHolding(node.children, text, at);
  }
  return found;
}

QStringList FoundLines(const tarvil::ui::TreeSearch& search) {
  QStringList lines;
  for (int row = 0; row < RowCount(search.list); ++row)
    lines << RowCells(search.list, row).join('|');
  return lines;
}

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The section widths of the table's columns but the last.
QList<int> Widths(const StructureWindow& window) {
  QList<int> widths;
  for (int column = 0; column < 3; ++column) {
    widths << window.table->horizontalHeader()->sectionSize(column);
  }
  return widths;
}

}  // namespace

class TestTreeSearch : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  QString sample_;
  QString many_;

  static bool Select(StructureWindow& window, const QStringList& path) {
    const QModelIndex index = window.tree_model->IndexOf(path);
    if (!index.isValid()) return false;
    window.tree->setCurrentIndex(index);
    return Settled(window);
  }

  static std::vector<tarvil::pe::Node> ReadersNodes(const QString& path,
                                                    std::unique_ptr<tarvil::pe::Structure>& keep,
                                                    std::unique_ptr<tarvil::Stream>& stream) {
    stream = std::make_unique<tarvil::MemoryStream>(
        [&] {
          const QByteArray bytes = ReadAll(path);
          return std::vector<uint8_t>(bytes.begin(), bytes.end());
        }(),
        path.toStdString());
    keep = std::make_unique<tarvil::pe::Structure>(*stream);
    return keep->Nodes();
  }

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.filePath("config"));
    sample_ = WriteTemp(dir_, "sample.exe", tarvil::ui::testing::SamplePe());
    many_ = WriteTemp(dir_, "many.exe", tarvil::ui::testing::ManyImportsPe(300));
  }

  void init() { QSettings(QStringLiteral("tarvil"), QStringLiteral("tarvil")).clear(); }

  // Ctrl+Shift+F opens the box wherever the keys are; the list holds every
  // row of every node that holds the text, whichever node is selected, and
  // Enter, in the box or on the list, or a double-click selects its node and row.
  void searchFindsRowsOfEveryNode() {
    Forms forms;
    QVERIFY(forms.Show());
    forms.Open(many_);
    StructureWindow* window = OpenWindow(forms);
    QVERIFY(window != nullptr);
    QVERIFY(Select(*window, {"Заголовок DOS"}));
    tarvil::ui::TreeSearch& search = *window->search;
    QVERIFY(!search.isVisible());
    QTest::keyClick(window->table, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(search.isVisible());
    QCOMPARE(QApplication::focusWidget(), search.box);
    QCOMPARE(search.box->accessibleName(), QStringLiteral("Поиск"));
    QCOMPARE(search.list->accessibleName(), QStringLiteral("Найдено"));

    std::unique_ptr<tarvil::pe::Structure> structure;
    std::unique_ptr<tarvil::Stream> stream;
    const std::vector<tarvil::pe::Node> nodes = ReadersNodes(many_, structure, stream);
    struct Case {
      const char* text;
      int at_least;  // rows the fixture surely holds
    };
    // Case aside, ASCII and Cyrillic; names (functions) and values (a library's count).
    for (const Case& c : {Case{"FUNCTION29", 11}, Case{"withaquite", 300}, Case{"ФУНКЦИЙ", 1},
                          Case{"no such text anywhere", 0}}) {
      const QString text = QString::fromUtf8(c.text);
      search.box->setText(text);
      QVERIFY(Settled(*window));
      const QStringList expected = RowsHolding(nodes, text);
      QVERIFY2(expected.size() >= c.at_least, c.text);
      QCOMPARE(FoundLines(search), expected);
      QCOMPARE(search.count_label->text(),
               expected.isEmpty() ? QStringLiteral("Найдено строк: 0")
                                  : QStringLiteral("Найдено строк: %1").arg(expected.size()));
    }

    // Enter in the box: the first found row, in another node than the one selected.
    search.box->setText(QStringLiteral("function299with"));
    QVERIFY(Settled(*window));
    QCOMPARE(RowCount(search.list), 1);
    QTest::keyClick(search.box, Qt::Key_Return);
    QVERIFY(Settled(*window));
    QCOMPARE(window->tree_model->PathOf(window->tree->currentIndex()),
             QStringList(
                 {QStringLiteral("Импорт"), QStringLiteral("api-ms-win-crt-runtime-l1-1-0.dll")}));
    const QModelIndex row = window->table->currentIndex();
    QVERIFY(row.isValid());
    QCOMPARE(RowCells(window->table, row.row())[2],
             QStringLiteral("Function299WithAQuiteLongName"));
    QVERIFY(window->table->viewport()->rect().intersects(window->table->visualRect(row)));

    // With the filter set, a row it hides is shown: the filter is cleared.
    QVERIFY(Select(*window, {"Заголовок DOS"}));
    window->filter_box->setText(QStringLiteral("e_magic"));
    search.box->setText(QStringLiteral("function7with"));
    QVERIFY(Settled(*window));
    QCOMPARE(RowCount(search.list), 1);
    search.list->setFocus();
    const QRect first = search.list->visualRect(search.list->model()->index(0, 1));
    QTest::mouseClick(search.list->viewport(), Qt::LeftButton, {}, first.center());
    QTest::mouseDClick(search.list->viewport(), Qt::LeftButton, {}, first.center());
    QVERIFY(Settled(*window));
    QCOMPARE(window->filter_box->text(), QString());
    QCOMPARE(RowCells(window->table, window->table->currentIndex().row())[2],
             QStringLiteral("Function7WithAQuiteLongName"));
    // Enter again on the node selected already selects the row again.
    window->table->setCurrentIndex(window->table->model()->index(0, 0));
    QTest::keyClick(search.list, Qt::Key_Return);
    QVERIFY(Settled(*window));
    QCOMPARE(RowCells(window->table, window->table->currentIndex().row())[2],
             QStringLiteral("Function7WithAQuiteLongName"));

    // Escape in the box clears it, then hides the pane.
    QTest::keyClick(search.box, Qt::Key_Escape);
    QCOMPARE(search.box->text(), QString());
    QCOMPARE(RowCount(search.list), 0);
    QTest::keyClick(search.box, Qt::Key_Escape);
    QVERIFY(!search.isVisible());
  }

  // The search runs again over the tree read again, and over nothing once the file closes.
  void searchFollowsTheFile() {
    Forms forms;
    QVERIFY(forms.Show());
    forms.Open(sample_);
    StructureWindow* window = OpenWindow(forms);
    QVERIFY(window != nullptr);
    window->search->Start();
    window->search->box->setText(QStringLiteral("gettickcount"));
    QVERIFY(Settled(*window));
    const QStringList before = FoundLines(*window->search);
    QVERIFY(!before.isEmpty());
    QTest::keyClick(window->tree, Qt::Key_F5);
    QVERIFY(Settled(*window));
    QCOMPARE(FoundLines(*window->search), before);
    forms.Click(forms.form.button(Button::kClose));
    QVERIFY(Settled(*window));
    QCOMPARE(RowCount(window->search->list), 0);
  }

  // Past kFoundKept rows the list keeps the first ones, in the tree's order,
  // and the count says how many there are in all.
  void searchKeepsTheFirstRowsAndCountsAll() {
    const int count = static_cast<int>(tarvil::ui::kFoundKept) + 5;
    const QString path = WriteTemp(dir_, "more.exe", tarvil::ui::testing::ManyImportsPe(count));
    Forms forms;
    QVERIFY(forms.Show());
    forms.Open(path);
    StructureWindow* window = OpenWindow(forms);
    QVERIFY(window != nullptr);
    window->search->Start();
    window->search->box->setText(QStringLiteral("WITHAQUITE"));
    QVERIFY(Settled(*window));
    QCOMPARE(RowCount(window->search->list), static_cast<int>(tarvil::ui::kFoundKept));
    QCOMPARE(RowCells(window->search->list, 0)[1], QStringLiteral("Function0WithAQuiteLongName"));
    QCOMPARE(window->search->count_label->text(),
             QStringLiteral("Найдено строк: %1, показаны первые %2")
                 .arg(count)
                 .arg(tarvil::ui::kFoundKept));
  }

  // The JSON saved is the line tarvil-cli --structure --json writes: the
  // core's writer over the same file, and its line's end; a node as CSV and
  // text, with the headers; each entry of the menus with a mnemonic or keys.
  void savesTheReadingAndANode() {
    Forms forms;
    QVERIFY(forms.Show());
    forms.Open(sample_);
    StructureWindow* window = OpenWindow(forms);
    QVERIFY(window != nullptr);
    QStringList asked;
    std::optional<QString> answer;
    window->pick_save_path = [&](const QString& caption, const QString&) {
      asked << caption;
      return answer;
    };
    QStringList errors;
    window->show_error = [&](const QString& text) { errors << text; };

    const QString json = dir_.filePath("saved.jsonl");
    answer = json;
    QTest::keyClick(window->tree, Qt::Key_S, Qt::ControlModifier);
    QVERIFY(Settled(*window));
    QCOMPARE(asked.size(), 1);
    std::unique_ptr<tarvil::pe::Structure> structure;
    std::unique_ptr<tarvil::Stream> stream;
    ReadersNodes(sample_, structure, stream);
    std::string expected;
    {
      tarvil::JsonWriter writer([&](std::string_view piece) { expected += piece; });
      structure->WriteJson(writer, forms.form.model().FileName());
    }
    expected += '\n';
    QCOMPARE(ReadAll(json), QByteArray::fromStdString(expected));
    QVERIFY(ReadAll(json).contains("\"imports\":[{"));

    QVERIFY(Select(*window, {"Импорт", "KERNEL32.dll"}));
    const QString csv = dir_.filePath("node.csv");
    answer = csv;
    window->save_csv_action->trigger();
    const QList<QByteArray> csv_lines = ReadAll(csv).split('\n');
    QCOMPARE(csv_lines[0], QByteArray("Физ,Вирт,Имя,Значение"));
    QVERIFY(std::any_of(csv_lines.begin(), csv_lines.end(),
                        [](const QByteArray& l) { return l.contains(",ExitProcess,"); }));
    const QString text = dir_.filePath("node.txt");
    answer = text;
    window->save_text_action->trigger();
    const QList<QByteArray> text_lines = ReadAll(text).split('\n');
    QCOMPARE(text_lines[0], QByteArray("Физ\tВирт\tИмя\tЗначение"));
    QCOMPARE(text_lines.size(), RowCount(window->table) + 2);  // the headers, and the last end
    for (int row = 0; row < RowCount(window->table); ++row) {
      QCOMPARE(QString::fromUtf8(text_lines[row + 1]), RowCells(window->table, row).join('\t'));
    }
    // A value with a comma is quoted in CSV, its row's other cells as they are.
    int quoted = 0;
    for (int row = 0; row < RowCount(window->table); ++row) {
      const QStringList cells = RowCells(window->table, row);
      if (!cells[3].contains(QLatin1Char(','))) continue;
      ++quoted;
      QCOMPARE(QString::fromUtf8(csv_lines[row + 1]),
               cells.mid(0, 3).join(',') + QStringLiteral(",\"") + cells[3] + QLatin1Char('"'));
    }
    QVERIFY(quoted >= 2);

    // Cancelled: nothing written; a folder that is not there: the error told.
    answer.reset();
    window->save_text_action->trigger();
    QVERIFY(errors.isEmpty());
    answer = dir_.filePath("no/such/folder/x.txt");
    window->save_text_action->trigger();
    QCOMPARE(errors.size(), 1);
    QVERIFY(errors[0].startsWith(QStringLiteral("Не удалось сохранить")));

    // F10 opens the first menu, whatever the keyboard's layout.
    QTest::keyClick(window->tree, Qt::Key_F10);
    QVERIFY(QTest::qWaitFor([&] { return window->menu_bar->actions()[0]->menu()->isVisible(); }));
    QTest::keyClick(window->menu_bar->actions()[0]->menu(), Qt::Key_Escape);
    for (QAction* menu : window->menu_bar->actions()) {
      QVERIFY2(menu->text().contains(QLatin1Char('&')), qPrintable(menu->text()));
      for (QAction* entry : menu->menu()->actions()) {
        if (entry->isSeparator()) continue;
        QVERIFY2(entry->text().contains(QLatin1Char('&')) && !entry->shortcut().isEmpty(),
                 qPrintable(entry->text()));
      }
    }
  }

  // The columns keep the widths of the node's rows whatever the filter shows,
  // before it and after it is cleared; Escape in the table and the tree clears it.
  void filterLeavesTheWidthsAndEscapeClearsItAnywhere() {
    Forms forms;
    QVERIFY(forms.Show());
    forms.Open(sample_);
    StructureWindow* window = OpenWindow(forms);
    QVERIFY(window != nullptr);
    QVERIFY(Select(*window, {"Заголовок DOS"}));
    const QList<int> widths = Widths(*window);
    // Selected with the filter set, then the filter cleared.
    QVERIFY(Select(*window, {"Заголовок файла"}));
    window->filter_box->setText(QStringLiteral("e_cparhdr"));
    QVERIFY(Select(*window, {"Заголовок DOS"}));
    QCOMPARE(RowCount(window->table), 1);
    QCOMPARE(Widths(*window), widths);
    window->table->setFocus();
    QTest::keyClick(window->table, Qt::Key_Escape);
    QCOMPARE(window->filter_box->text(), QString());
    QCOMPARE(Widths(*window), widths);
    window->filter_box->setText(QStringLiteral("e_cp"));
    QTest::keyClick(window->tree, Qt::Key_Escape);
    QCOMPARE(window->filter_box->text(), QString());
  }

  // F5 keeps the node selected and the nodes open.
  void rereadKeepsTheOpenNodes() {
    Forms forms;
    QVERIFY(forms.Show());
    forms.Open(sample_);
    StructureWindow* window = OpenWindow(forms);
    QVERIFY(window != nullptr);
    const QModelIndex imports = window->tree_model->IndexOf({"Импорт"});
    QVERIFY(imports.isValid());
    window->tree->expand(imports);
    QVERIFY(Select(*window, {"Импорт", "KERNEL32.dll"}));
    QTest::keyClick(window->tree, Qt::Key_F5);
    QVERIFY(Settled(*window));
    QVERIFY(window->tree->isExpanded(window->tree_model->IndexOf({"Импорт"})));
    QCOMPARE(window->tree_model->PathOf(window->tree->currentIndex()),
             QStringList({"Импорт", "KERNEL32.dll"}));
  }

  // A tooltip shown over a row goes once the keys move the selection.
  void tooltipGoesWithTheKeys() {
    Forms forms;
    QVERIFY(forms.Show());
    forms.Open(sample_);
    StructureWindow* window = OpenWindow(forms);
    QVERIFY(window != nullptr);
    QVERIFY(Select(*window, {"Заголовок DOS"}));
    window->table->setFocus();
    window->table->setCurrentIndex(window->table->model()->index(0, 3));
    const QRect cell = window->table->visualRect(window->table->currentIndex());
    QToolTip::showText(window->table->viewport()->mapToGlobal(cell.center()), QStringLiteral("tip"),
                       window->table->viewport());
    QVERIFY(QTest::qWaitFor([] { return QToolTip::isVisible(); }, 2000));
    QTest::keyClick(window->table, Qt::Key_Down);
    QVERIFY(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000));
  }

  // Offsets are written with two digits at least, as the form writes them,
  // in the cells and in what is copied; the first width shows a SHA-256 whole.
  void offsetsAsTheFormAndAWideFirstWindow() {
    Forms forms;
    QVERIFY(forms.Show());
    forms.Open(sample_);
    StructureWindow* window = OpenWindow(forms);
    QVERIFY(window != nullptr);
    QVERIFY(Select(*window, {"Заголовок DOS"}));
    QCOMPARE(RowCells(window->table, 0).mid(0, 3), QStringList({"00h", "", "e_magic"}));
    QCOMPARE(RowCells(window->table, 1)[0], QStringLiteral("02h"));
    QCOMPARE(window->rows_model->RowText(1).section('\t', 0, 0), QStringLiteral("02h"));
    QCOMPARE(window->rows_model->OffsetDigits(1), QStringLiteral("2"));
    for (int row = 0; row < RowCount(window->table); ++row) {
      for (int column = 0; column < 2; ++column) {
        const QString cell = RowCells(window->table, row)[column];
        QVERIFY2(cell.isEmpty() || cell.size() >= 3, qPrintable(cell));
      }
    }
    const QFontMetrics metrics(window->table->font());
    const int value =
        window->table->viewport()->width() - window->table->horizontalHeader()->sectionPosition(3);
    QVERIFY2(value >= metrics.horizontalAdvance(QString(64, QLatin1Char('F'))),
             qPrintable(QStringLiteral("%1 %2 %3 %4 %5")
                            .arg(value)
                            .arg(window->width())
                            .arg(window->table->viewport()->width())
                            .arg(window->table->horizontalHeader()->sectionPosition(3))
                            .arg(window->tree->width())));
  }
};

// On an offscreen screen of 1920 by 1080, a usual desktop's, where the
// window's first width has room (the plugin's own screen is 800 wide).
int main(int argc, char** argv) {
  QTemporaryDir config;
  const QString screens = config.filePath(QStringLiteral("screens.json"));
  {
    QFile file(screens);
    if (!file.open(QIODevice::WriteOnly)) return 2;
    file.write(R"({"screens": [{"name": "wide", "x": 0, "y": 0, "width": 1920, "height": 1080,)"
               R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
  }
  if (qEnvironmentVariable("QT_QPA_PLATFORM") == QStringLiteral("offscreen")) {
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens).toUtf8());
  }
  QApplication application(argc, argv);
  TestTreeSearch test;
  return QTest::qExec(&test, argc, argv);
}
#include "test_tree_search.moc"
