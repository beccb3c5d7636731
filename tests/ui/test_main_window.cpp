// The main window driven by clicks: the enabling chain, the open dialog
// cancelled and failing, both tables and the size label after each view, the
// dump page with edtAddr, and what "Закрыть" leaves on screen.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <memory>

#include "Fixture.h"
#include "stream.h"
#include "views.h"

using tarvil::ui::testing::Forms;
using tarvil::ui::testing::kClosed;
using tarvil::ui::testing::kOpened;
using tarvil::ui::testing::RowCells;
using tarvil::ui::testing::RowCount;
using tarvil::ui::testing::SampleFiles;
using tarvil::ui::testing::ShowsRows;
using tarvil::ui::testing::WriteTemp;

namespace {

const QStringList kAfterDos = {"btnClose", "Button1", "Button2", "Button4", "Button6"};
const QStringList kAfterPe = {"btnClose", "Button1", "Button2", "Button3",
                              "Button4",  "Button5", "Button6"};
const QStringList kDosAfterPe = {"btnClose", "Button1", "Button2", "Button4", "Button5", "Button6"};

void TypeAddress(Forms& forms, const QString& text) {
  forms.form.edtAddr->clear();
  QTest::keyClicks(forms.form.edtAddr, text);
}

bool HasCellContaining(const QAbstractItemView* view, int column, const QString& text) {
  for (int row = 0; row < RowCount(view); ++row) {
    if (RowCells(view, row)[column].contains(text)) return true;
  }
  return false;
}

}  // namespace

class TestMainWindow : public QObject {
  Q_OBJECT

 private:
  SampleFiles files_;

 private slots:
  void initTestCase() { QVERIFY(files_.Write("plain.exe")); }

  void enablingChain() {
    Forms forms;
    QVERIFY(forms.Show());
    tarvil::ui::TForm1& f = forms.form;
    // After each click: the enabled buttons, and whether the dump covers the field table.
    struct Step {
      const char* what;
      std::function<void()> click;
      QStringList enabled;
      bool dump_shown;
    };
    const std::vector<Step> steps = {
        {"start", [] {}, kClosed, false},
        {"open", [&] { forms.Open(files_.sample); }, kOpened, false},
        {"dump", [&] { forms.Click(f.Button4); }, kOpened, true},
        {"DOS Header", [&] { forms.Click(f.Button1); }, kAfterDos, false},
        {"PE Header", [&] { forms.Click(f.Button2); }, kAfterPe, false},
        {"dump again", [&] { forms.Click(f.Button4); }, kAfterPe, true},
        {"Section Header", [&] { forms.Click(f.Button3); }, kAfterPe, false},
        {"dump, third", [&] { forms.Click(f.Button4); }, kAfterPe, true},
        {"Import Dir Table", [&] { forms.Click(f.Button5); }, kAfterPe, false},
        {"dump, fourth", [&] { forms.Click(f.Button4); }, kAfterPe, true},
        {"save, closed by the close box", [&] { forms.Click(f.Button6); }, kAfterPe, true},
        {"DOS Header again", [&] { forms.Click(f.Button1); }, kDosAfterPe, false},
        {"PE Header again", [&] { forms.Click(f.Button2); }, kAfterPe, false},
        {"dump, fifth", [&] { forms.Click(f.Button4); }, kAfterPe, true},
        {"close", [&] { forms.Click(f.btnClose); }, kClosed, true},
        {"disabled view button", [&] { forms.Click(f.Button1); }, kClosed, true},
        {"open cancelled", [&] { forms.Click(f.btnOpen); }, kClosed, false},
        {"open another file", [&] { forms.Open(files_.plain); }, kOpened, false},
        {"DOS Header of it", [&] { forms.Click(f.Button1); }, kAfterDos, false},
        {"close again", [&] { forms.Click(f.btnClose); }, kClosed, false},
    };
    for (const Step& step : steps) {
      step.click();
      const QString what = QString::fromLatin1(step.what);
      QVERIFY2(forms.Enabled() == step.enabled,
               qPrintable(QStringLiteral("after %1: %2").arg(what, forms.Enabled().join(' '))));
      QVERIFY2(f.lsvHex->isVisible() == step.dump_shown, qPrintable(what));
      QVERIFY(f.lsvData->isVisible());
      QVERIFY(f.edtAddr->isEnabled());
    }
    QVERIFY(forms.dialogs.errors.isEmpty());
    QCOMPARE(forms.dialogs.modal_calls, 1);
    QCOMPARE(forms.dialogs.open_calls, 3);
  }

  void openCancelledHidesTheDump() {
    Forms forms;
    QVERIFY(forms.Show());
    tarvil::ui::TForm1& f = forms.form;
    forms.Open(files_.sample);
    forms.Click(f.Button1);
    forms.Click(f.Button4);
    QVERIFY(f.lsvHex->isVisible());
    forms.Click(f.btnClose);
    QVERIFY(f.lsvHex->isVisible());

    bool hidden_while_asking = false;
    forms.dialogs.while_open = [&] { hidden_while_asking = !f.lsvHex->isVisible(); };
    forms.Click(f.btnOpen);  // no answer: cancelled
    QVERIFY(hidden_while_asking);
    QVERIFY(!f.lsvHex->isVisible());
    QVERIFY(f.lsvData->isVisible());
    QCOMPARE(RowCount(f.lsvData), 17);
    QCOMPARE(forms.Enabled(), kClosed);
    QCOMPARE(f.edtFileName->text(), QString());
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

  void openFailing() {
    QFETCH(QString, path);
    QFETCH(bool, held);
    std::unique_ptr<tarvil::FileStream> holder;
    if (held) holder = tarvil::FileStream::OpenRead(path.toStdString());

    Forms forms;
    QVERIFY(forms.Show());
    tarvil::ui::TForm1& f = forms.form;
    forms.Open(files_.sample);
    forms.Click(f.Button4);
    forms.Click(f.btnClose);
    QVERIFY(f.lsvHex->isVisible());

    forms.Open(path);
    QCOMPARE(forms.dialogs.errors, QStringList{QStringLiteral("Cannot open file %1.").arg(path)});
    QCOMPARE(f.edtFileName->text(), path);
    QCOMPARE(forms.Enabled(), kClosed);
    QVERIFY(!f.lsvHex->isVisible());
    QVERIFY(!f.model().FilePosition());

    // The window goes on as before; a released file opens.
    holder.reset();
    const QString next = held ? path : files_.sample;
    forms.Open(next);
    QCOMPARE(forms.dialogs.errors.size(), 1);
    QCOMPARE(forms.Enabled(), kOpened);
    QCOMPARE(f.edtFileName->text(), next);
  }

  void closeLeavesTheScreen() {
    Forms forms;
    QVERIFY(forms.Show());
    tarvil::ui::TForm1& f = forms.form;
    forms.Open(files_.sample);
    QCOMPARE(f.edtFileName->text(), files_.sample);
    forms.Click(f.Button1);
    forms.Click(f.Button4);
    const QStringList first_field_row = RowCells(f.lsvData, 0);
    const QStringList first_hex_row = RowCells(f.lsvHex, 0);
    QCOMPARE(f.edtAddr->text(), QStringLiteral("100"));

    forms.Click(f.btnClose);
    QCOMPARE(f.edtFileName->text(), QString());
    QCOMPARE(forms.Enabled(), kClosed);
    QVERIFY(!f.model().FilePosition());
    QVERIFY(f.lsvHex->isVisible());
    QCOMPARE(RowCount(f.lsvData), 17);
    QCOMPARE(RowCells(f.lsvData, 0), first_field_row);
    QCOMPARE(RowCount(f.lsvHex), 16);
    QCOMPARE(RowCells(f.lsvHex, 0), first_hex_row);
    QCOMPARE(f.labSize->text(), QStringLiteral("Размер = 40 "));
    QCOMPARE(f.edtAddr->text(), QStringLiteral("100"));
  }

  void reopenKeepsRowsUntilAView() {
    Forms forms;
    QVERIFY(forms.Show());
    tarvil::ui::TForm1& f = forms.form;
    forms.Open(files_.sample);
    forms.Click(f.Button1);
    forms.Click(f.Button2);
    const QStringList pe_row = RowCells(f.lsvData, 1);
    forms.Click(f.btnClose);
    forms.Open(files_.plain);
    QCOMPARE(RowCount(f.lsvData), 51);
    QCOMPARE(RowCells(f.lsvData, 1), pe_row);
    QCOMPARE(f.labSize->text(), QStringLiteral("Размер = F8 "));
    QCOMPARE(forms.Enabled(), kOpened);
    forms.Click(f.Button1);
    QCOMPARE(RowCount(f.lsvData), 17);
    QVERIFY(ShowsRows(f.lsvData, f.model().lsvData()));
    // e_lfanew of the second file.
    QCOMPARE(RowCells(f.lsvData, 16)[3], QStringLiteral("C0"));
  }

  void views_data() {
    QTest::addColumn<QString>("clicks");  // D, P, S, I: the view buttons in turn
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("shown");  // a text that one cell of that column holds
    QTest::newRow("DOS Header") << "D" << 17 << "Размер = 40 " << 3 << "MZ";
    QTest::newRow("PE Header") << "DP" << 51 << "Размер = F8 " << 3 << "PE";
    QTest::newRow("Section Header") << "DPS" << 6 << "Размер = 28 " << 3 << ".text";
    QTest::newRow("next Section Header") << "DPSS" << 6 << "Размер = 28 " << 3 << ".data";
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
    tarvil::ui::TForm1& f = forms.form;
    forms.Open(files_.sample);
    forms.Click(f.Button4);
    QVERIFY(f.lsvHex->isVisible());
    const QStringList hex_row = RowCells(f.lsvHex, 0);
    for (const QChar click : clicks) {
      QPushButton* button = click == 'D'   ? f.Button1
                            : click == 'P' ? f.Button2
                            : click == 'S' ? f.Button3
                                           : f.Button5;
      forms.Click(button);
      // Every header view uncovers the field table.
      QVERIFY(!f.lsvHex->isVisible());
      QVERIFY(f.lsvData->isVisible());
      QVERIFY(ShowsRows(f.lsvData, f.model().lsvData()));
    }
    if (rows >= 0) QCOMPARE(RowCount(f.lsvData), rows);
    QVERIFY(RowCount(f.lsvData) > 0);
    QCOMPARE(f.labSize->text(), label);
    QVERIFY2(HasCellContaining(f.lsvData, column, shown), qPrintable(shown));
    // The views leave the dump's rows alone.
    QCOMPARE(RowCells(f.lsvHex, 0), hex_row);
    QVERIFY(forms.dialogs.errors.isEmpty());
    QVERIFY(forms.dialogs.messages.isEmpty());
  }

  void importNotFoundLeavesTheRows() {
    Forms forms;
    QVERIFY(forms.Show());
    tarvil::ui::TForm1& f = forms.form;
    forms.Open(files_.plain);
    forms.Click(f.Button1);
    forms.Click(f.Button2);
    const QStringList row = RowCells(f.lsvData, 20);
    forms.Click(f.Button5);
    QCOMPARE(forms.dialogs.messages, QStringList{QString::fromStdString(tarvil::kImportNotFound)});
    QCOMPARE(RowCount(f.lsvData), 51);
    QCOMPARE(RowCells(f.lsvData, 20), row);
    QCOMPARE(f.labSize->text(), QStringLiteral("Размер = F8 "));
    QVERIFY(forms.dialogs.errors.isEmpty());
  }

  void dumpPage_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("first");    // caption of the first row
    QTest::addColumn<QString>("address");  // edtAddr afterwards
    QTest::addColumn<QString>("error");
    QTest::newRow("full page") << "0" << 16 << "0"
                               << "100"
                               << "";
    QTest::newRow("leading zeros") << "0010" << 16 << "10"
                                   << "110"
                                   << "";
    QTest::newRow("lower case") << "ff" << 16 << "FF"
                                << "1FF"
                                << "";
    QTest::newRow("short page") << "7F8" << 1 << "7F8"
                                << "7F8"
                                << "";
    QTest::newRow("past the end") << "800" << 0 << ""
                                  << "800"
                                  << "";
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
    tarvil::ui::TForm1& f = forms.form;
    forms.Open(files_.sample);
    forms.Click(f.Button1);
    const QString label = f.labSize->text();
    TypeAddress(forms, typed);
    forms.Click(f.Button4);

    QVERIFY(f.lsvHex->isVisible());
    QCOMPARE(RowCount(f.lsvHex), rows);
    QVERIFY(ShowsRows(f.lsvHex, f.model().lsvHex()));
    if (rows > 0) QCOMPARE(RowCells(f.lsvHex, 0)[0], first);
    QCOMPARE(f.edtAddr->text(), address);
    QCOMPARE(forms.dialogs.errors, error.isEmpty() ? QStringList() : QStringList(error));
    // The dump touches neither the field table nor the label.
    QCOMPARE(RowCount(f.lsvData), 17);
    QCOMPARE(f.labSize->text(), label);
  }

  void dumpRowTexts() {
    Forms forms;
    QVERIFY(forms.Show());
    tarvil::ui::TForm1& f = forms.form;
    forms.Open(files_.sample);
    forms.Click(f.Button4);
    const QStringList row = RowCells(f.lsvHex, 0);
    QCOMPARE(row[0], QStringLiteral("0"));
    QCOMPARE(row[1], QStringLiteral("0"));
    QCOMPARE(row[2], QStringLiteral("4D 5A 90 00 03 00 00 00 04 00 00 00 FF FF 00 00 "));
    QCOMPARE(row[3].size(), 16);
    QVERIFY(row[3].startsWith(QStringLiteral("MZ")));
    QCOMPARE(RowCells(f.lsvHex, 15)[0], QStringLiteral("F0"));
  }

  void errorLeavesTheWindowWorking() {
    Forms forms;
    QVERIFY(forms.Show());
    tarvil::ui::TForm1& f = forms.form;
    forms.Open(files_.sample);
    TypeAddress(forms, QStringLiteral("x"));
    forms.Click(f.Button4);
    QCOMPARE(forms.dialogs.errors.size(), 1);
    QCOMPARE(forms.Enabled(), kOpened);
    TypeAddress(forms, QStringLiteral("700"));
    forms.Click(f.Button4);
    QCOMPARE(forms.dialogs.errors.size(), 1);
    QCOMPARE(RowCount(f.lsvHex), 16);
    QCOMPARE(f.edtAddr->text(), QStringLiteral("800"));
    forms.Click(f.Button1);
    QCOMPARE(RowCount(f.lsvData), 17);
    QVERIFY(!f.lsvHex->isVisible());
  }

  void captionEditedInPlace_data() {
    QTest::addColumn<bool>("hex");
    QTest::newRow("lsvData") << false;
    QTest::newRow("lsvHex") << true;
  }

  void captionEditedInPlace() {
    QFETCH(bool, hex);
    Forms forms;
    QVERIFY(forms.Show());
    tarvil::ui::TForm1& f = forms.form;
    forms.Open(files_.sample);
    forms.Click(hex ? f.Button4 : f.Button1);
    QTableView* view = hex ? f.lsvHex : f.lsvData;
    const QStringList before = RowCells(view, 2);

    QAbstractItemModel* model = view->model();
    QVERIFY(model->flags(model->index(2, 0)) & Qt::ItemIsEditable);
    QVERIFY(!(model->flags(model->index(2, 1)) & Qt::ItemIsEditable));
    QVERIFY(!model->setData(model->index(2, 3), QStringLiteral("no")));

    // F2 on the current row opens the editor on its first cell.
    view->setFocus();
    view->setCurrentIndex(model->index(2, 0));
    QTest::keyClick(view, Qt::Key_F2);
    auto* editor = view->viewport()->findChild<QLineEdit*>();
    QVERIFY(editor != nullptr);
    editor->selectAll();
    editor->insert(QStringLiteral("мой"));  // keyClicks types ASCII only
    QTest::keyClick(editor, Qt::Key_Return);

    QStringList after = before;
    after[0] = QStringLiteral("мой");
    // The delegate commits the edit from the event loop.
    QTRY_COMPARE(RowCells(view, 2), after);
    const tarvil::Table& rows = hex ? f.model().lsvHex() : f.model().lsvData();
    QVERIFY(rows.size() > 2);
    QCOMPARE(QString::fromStdString(std::string(rows.Cell(2, 0))), QStringLiteral("мой"));
    QCOMPARE(RowCount(view), hex ? 16 : 17);
  }
};

QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
