// Details of the desktop a new user meets: a file from outside the window
// shows its DOS header, the save picker's filter and the export format agree,
// a right-click selects the row its menu copies, the keys of "Открыть" and
// "Закрыть", and the open dialog's filter for PE images.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QWindow>
#include <functional>

#include "Fixture.h"
#include "ListView.h"

using tarvil::Button;
using tarvil::ui::testing::Forms;
using tarvil::ui::testing::kClosed;
using tarvil::ui::testing::RowCells;
using tarvil::ui::testing::RowCount;
using tarvil::ui::testing::SampleFiles;

namespace {

// What the main window shows: the file's name, the enabled buttons, which
// table is in sight and every row of the tables in sight.
QStringList Shown(Forms& forms) {
  tarvil::ui::MainWindow& f = forms.form;
  QStringList shown{QStringLiteral("file ") + f.file_name_box->text(),
                    QStringLiteral("enabled ") + forms.Enabled().join(QLatin1Char(',')),
                    QStringLiteral("dump in sight %1").arg(f.hex_table->isVisible())};
  for (const QTableView* view : {f.data_table, f.hex_table}) {
    if (!view->isVisible()) continue;
    for (int row = 0; row < RowCount(view); ++row) {
      shown << view->objectName() + QLatin1Char(' ') + RowCells(view, row).join(QLatin1Char('\t'));
    }
  }
  return shown;
}

// Clicks the view buttons named by letters: D, P, S for the header views, H
// for "Показать Dump".
void ClickAll(Forms& forms, const QString& clicks) {
  for (const QChar click : clicks) {
    const Button b = click == 'D'   ? Button::kDosHeader
                     : click == 'P' ? Button::kPeHeader
                     : click == 'S' ? Button::kSectionHeader
                                    : Button::kDump;
    forms.Click(forms.form.button(b));
  }
}

// Drags a file over the middle of the window and drops it there, as the
// platform does; true when the window takes it.
bool DropFile(QWidget& window, const QString& path) {
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(path)});
  const QPointF point = QPointF(window.rect().center());
  QDragEnterEvent enter(point.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window.windowHandle(), &enter);
  if (!enter.isAccepted()) return false;
  QDropEvent drop(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window.windowHandle(), &drop);
  return drop.isAccepted();
}

// Runs act while a modal dialog or popup started by start is on screen:
// polls for it, hands it to act, and gives up after about three seconds.
// True when act ran.
bool WhileOnScreen(const std::function<QWidget*()>& find, const std::function<void(QWidget*)>& act,
                   const std::function<void()>& start) {
  bool ran = false;
  int tries = 0;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (QWidget* widget = find()) {
      poll.stop();
      act(widget);
      ran = true;
    } else if (++tries > 300) {
      poll.stop();
    }
  });
  poll.start(10);
  start();
  if (!QTest::qWaitFor([&] { return !poll.isActive(); }, 5000)) poll.stop();
  return ran;
}

bool Activate(QWidget& window) {
  QApplication::setActiveWindow(&window);
  return QTest::qWaitForWindowActive(&window);
}

}  // namespace

class DesktopDetailsTest : public QObject {
  Q_OBJECT

  SampleFiles files_;

 private slots:
  void initTestCase() { QVERIFY(files_.Write("plain.dll")); }

  // --- A file from outside the window ---

  void outsideFileShowsItsDosHeader_data() {
    QTest::addColumn<QString>("how");     // "command line" or "drop"
    QTest::addColumn<QString>("before");  // clicks after opening the sample first; "-" for none
    QTest::addColumn<QString>("file");    // "plain" or "missing"
    for (const char* how : {"command line", "drop"}) {
      for (const char* before : {"-", "P", "PS", "H"}) {
        QTest::addRow("%s after %s", how, before) << how << before << "plain";
      }
      QTest::addRow("%s, a missing file after P", how) << how << "P"
                                                       << "missing";
    }
  }

  void outsideFileShowsItsDosHeader() {
    QFETCH(QString, how);
    QFETCH(QString, before);
    QFETCH(QString, file);
    const QString path = file == "plain" ? files_.plain : files_.dir.filePath("missing.exe");

    // What the window should show: a successful open, as "Открыть" with the
    // file chosen and then "DOS Header"; a failed one, what the model's open
    // alone leaves. Worked out first, in forms that are gone before the test's
    // own opens the files, which the program holds for itself while open.
    QStringList want;
    {
      Forms expected;
      QVERIFY(expected.Show());
      if (file == "plain") {
        expected.Open(path);
        ClickAll(expected, QStringLiteral("D"));
      } else {
        if (before != "-") {
          expected.Open(files_.sample);
          ClickAll(expected, before);
        }
        try {
          expected.form.model().OpenFile(path.toStdString());
        } catch (...) {
          // The window's guard shows this error as an error box.
        }
        expected.form.Sync();
      }
      QVERIFY(expected.dialogs.errors.isEmpty());
      want = Shown(expected);
    }

    Forms forms;
    QVERIFY(forms.Show());
    tarvil::ui::MainWindow& f = forms.form;
    if (before != "-") {
      forms.Open(files_.sample);
      ClickAll(forms, before);
    }
    const QStringList shown_before = Shown(forms);

    if (how == "drop") {
      QCOMPARE(DropFile(f, path), true);
    } else {
      f.OpenFile(path);
    }
    QTRY_COMPARE(Shown(forms), want);
    if (file == "plain") {
      QVERIFY(forms.dialogs.errors.isEmpty());
      QCOMPARE(RowCount(f.data_table), 17);
      QVERIFY(!f.hex_table->isVisible());
      QVERIFY(Shown(forms) != shown_before);
    } else {
      QCOMPARE(forms.dialogs.errors.size(), 1);
    }
  }

  // --- The save picker and the format ---

  void pickerAndFormatAgree_data() {
    QTest::addColumn<bool>("bin");             // the format chosen before "..."
    QTest::addColumn<QString>("answer");       // the picked name; "" for a cancel
    QTest::addColumn<QString>("filter");       // the filter left in the picker; "" keeps it
    QTest::addColumn<QString>("opened_with");  // the picker's filter at its start
    QTest::addColumn<bool>("bin_after");
    const QString csv = QStringLiteral("CSV-файл (*.csv)");
    const QString bin = QStringLiteral("BIN-файл (*.bin)");
    QTest::newRow("CSV, kept") << false << "a.csv"
                               << "" << csv << false;
    QTest::newRow("BIN, kept") << true << "a.bin"
                               << "" << bin << true;
    QTest::newRow("CSV, BIN-файл picked") << false << "a.bin" << bin << csv << true;
    QTest::newRow("BIN, CSV-файл picked") << true << "a.csv" << csv << bin << false;
    QTest::newRow("CSV, BIN-файл then cancelled") << false << "" << bin << csv << false;
    QTest::newRow("BIN, CSV-файл then cancelled") << true << "" << csv << bin << true;
  }

  void pickerAndFormatAgree() {
    QFETCH(bool, bin);
    QFETCH(QString, answer);
    QFETCH(QString, filter);
    QFETCH(QString, opened_with);
    QFETCH(bool, bin_after);
    Forms forms;
    QVERIFY(forms.Show());
    forms.form.OpenFile(files_.sample);
    tarvil::ui::SaveDialog& save = forms.save;
    const QString picked = answer.isEmpty() ? QString() : files_.dir.filePath(answer);
    forms.dialogs.save_answers = {answer.isEmpty() ? std::nullopt : std::optional(picked)};
    forms.dialogs.save_filter_answers = {filter.isEmpty() ? std::nullopt : std::optional(filter)};
    QString name;
    bool bin_shown = !bin_after;
    forms.dialogs.on_modal = [&](QDialog&) {
      (bin ? save.bin_button : save.csv_button)->click();
      save.browse_button->click();
      name = save.file_name_box->text();
      bin_shown = save.bin_button->isChecked();
      return static_cast<int>(tarvil::ModalResult::kCancel);
    };
    forms.Click(forms.form.button(Button::kSave));
    QCOMPARE(forms.dialogs.save_calls, 1);
    QCOMPARE(forms.dialogs.save_filters, QStringList{opened_with});
    QCOMPARE(bin_shown, bin_after);
    QCOMPARE(save.csv_button->isChecked(), !bin_after);
    QCOMPARE(forms.form.model().save_dialog().format,
             bin_after ? tarvil::ExportFormat::kBin : tarvil::ExportFormat::kCsv);
    if (!answer.isEmpty()) QCOMPARE(name, picked);
    QVERIFY(forms.dialogs.errors.isEmpty());
  }

  // Qt's own picker opens with the filter it is given and hands back the one
  // the user leaves selected.
  void qtPickerFilter_data() {
    QTest::addColumn<QString>("given");
    QTest::addColumn<int>("moves");  // steps down (up when negative) in the list of types
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("name");
    const QString csv = QStringLiteral("CSV-файл (*.csv)");
    const QString bin = QStringLiteral("BIN-файл (*.bin)");
    QTest::newRow("CSV kept") << csv << 0 << csv << "q1.csv";
    QTest::newRow("BIN kept") << bin << 0 << bin << "q2.bin";
    QTest::newRow("CSV to BIN") << csv << 1 << bin << "q3.bin";
    QTest::newRow("BIN to CSV") << bin << -1 << csv << "q4.csv";
  }

  void qtPickerFilter() {
    QFETCH(QString, given);
    QFETCH(int, moves);
    QFETCH(QString, chosen);
    QFETCH(QString, name);
    QWidget parent;
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    tarvil::ui::QtDialogs dialogs;
    QString filter = given;
    QString opened_with;
    std::optional<QString> path;
    const QString typed = QFileInfo(name).completeBaseName();
    const bool ran = WhileOnScreen(
        [] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); },
        [&](QWidget* widget) {
          auto* picker = static_cast<QFileDialog*>(widget);
          opened_with = picker->selectedNameFilter();
          picker->setDirectory(files_.dir.path());
          auto* types = picker->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
          auto* edit = picker->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
          if (types == nullptr || edit == nullptr) {
            picker->reject();
            return;
          }
          for (int i = 0; i < std::abs(moves); ++i) {
            QTest::keyClick(types, moves > 0 ? Qt::Key_Down : Qt::Key_Up);
          }
          edit->clear();
          QTest::keyClicks(edit, typed);
          QTest::keyClick(edit, Qt::Key_Return);
        },
        [&] { path = dialogs.SaveFile(&parent, filter); });
    QVERIFY(ran);
    QCOMPARE(opened_with, given);
    QVERIFY(path.has_value());
    QCOMPARE(*path, QDir(files_.dir.path()).filePath(name));
    QCOMPARE(filter, chosen);
  }

  // --- Right-click ---

  void rightClickSelectsTheRow_data() {
    QTest::addColumn<bool>("dump");
    QTest::addColumn<int>("selected");  // the row selected before; -1 for none
    QTest::addColumn<int>("row");       // the row under the pointer
    QTest::newRow("another row") << false << 2 << 7;
    QTest::newRow("the selected row") << false << 7 << 7;
    QTest::newRow("nothing selected") << false << -1 << 4;
    QTest::newRow("the last row") << false << 0 << 16;
    QTest::newRow("a dump row") << true << 1 << 9;
  }

  void rightClickSelectsTheRow() {
    QFETCH(bool, dump);
    QFETCH(int, selected);
    QFETCH(int, row);
    Forms forms;
    QVERIFY(forms.Show());
    tarvil::ui::MainWindow& f = forms.form;
    f.OpenFile(files_.sample);
    if (dump) ClickAll(forms, QStringLiteral("H"));
    QTableView* view = dump ? f.hex_table : f.data_table;
    QVERIFY(view->isVisible());
    QVERIFY(row < RowCount(view));
    if (selected >= 0) view->selectRow(selected);
    QGuiApplication::clipboard()->setText(QStringLiteral("untouched"));

    QList<int> selected_in_menu;
    QString entry;
    const QPoint pointer = view->visualRect(view->model()->index(row, 2)).center();
    const bool ran =
        WhileOnScreen([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); },
                      [&](QWidget* widget) {
                        auto* menu = static_cast<QMenu*>(widget);
                        for (const QModelIndex& index : view->selectionModel()->selectedRows()) {
                          selected_in_menu << index.row();
                        }
                        // The first entry that can be picked: above it may
                        // stand the row's meaning.
                        for (QAction* action : menu->actions()) {
                          if (!action->isEnabled() || action->isSeparator()) continue;
                          entry = action->text();
                          action->trigger();
                          break;
                        }
                        menu->close();
                      },
                      [&] {
                        QTest::mouseClick(f.windowHandle(), Qt::RightButton, Qt::NoModifier,
                                          view->viewport()->mapTo(&f, pointer));
                      });
    QVERIFY(ran);
    QCOMPARE(entry, QStringLiteral("Копировать строку"));
    QCOMPARE(selected_in_menu, QList<int>{row});
    QCOMPARE(view->currentIndex().row(), row);
    QCOMPARE(QGuiApplication::clipboard()->text(), RowCells(view, row).join(QLatin1Char('\t')));
  }

  // --- Ctrl+O and Ctrl+W ---

  void openAndCloseKeys_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("open_first");  // a file open before the key
    QTest::addColumn<QString>("focus");    // the control with the keyboard focus
    QTest::addColumn<QString>("answer");   // the open dialog's answer: "sample", "missing", ""
    QTest::addColumn<int>("open_calls");
    QTest::addColumn<QString>("file_after");  // edtFileName after: "sample", "missing" or ""
    QTest::addColumn<int>("errors");
    QTest::newRow("Ctrl+O, nothing open") << int(Qt::Key_O) << false << "lsvData"
                                          << "sample" << 1 << "sample" << 0;
    QTest::newRow("Ctrl+O from edtAddr") << int(Qt::Key_O) << false << "edtAddr"
                                         << "sample" << 1 << "sample" << 0;
    QTest::newRow("Ctrl+O, cancelled") << int(Qt::Key_O) << false << "lsvData"
                                       << "" << 1 << "" << 0;
    QTest::newRow("Ctrl+O, a missing file through the guard")
        << int(Qt::Key_O) << false << "lsvData"
        << "missing" << 1 << "missing" << 1;
    QTest::newRow("Ctrl+O while disabled") << int(Qt::Key_O) << true << "lsvData"
                                           << "sample" << 0 << "sample" << 0;
    QTest::newRow("Ctrl+W, a file open") << int(Qt::Key_W) << true << "lsvData"
                                         << "" << 0 << "" << 0;
    QTest::newRow("Ctrl+W from edtAddr") << int(Qt::Key_W) << true << "edtAddr"
                                         << "" << 0 << "" << 0;
    QTest::newRow("Ctrl+W while disabled") << int(Qt::Key_W) << false << "lsvData"
                                           << "" << 0 << "" << 0;
  }

  void openAndCloseKeys() {
    QFETCH(int, key);
    QFETCH(bool, open_first);
    QFETCH(QString, focus);
    QFETCH(QString, answer);
    QFETCH(int, open_calls);
    QFETCH(QString, file_after);
    QFETCH(int, errors);
    Forms forms;
    QVERIFY(forms.Show());
    tarvil::ui::MainWindow& f = forms.form;
    const QString missing = files_.dir.filePath("missing.exe");
    if (open_first) f.OpenFile(files_.sample);
    if (!answer.isEmpty()) {
      forms.dialogs.open_answers = {answer == "sample" ? files_.sample : missing};
    }
    QVERIFY(Activate(f));
    QWidget* target = f.findChild<QWidget*>(focus);
    QVERIFY(target != nullptr);
    target->setFocus(Qt::TabFocusReason);
    QVERIFY(target->hasFocus());

    QTest::keyClick(target, static_cast<Qt::Key>(key), Qt::ControlModifier);
    QCOMPARE(forms.dialogs.open_calls, open_calls);
    QCOMPARE(forms.dialogs.errors.size(), errors);
    QCOMPARE(f.file_name_box->text(), file_after == "sample"    ? files_.sample
                                      : file_after == "missing" ? missing
                                                                : QString());
    QCOMPARE(f.model().FilePosition().has_value(), file_after == "sample");
    if (file_after != "sample") QCOMPARE(forms.Enabled(), kClosed);
  }

  // --- The open dialog's filters ---

  void openDialogFilters() {
    auto dialog = tarvil::ui::QtDialogs::MakeOpenDialog(nullptr);
    const QStringList filters = dialog->nameFilters();
    QCOMPARE(filters.size(), 4);
    QCOMPARE(filters[0], QStringLiteral("EXE-файл (*.exe)"));
    QCOMPARE(filters[1], QStringLiteral("OBJ-файл (*.obj)"));
    QCOMPARE(filters[2],
             QStringLiteral("PE-файлы (*.exe *.dll *.sys *.efi *.ocx *.cpl *.scr *.drv)"));
    QCOMPARE(filters[3], QStringLiteral("Все файлы (*)"));
    QCOMPARE(dialog->selectedNameFilter(), filters[0]);

    // The PE filter's patterns take the images and nothing else.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QStringList images{"a.exe", "b.dll", "c.sys", "d.efi",
                             "e.ocx", "f.cpl", "g.scr", "h.drv"};
    for (const QString& name : images + QStringList{"i.obj", "j.txt", "exe", "k.exe.bak"}) {
      QFile file(dir.filePath(name));
      QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const qsizetype open = filters[2].indexOf(QLatin1Char('('));
    const QStringList patterns =
        filters[2].mid(open + 1).chopped(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QCOMPARE(QDir(dir.path()).entryList(patterns, QDir::Files, QDir::Name), images);
  }
};

QTEST_MAIN(DesktopDetailsTest)
#include "test_desktop_details.moc"
