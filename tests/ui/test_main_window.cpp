// The main window driven by clicks: the enabling chain, the open dialog
// cancelled and failing, both tables and the size label after each view, the
// dump page with its address box, and what "Закрыть" leaves on screen.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <memory>

#include "Fixture.h"
#include "file/stream.h"
#include "form/views.h"

using tarvil::ui::testing::AllButtonsBut;
using tarvil::ui::testing::Forms;
using tarvil::ui::testing::kClosed;
using tarvil::ui::testing::kOpened;
using tarvil::ui::testing::RowCells;
using tarvil::ui::testing::RowCount;
using tarvil::ui::testing::SampleFiles;
using tarvil::ui::testing::ShowsRows;
using tarvil::ui::testing::WriteTemp;

namespace {

// Object names of the widgets, in the order Forms::Enabled() returns them: lists compare element
// by element, so the same names in another order would fail the test.
const QStringList kAfterDos = {"btnClose", "Button1", "Button2",
                               "Button4",  "Button6", "btnStructure"};
// After "PE Header" every button but "Открыть" is enabled; "DOS Header" then
// disables "Section Header" alone.
const QStringList kAfterPe = AllButtonsBut({tarvil::Button::kOpen});
const QStringList kDosAfterPe =
    AllButtonsBut({tarvil::Button::kOpen, tarvil::Button::kSectionHeader});

// Replaces what the address box holds, key by key as a user would. No Return is sent, so the text
// takes effect when the dump button is clicked; an empty text just leaves the box cleared.
void TypeAddress(Forms& forms, const QString& text) {
  forms.form.address_box->clear();
  QTest::keyClicks(forms.form.address_box, text);
}

// Looks for text as a part of a cell, not as the whole cell, so "MZ" is found in a longer value.
// An empty table gives false. The column must exist in each row, since the list is indexed without
// a check.
bool HasCellContaining(const QAbstractItemView* view, int column, const QString& text) {
  for (int row = 0; row < RowCount(view); ++row) {
    if (RowCells(view, row)[column].contains(text)) return true;
  }
  return false;
}

}  // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data. Each test builds its own Forms, so window state and recorded dialogs do not pass
// from one test to the next; the sample files are shared.
class TestMainWindow : public QObject {
  Q_OBJECT

 private:
  SampleFiles files_;

 private slots:
  // Runs once before the other slots. If writing the files fails here, Qt Test does not run the
  // tests that depend on them.
  void initTestCase() { QVERIFY(files_.Write("plain.exe")); }

  // Walks one window through a long session. The steps are cumulative: each starts from the
  // buttons and tables the one before left, so inserting, removing or reordering a step changes
  // what the later ones must expect.
  void enablingChain() {
    Forms forms;
    QVERIFY(forms.Show());
    tarvil::ui::MainWindow& f = forms.form;
    // After each click: the enabled buttons, and whether the dump covers the field table.
    struct Step {
      const char* what;
      // The lambdas capture forms and f by reference, which works because the steps are run inside
      // this same function.
      std::function<void()> click;
      QStringList enabled;
      bool dump_shown;
    };
    // Points that are easy to miss: after "close" the dump stays up, a click on a disabled button
    // changes nothing, and the cancelled open hides the dump although no file was chosen. A second
    // "DOS Header" takes "Section Header" away but keeps "Import Dir Table", unlike the first one,
    // which comes before any "PE Header".
    const std::vector<Step> steps = {
        {"start", [] {}, kClosed, false},
        {"open", [&] { forms.Open(files_.sample); }, kOpened, false},
        {"dump", [&] { forms.Click(f.button(tarvil::Button::kDump)); }, kOpened, true},
        {"DOS Header", [&] { forms.Click(f.button(tarvil::Button::kDosHeader)); }, kAfterDos,
         false},
        {"PE Header", [&] { forms.Click(f.button(tarvil::Button::kPeHeader)); }, kAfterPe, false},
        {"dump again", [&] { forms.Click(f.button(tarvil::Button::kDump)); }, kAfterPe, true},
        {"Section Header", [&] { forms.Click(f.button(tarvil::Button::kSectionHeader)); }, kAfterPe,
         false},
        {"dump, third", [&] { forms.Click(f.button(tarvil::Button::kDump)); }, kAfterPe, true},
        {"Import Dir Table", [&] { forms.Click(f.button(tarvil::Button::kImports)); }, kAfterPe,
         false},
        {"dump, fourth", [&] { forms.Click(f.button(tarvil::Button::kDump)); }, kAfterPe, true},
        {"save, closed by the close box", [&] { forms.Click(f.button(tarvil::Button::kSave)); },
         kAfterPe, true},
        {"DOS Header again", [&] { forms.Click(f.button(tarvil::Button::kDosHeader)); },
         kDosAfterPe, false},
        {"PE Header again", [&] { forms.Click(f.button(tarvil::Button::kPeHeader)); }, kAfterPe,
         false},
        {"dump, fifth", [&] { forms.Click(f.button(tarvil::Button::kDump)); }, kAfterPe, true},
        {"close", [&] { forms.Click(f.button(tarvil::Button::kClose)); }, kClosed, true},
        {"disabled view button", [&] { forms.Click(f.button(tarvil::Button::kDosHeader)); },
         kClosed, true},
        {"open cancelled", [&] { forms.Click(f.button(tarvil::Button::kOpen)); }, kClosed, false},
        {"open another file", [&] { forms.Open(files_.plain); }, kOpened, false},
        {"DOS Header of it", [&] { forms.Click(f.button(tarvil::Button::kDosHeader)); }, kAfterDos,
         false},
        {"close again", [&] { forms.Click(f.button(tarvil::Button::kClose)); }, kClosed, false},
    };
    for (const Step& step : steps) {
      step.click();
      const QString what = QString::fromLatin1(step.what);
      // QVERIFY2 is used so that a failure names the step and lists the buttons that were enabled;
      // a bare comparison would not tell which turn of the loop failed.
      QVERIFY2(forms.Enabled() == step.enabled,
               qPrintable(QStringLiteral("after %1: %2").arg(what, forms.Enabled().join(' '))));
      QVERIFY2(f.hex_table->isVisible() == step.dump_shown, qPrintable(what));
      // The field table counts as visible even under the dump: isVisible() tells whether a widget
      // is shown, not whether a sibling covers it.
      QVERIFY(f.data_table->isVisible());
      QVERIFY(f.address_box->isEnabled());
    }
    QVERIFY(forms.dialogs.errors.isEmpty());
    // The one modal dialog is that of the save step. The three open dialogs are the sample, the
    // cancelled one and the plain file; the click on the disabled view button adds to neither
    // count.
    QCOMPARE(forms.dialogs.modal_calls, 1);
    QCOMPARE(forms.dialogs.open_calls, 3);
  }

  // Closing a file leaves the dump up, and the next click on "Открыть" takes it down before the
  // dialog is answered, so cancelling does not bring it back.
  void openCancelledHidesTheDump() {
    Forms forms;
    QVERIFY(forms.Show());
    tarvil::ui::MainWindow& f = forms.form;
    forms.Open(files_.sample);
    forms.Click(f.button(tarvil::Button::kDosHeader));
    forms.Click(f.button(tarvil::Button::kDump));
    QVERIFY(f.hex_table->isVisible());
    forms.Click(f.button(tarvil::Button::kClose));
    QVERIFY(f.hex_table->isVisible());

    // Starts false, so the test also fails if the hook is not called at all.
    bool hidden_while_asking = false;
    // The hook must be set before the click, because it samples the window while the open dialog
    // is being asked.
    forms.dialogs.while_open = [&] { hidden_while_asking = !f.hex_table->isVisible(); };
    forms.Click(f.button(tarvil::Button::kOpen));  // no answer: cancelled
    QVERIFY(hidden_while_asking);
    QVERIFY(!f.hex_table->isVisible());
    QVERIFY(f.data_table->isVisible());
    // The 17 rows come from the "DOS Header" view of the file closed above; neither closing nor
    // the cancelled dialog clears them.
    QCOMPARE(RowCount(f.data_table), 17);
    QCOMPARE(forms.Enabled(), kClosed);
    QCOMPARE(f.file_name_box->text(), QString());
    QVERIFY(forms.dialogs.errors.isEmpty());
  }

  void openFailing_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("held");
    QTest::newRow("missing file") << files_.dir.filePath(QStringLiteral("missing.exe")) << false;
    QTest::newRow("directory") << files_.dir.path() << false;
    QTest::newRow("held by another handle")
        << WriteTemp(files_.dir, "held.exe", tarvil::ui::testing::PlainPe()) << true;
  }

  // A failed open reports one error, keeps the failed path in the name box, leaves no file open
  // and does not stop a later open from working.
  void openFailing() {
    QFETCH(QString, path);
    QFETCH(bool, held);
    std::unique_ptr<tarvil::FileStream> holder;
    // The stream keeps the file open until holder.reset(), so the window's own attempt on the same
    // path has to fail in between. In the other rows holder stays null and reset() does nothing.
    if (held) holder = tarvil::FileStream::OpenRead(path.toStdString());

    Forms forms;
    QVERIFY(forms.Show());
    tarvil::ui::MainWindow& f = forms.form;
    forms.Open(files_.sample);
    // Leaves a dump on screen from an earlier file; without it the later check that the failed
    // open hides the dump would pass for nothing.
    forms.Click(f.button(tarvil::Button::kDump));
    forms.Click(f.button(tarvil::Button::kClose));
    QVERIFY(f.hex_table->isVisible());

    forms.Open(path);
    // Comparing the whole list checks the wording and also that the error was reported once.
    QCOMPARE(forms.dialogs.errors, QStringList{QStringLiteral("Cannot open file %1.").arg(path)});
    QCOMPARE(f.file_name_box->text(), path);
    QCOMPARE(forms.Enabled(), kClosed);
    QVERIFY(!f.hex_table->isVisible());
    QVERIFY(!f.model().FilePosition());

    // The window goes on as before; a released file opens.
    holder.reset();
    // Releasing the handle makes the held file usable, so that same path is tried again. The
    // missing file and the directory can't become valid, so those rows go on with the sample.
    const QString next = held ? path : files_.sample;
    forms.Open(next);
    // Errors add up over the life of Forms, so a count still at 1 means the second open reported
    // none.
    QCOMPARE(forms.dialogs.errors.size(), 1);
    QCOMPARE(forms.Enabled(), kOpened);
    QCOMPARE(f.file_name_box->text(), next);
  }

  void closeLeavesTheScreen() {
    Forms forms;
    QVERIFY(forms.Show());
    tarvil::ui::MainWindow& f = forms.form;
    forms.Open(files_.sample);
    QCOMPARE(f.file_name_box->text(), files_.sample);
    forms.Click(f.button(tarvil::Button::kDosHeader));
    forms.Click(f.button(tarvil::Button::kDump));
    // Both rows are copied before closing, to show afterwards that the texts stayed the same and
    // not just the number of rows.
    const QStringList first_field_row = RowCells(f.data_table, 0);
    const QStringList first_hex_row = RowCells(f.hex_table, 0);
    // The page started at 0 and showed 16 rows of 16 bytes, so the box moved on to 100
    // hexadecimal, ready for the next page.
    QCOMPARE(f.address_box->text(), QStringLiteral("100"));

    forms.Click(f.button(tarvil::Button::kClose));
    QCOMPARE(f.file_name_box->text(), QString());
    QCOMPARE(forms.Enabled(), kClosed);
    QVERIFY(!f.model().FilePosition());
    QVERIFY(f.hex_table->isVisible());
    QCOMPARE(RowCount(f.data_table), 17);
    QCOMPARE(RowCells(f.data_table, 0), first_field_row);
    QCOMPARE(RowCount(f.hex_table), 16);
    QCOMPARE(RowCells(f.hex_table, 0), first_hex_row);
    QCOMPARE(f.size_label->text(), QStringLiteral("Размер = 40 "));
    QCOMPARE(f.address_box->text(), QStringLiteral("100"));
  }

  // Opening another file does not refresh the field table: the old file's rows and size label stay
  // until a view button is clicked.
  void reopenKeepsRowsUntilAView() {
    Forms forms;
    QVERIFY(forms.Show());
    tarvil::ui::MainWindow& f = forms.form;
    forms.Open(files_.sample);
    forms.Click(f.button(tarvil::Button::kDosHeader));
    forms.Click(f.button(tarvil::Button::kPeHeader));
    const QStringList pe_row = RowCells(f.data_table, 1);
    forms.Click(f.button(tarvil::Button::kClose));
    forms.Open(files_.plain);
    QCOMPARE(RowCount(f.data_table), 51);
    QCOMPARE(RowCells(f.data_table, 1), pe_row);
    QCOMPARE(f.size_label->text(), QStringLiteral("Размер = F8 "));
    QCOMPARE(forms.Enabled(), kOpened);
    forms.Click(f.button(tarvil::Button::kDosHeader));
    QCOMPARE(RowCount(f.data_table), 17);
    // Compares the table on screen with the model's current rows, so leftovers of the PE view
    // would be caught.
    QVERIFY(ShowsRows(f.data_table, f.model().DataTable()));
    // e_lfanew of the second file.
    QCOMPARE(RowCells(f.data_table, 16)[3], QStringLiteral("C0"));
  }

  void views_data() {
    QTest::addColumn<QString>("clicks");  // D, P, S, I: the view buttons in turn
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("shown");  // a text that one cell of that column holds
    // Each click string starts with D, then P, because "PE Header" is disabled until "DOS Header"
    // was clicked, and "Section Header" and "Import Dir Table" until "PE Header" was.
    QTest::newRow("DOS Header") << "D" << 17 << "Размер = 40 " << 3 << "MZ";
    QTest::newRow("PE Header") << "DP" << 51 << "Размер = F8 " << 3 << "PE";
    QTest::newRow("Section Header") << "DPS" << 6 << "Размер = 28 " << 3 << ".text";
    // A repeated click on "Section Header" moves to the next section: the first S shows .text, the
    // second .data, with the same row count and size.
    QTest::newRow("next Section Header") << "DPSS" << 6 << "Размер = 28 " << 3 << ".data";
    // A row count of -1 means the number is not checked, just that the table is not empty.
    QTest::newRow("Import Dir Table") << "DPSI" << -1 << "Размер = 28 " << 2 << "ExitProcess";
  }

  void views() {
    QFETCH(QString, clicks);
    QFETCH(int, rows);
    QFETCH(QString, label);
    QFETCH(int, column);
    QFETCH(QString, shown);
    Forms forms;
    QVERIFY(forms.Show());
    tarvil::ui::MainWindow& f = forms.form;
    forms.Open(files_.sample);
    // The dump is opened first so that the first view click has something to uncover, and so that
    // its rows can be compared at the end.
    forms.Click(f.button(tarvil::Button::kDump));
    QVERIFY(f.hex_table->isVisible());
    const QStringList hex_row = RowCells(f.hex_table, 0);
    // The checks in the loop hold after each click on the way, while those below it look at the
    // last view alone.
    for (const QChar click : clicks) {
      QPushButton* button = click == 'D'   ? f.button(tarvil::Button::kDosHeader)
                            : click == 'P' ? f.button(tarvil::Button::kPeHeader)
                            : click == 'S' ? f.button(tarvil::Button::kSectionHeader)
                                           : f.button(tarvil::Button::kImports);
      forms.Click(button);
      // Every header view uncovers the field table.
      QVERIFY(!f.hex_table->isVisible());
      QVERIFY(f.data_table->isVisible());
      QVERIFY(ShowsRows(f.data_table, f.model().DataTable()));
    }
    if (rows >= 0) QCOMPARE(RowCount(f.data_table), rows);
    QVERIFY(RowCount(f.data_table) > 0);
    QCOMPARE(f.size_label->text(), label);
    QVERIFY2(HasCellContaining(f.data_table, column, shown), qPrintable(shown));
    // The views leave the dump's rows alone.
    QCOMPARE(RowCells(f.hex_table, 0), hex_row);
    QVERIFY(forms.dialogs.errors.isEmpty());
    QVERIFY(forms.dialogs.messages.isEmpty());
  }

  // A program without the wanted import gets a message, not an error, and the PE view stays as it
  // was.
  void importNotFoundLeavesTheRows() {
    Forms forms;
    QVERIFY(forms.Show());
    tarvil::ui::MainWindow& f = forms.form;
    forms.Open(files_.plain);
    forms.Click(f.button(tarvil::Button::kDosHeader));
    forms.Click(f.button(tarvil::Button::kPeHeader));
    // Row 20 exists in the 51-row PE table but not in the 17-row DOS one, so it can't be mistaken
    // for a leftover of the earlier view.
    const QStringList row = RowCells(f.data_table, 20);
    forms.Click(f.button(tarvil::Button::kImports));
    QCOMPARE(forms.dialogs.messages, QStringList{QString::fromStdString(tarvil::kImportNotFound)});
    QCOMPARE(RowCount(f.data_table), 51);
    QCOMPARE(RowCells(f.data_table, 20), row);
    QCOMPARE(f.size_label->text(), QStringLiteral("Размер = F8 "));
    QVERIFY(forms.dialogs.errors.isEmpty());
  }

  void dumpPage_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("first");    // caption of the first row
    QTest::addColumn<QString>("address");  // the dump address box afterwards
    QTest::addColumn<QString>("error");
    // A full page moves the address on by 16 rows of 16 bytes, 100 hexadecimal: 0 becomes 100, 10
    // becomes 110 and FF becomes 1FF. The new address drops leading zeros and is in upper case.
    QTest::newRow("full page") << "0" << 16 << "0"
                               << "100"
                               << "";
    QTest::newRow("leading zeros") << "0010" << 16 << "10"
                                   << "110"
                                   << "";
    QTest::newRow("lower case") << "ff" << 16 << "FF"
                                << "1FF"
                                << "";
    // At most 8 bytes lie between 7F8 and 800, where the next row finds nothing to show, so one
    // row comes out. A page that is not full leaves the address where it was.
    QTest::newRow("short page") << "7F8" << 1 << "7F8"
                                << "7F8"
                                << "";
    // Starting past the end is not an error: the page is empty and the address stays.
    QTest::newRow("past the end") << "800" << 0 << ""
                                  << "800"
                                  << "";
    // Text that does not parse stays in the box for correction, and the error quotes it with 0x
    // put in front; an empty box is therefore quoted as '0x'.
    QTest::newRow("not hexadecimal") << "12G" << 0 << ""
                                     << "12G"
                                     << "'0x12G' is not a valid integer value.";
    QTest::newRow("inner blank") << "1 0" << 0 << ""
                                 << "1 0"
                                 << "'0x1 0' is not a valid integer value.";
    QTest::newRow("empty") << "" << 0 << ""
                           << ""
                           << "'0x' is not a valid integer value.";
  }

  void dumpPage() {
    QFETCH(QString, typed);
    QFETCH(int, rows);
    QFETCH(QString, first);
    QFETCH(QString, address);
    QFETCH(QString, error);
    Forms forms;
    QVERIFY(forms.Show());
    tarvil::ui::MainWindow& f = forms.form;
    forms.Open(files_.sample);
    forms.Click(f.button(tarvil::Button::kDosHeader));
    const QString label = f.size_label->text();
    TypeAddress(forms, typed);
    forms.Click(f.button(tarvil::Button::kDump));

    QVERIFY(f.hex_table->isVisible());
    QCOMPARE(RowCount(f.hex_table), rows);
    QVERIFY(ShowsRows(f.hex_table, f.model().HexTable()));
    // An empty page has no first row to index, so its caption is checked just when rows are
    // expected.
    if (rows > 0) QCOMPARE(RowCells(f.hex_table, 0)[0], first);
    QCOMPARE(f.address_box->text(), address);
    QCOMPARE(forms.dialogs.errors, error.isEmpty() ? QStringList() : QStringList(error));
    // The dump touches neither the field table nor the label.
    QCOMPARE(RowCount(f.data_table), 17);
    QCOMPARE(f.size_label->text(), label);
  }

  void dumpRowTexts() {
    Forms forms;
    QVERIFY(forms.Show());
    tarvil::ui::MainWindow& f = forms.form;
    forms.Open(files_.sample);
    forms.Click(f.button(tarvil::Button::kDump));
    const QStringList row = RowCells(f.hex_table, 0);
    QCOMPARE(row[0], QStringLiteral("0"));
    QCOMPARE(row[1], QStringLiteral("0"));
    // Each of the 16 bytes is two digits and a blank, the last one too, so the text ends in a
    // blank. The character column holds one character per byte, hence its length of 16.
    QCOMPARE(row[2], QStringLiteral("4D 5A 90 00 03 00 00 00 04 00 00 00 FF FF 00 00 "));
    QCOMPARE(row[3].size(), 16);
    QVERIFY(row[3].startsWith(QStringLiteral("MZ")));
    // The last of the 16 rows starts at 15 * 16 = 240, which is F0.
    QCOMPARE(RowCells(f.hex_table, 15)[0], QStringLiteral("F0"));
  }

  void errorLeavesTheWindowWorking() {
    Forms forms;
    QVERIFY(forms.Show());
    tarvil::ui::MainWindow& f = forms.form;
    forms.Open(files_.sample);
    TypeAddress(forms, QStringLiteral("x"));
    forms.Click(f.button(tarvil::Button::kDump));
    QCOMPARE(forms.dialogs.errors.size(), 1);
    QCOMPARE(forms.Enabled(), kOpened);
    // A good address after the bad one: 700 gives a full page and moves on to 800, and the error
    // count stays at 1.
    TypeAddress(forms, QStringLiteral("700"));
    forms.Click(f.button(tarvil::Button::kDump));
    QCOMPARE(forms.dialogs.errors.size(), 1);
    QCOMPARE(RowCount(f.hex_table), 16);
    QCOMPARE(f.address_box->text(), QStringLiteral("800"));
    forms.Click(f.button(tarvil::Button::kDosHeader));
    QCOMPARE(RowCount(f.data_table), 17);
    QVERIFY(!f.hex_table->isVisible());
  }

  void captionEditedInPlace_data() {
    QTest::addColumn<bool>("hex");
    QTest::newRow("lsvData") << false;
    QTest::newRow("lsvHex") << true;
  }

  // The first cell of a row can be edited in both tables, and the edit has to reach the model's
  // own table, not just the screen.
  void captionEditedInPlace() {
    QFETCH(bool, hex);
    Forms forms;
    QVERIFY(forms.Show());
    tarvil::ui::MainWindow& f = forms.form;
    forms.Open(files_.sample);
    forms.Click(hex ? f.button(tarvil::Button::kDump) : f.button(tarvil::Button::kDosHeader));
    QTableView* view = hex ? f.hex_table : f.data_table;
    const QStringList before = RowCells(view, 2);

    QAbstractItemModel* model = view->model();
    // Flags and setData are both checked: flags keep the editor from opening on other columns,
    // while setData must refuse a write that comes without an editor.
    QVERIFY(model->flags(model->index(2, 0)) & Qt::ItemIsEditable);
    QVERIFY(!(model->flags(model->index(2, 1)) & Qt::ItemIsEditable));
    QVERIFY(!model->setData(model->index(2, 3), QStringLiteral("no")));

    // F2 on the current row opens the editor on its first cell.
    view->setFocus();
    view->setCurrentIndex(model->index(2, 0));
    QTest::keyClick(view, Qt::Key_F2);
    // An item view makes its editor a child of the viewport. None is found if F2 opened nothing,
    // and the check stops the test before the pointer is used.
    auto* editor = view->viewport()->findChild<QLineEdit*>();
    QVERIFY(editor != nullptr);
    editor->selectAll();
    editor->insert(QStringLiteral("мой"));  // keyClicks types ASCII only
    QTest::keyClick(editor, Qt::Key_Return);

    // The expected row is the old one with its first cell replaced, so a change to any other cell
    // fails too.
    QStringList after = before;
    after[0] = QStringLiteral("мой");
    // The delegate commits the edit from the event loop.
    QTRY_COMPARE(RowCells(view, 2), after);
    const tarvil::Table& rows = hex ? f.model().HexTable() : f.model().DataTable();
    // Guards the access to row 2 below, since the table is read directly here and not through the
    // view.
    QVERIFY(rows.size() > 2);
    QCOMPARE(QString::fromStdString(std::string(rows.Cell(2, 0))), QStringLiteral("мой"));
    QCOMPARE(RowCount(view), hex ? 16 : 17);
  }
};

// Supplies main() with a QApplication, which widgets need. The .moc file is included after it
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
