// Keys and files from the user's side: Return and keypad Enter on the buttons
// of both windows, the save picker's extension, and files that come from
// outside the program (the command line, a drop, the open dialog's folder).
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <QWindow>

#include "Arguments.h"
#include "Fixture.h"
#include "Opening.h"
#include "file/stream.h"
#include "qt_files.h"

using tarvil::testing::ReadAll;
using tarvil::ui::SaveDialog;
using tarvil::ui::testing::FakeDialogs;
using tarvil::ui::testing::Forms;
using tarvil::ui::testing::kClosed;
using tarvil::ui::testing::kOpened;
using tarvil::ui::testing::RowCount;
using tarvil::ui::testing::SampleFiles;
using tarvil::ui::testing::WriteTemp;

namespace {

// The buttons enabled once a file from outside is open: it shows its DOS header.
const QStringList kDosHeaderShown = {"btnClose", "Button1", "Button2",
                                     "Button4",  "Button6", "btnStructure"};

// Makes window the active one and gives widget the keyboard focus.
bool Focus(QWidget& window, QWidget* widget) {
  // A dialog shown from a click handler is not activated by the offscreen
  // platform on its own.
  QApplication::setActiveWindow(&window);
  if (!QTest::qWaitForWindowActive(&window)) return false;
  widget->setFocus(Qt::TabFocusReason);
  return widget->hasFocus();
}

// What the main window shows after a key: the open dialog asked, a dump page,
// field rows, or nothing new.
QString MainWindowOutcome(Forms& forms) {
  if (forms.dialogs.open_calls > 0) return QStringLiteral("open dialog");
  if (forms.form.hex_table->isVisible()) {
    return QStringLiteral("dump %1").arg(RowCount(forms.form.hex_table));
  }
  if (RowCount(forms.form.data_table) > 0) {
    return QStringLiteral("rows %1").arg(RowCount(forms.form.data_table));
  }
  return QStringLiteral("nothing");
}

// Works the save picker as a user: picks a filter with the keyboard (Down and
// Up in its list of types), types a name and presses Return. The picked name,
// or nothing when the dialog did not take it.
std::optional<QString> UsePicker(QFileDialog& dialog, const QString& folder,
                                 const QString& filter_keys, const QString& typed) {
  dialog.setDirectory(folder);
  dialog.show();
  if (!QTest::qWaitForWindowExposed(&dialog)) return std::nullopt;
  auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
  auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  if (types == nullptr || name == nullptr) return std::nullopt;
  for (const QChar key : filter_keys)
    QTest::keyClick(types, key == 'v' ? Qt::Key_Down : Qt::Key_Up);
  name->clear();
  QTest::keyClicks(name, typed);
  QTest::keyClick(name, Qt::Key_Return);
  if (dialog.isVisible() || dialog.result() != QDialog::Accepted) return std::nullopt;
  return dialog.selectedFiles().value(0);
}

// Dialogs whose save picker is Qt's own, used as a user would.
class PickerDialogs : public FakeDialogs {
 public:
  QString folder;
  QString filter_keys;
  QString typed;

  std::optional<QString> SaveFile(QWidget* parent, QString& filter) override {
    ++save_calls;
    auto dialog = tarvil::ui::QtDialogs::MakeSaveDialog(parent, filter);
    std::optional<QString> path = UsePicker(*dialog, folder, filter_keys, typed);
    if (path) filter = dialog->selectedNameFilter();
    return path;
  }
};

// Drags data over the middle of widget, as the platform does, through the
// window, which finds the control that takes drops there; drops it there when
// taken. True when taken.
bool DragAndDrop(QWidget* widget, const QMimeData& data) {
  QWindow* window = widget->window()->windowHandle();
  const QPointF point = widget->mapTo(widget->window(), widget->rect().center());
  QDragEnterEvent enter(point.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window, &enter);
  if (!enter.isAccepted()) {
    QDragLeaveEvent leave;
    QApplication::sendEvent(window, &leave);
    return false;
  }
  QDropEvent drop(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window, &drop);
  return drop.isAccepted();
}

}  // namespace

class TestKeysAndFiles : public QObject {
  Q_OBJECT

 private:
  SampleFiles files_;

 private slots:
  void initTestCase() { QVERIFY(files_.Write("plain.dll")); }

  // --- Return and Enter ---

  void enterClicksMainWindowButtons_data() {
    QTest::addColumn<bool>("open");  // a file is open first
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("Return on Открыть")
        << false << "btnOpen" << int(Qt::Key_Return) << 0 << "open dialog";
    QTest::newRow("keypad Enter on DOS Header")
        << true << "Button1" << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << "rows 17";
    QTest::newRow("Return on Показать Dump")
        << true << "Button4" << int(Qt::Key_Return) << 0 << "dump 16";
    QTest::newRow("Space on DOS Header, as before")
        << true << "Button1" << int(Qt::Key_Space) << 0 << "rows 17";
    QTest::newRow("Ctrl+Return on DOS Header")
        << true << "Button1" << int(Qt::Key_Return) << int(Qt::ControlModifier) << "nothing";
    QTest::newRow("Return in edtAddr shows the page there")
        << true << "edtAddr" << int(Qt::Key_Return) << 0 << "dump 16";
    QTest::newRow("Return in edtAddr with no file")
        << false << "edtAddr" << int(Qt::Key_Return) << 0 << "nothing";
  }

  void enterClicksMainWindowButtons() {
    QFETCH(bool, open);
    QFETCH(QString, control);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, outcome);
    Forms forms;
    QVERIFY(forms.Show());
    if (open) {
      // Through "Открыть", which shows no rows yet, so the key's click is seen.
      forms.Open(files_.sample);
      QCOMPARE(forms.Enabled(), kOpened);
      forms.dialogs.open_calls = 0;
    }
    auto* widget = forms.form.findChild<QWidget*>(control);
    QVERIFY(widget != nullptr);
    QVERIFY(Focus(forms.form, widget));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(MainWindowOutcome(forms), outcome);
    QVERIFY(forms.dialogs.errors.isEmpty());
  }

  void keysInTheSaveDialog_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("Return on OK") << "btnOK" << int(Qt::Key_Return) << 0 << "exported";
    QTest::newRow("keypad Enter on OK")
        << "btnOK" << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << "exported";
    QTest::newRow("Return on Cancel") << "btnCancel" << int(Qt::Key_Return) << 0 << "cancelled";
    QTest::newRow("Space on OK, as before") << "btnOK" << int(Qt::Key_Space) << 0 << "exported";
    QTest::newRow("Escape in a box closes as Cancel")
        << "edtBegAddr" << int(Qt::Key_Escape) << 0 << "cancelled";
    QTest::newRow("Return in a box leaves the dialog open")
        << "edtFileName" << int(Qt::Key_Return) << 0 << "open";
  }

  void keysInTheSaveDialog() {
    QFETCH(QString, control);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, outcome);
    Forms forms;
    QVERIFY(forms.Show());
    forms.form.OpenFile(files_.sample);
    const QString out =
        files_.dir.filePath(QStringLiteral("keys-%1.csv").arg(QTest::currentDataTag()));
    QFile::remove(out);
    bool still_open = false;
    forms.dialogs.on_modal = [&](QDialog& dialog) {
      auto& save = dynamic_cast<SaveDialog&>(dialog);
      save.file_name_box->setText(out);
      dialog.show();
      if (!Focus(dialog, dialog.findChild<QWidget*>(control))) return -1;
      QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
      still_open = dialog.isVisible();
      if (still_open) save.cancel_button->click();
      return dialog.result();
    };
    forms.Click(forms.form.button(tarvil::Button::kSave));
    QCOMPARE(forms.dialogs.modal_calls, 1);
    const QString seen = still_open           ? QStringLiteral("open")
                         : QFile::exists(out) ? QStringLiteral("exported")
                                              : QStringLiteral("cancelled");
    QCOMPARE(seen, outcome);
    if (outcome == "exported") QCOMPARE(ReadAll(out).size(), 1568);
    QVERIFY(forms.dialogs.errors.isEmpty());
  }

  // --- The save picker's extension ---

  void savePickerExtension_data() {
    QTest::addColumn<QString>("filter_keys");  // v: Down, ^: Up in the list of types
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("picked");
    QTest::newRow("CSV-файл, no extension") << ""
                                            << "out1"
                                            << "out1.csv";
    QTest::newRow("BIN-файл, no extension") << "v"
                                            << "out1"
                                            << "out1.bin";
    QTest::newRow("BIN-файл, then CSV-файл again") << "v^"
                                                   << "out1"
                                                   << "out1.csv";
    QTest::newRow("BIN-файл, an extension of the user's") << "v"
                                                          << "out1.txt"
                                                          << "out1.txt";
    QTest::newRow("BIN-файл, a .csv name kept") << "v"
                                                << "out1.csv"
                                                << "out1.csv";
  }

  void savePickerExtension() {
    QFETCH(QString, filter_keys);
    QFETCH(QString, typed);
    QFETCH(QString, picked);
    auto dialog = tarvil::ui::QtDialogs::MakeSaveDialog(nullptr);
    const std::optional<QString> name = UsePicker(*dialog, files_.dir.path(), filter_keys, typed);
    QVERIFY(name.has_value());
    QCOMPARE(*name, QDir(files_.dir.path()).filePath(picked));
  }

  // The picker opens with the filter of the format chosen in the dialog, and
  // the filter confirmed in it chooses the format.
  void pickerChoosesTheFormat_data() {
    QTest::addColumn<bool>("bin");  // the format chosen in the dialog
    QTest::addColumn<QString>("filter_keys");
    QTest::addColumn<QString>("picked");
    QTest::addColumn<QByteArray>("head");
    QTest::newRow("CSV chosen, BIN-файл picked") << false << "v"
                                                 << "out1.bin" << QByteArray("MZ");
    QTest::newRow("BIN chosen, CSV-файл picked") << true << "^"
                                                 << "out1.csv" << QByteArray("0x4D, 0x5A, ");
    QTest::newRow("BIN chosen, its filter kept") << true << ""
                                                 << "out1.bin" << QByteArray("MZ");
  }

  void pickerChoosesTheFormat() {
    QFETCH(bool, bin);
    QFETCH(QString, filter_keys);
    QFETCH(QString, picked);
    QFETCH(QByteArray, head);
    PickerDialogs dialogs;
    dialogs.folder = files_.dir.filePath(QStringLiteral("picked-%1").arg(bin));
    QVERIFY(QDir().mkpath(dialogs.folder));
    dialogs.filter_keys = filter_keys;
    dialogs.typed = QStringLiteral("out1");
    tarvil::ui::MainWindow form(dialogs);
    SaveDialog save(form.model().save_dialog(), dialogs, &form);
    form.SetSaveDialog(&save);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.OpenFile(files_.sample);
    QString name;
    dialogs.on_modal = [&](QDialog&) {
      (bin ? save.bin_button : save.csv_button)->click();
      save.browse_button->click();
      name = save.file_name_box->text();
      // The radio buttons follow the filter confirmed in the picker.
      if (save.bin_button->isChecked() != picked.endsWith(QStringLiteral(".bin"))) return -1;
      save.ok_button->click();
      return save.result();
    };
    QTest::mouseClick(form.button(tarvil::Button::kSave), Qt::LeftButton);
    QCOMPARE(dialogs.save_calls, 1);
    QCOMPARE(name, QDir(dialogs.folder).filePath(picked));
    QVERIFY(dialogs.errors.isEmpty());
    QVERIFY(ReadAll(name).startsWith(head));
  }

  // --- Files from outside ---

  void commandLine_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("help");
    QTest::addColumn<QString>("error");
    QTest::newRow("nothing") << QStringList{} << "" << false << "";
    QTest::newRow("one file") << QStringList{"prog.exe"} << "prog.exe" << false << "";
    QTest::newRow("a path with blanks")
        << QStringList{"my files/a b.dll"} << "my files/a b.dll" << false << "";
    QTest::newRow("a lone dash is a name") << QStringList{"-"} << "-" << false << "";
    QTest::newRow("a name after --") << QStringList{"--", "-odd.exe"} << "-odd.exe" << false << "";
    QTest::newRow("help") << QStringList{"--help"} << "" << true << "";
    QTest::newRow("short help") << QStringList{"-h"} << "" << true << "";
    QTest::newRow("two files") << QStringList{"a.exe", "b.exe"} << "a.exe" << false
                               << "one file at a time";
    QTest::newRow("unknown option")
        << QStringList{"--verbose", "a.exe"} << "" << false << "unknown option --verbose";
    QTest::newRow("unknown short option")
        << QStringList{"a.exe", "-x"} << "a.exe" << false << "unknown option -x";
  }

  void commandLine() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, file);
    QFETCH(bool, help);
    QFETCH(QString, error);
    const tarvil::ui::Arguments parsed = tarvil::ui::ParseArguments(arguments);
    QCOMPARE(parsed.file.value_or(QString()), file);
    QCOMPARE(parsed.help, help);
    QCOMPARE(parsed.error, error);
    QCOMPARE(tarvil::ui::UsageLine(), QStringLiteral("usage: tarvil [FILE]"));
  }

  void openFromOutside_data() {
    QTest::addColumn<QString>("before");  // a file open first, or empty
    QTest::addColumn<QString>("given");   // relative names are taken from the working folder
    QTest::addColumn<QString>("shown");   // the file name shown afterwards
    QTest::addColumn<QStringList>("enabled");
    QTest::addColumn<QString>("error");
    const QString missing = files_.dir.filePath(QStringLiteral("missing.exe"));
    QTest::newRow("a file") << "" << files_.sample << files_.sample << kDosHeaderShown << "";
    QTest::newRow("a file while another is open")
        << files_.plain << files_.sample << files_.sample << kDosHeaderShown << "";
    QTest::newRow("a relative name") << ""
                                     << "plain.dll" << files_.plain << kDosHeaderShown << "";
    QTest::newRow("a missing file") << "" << missing << missing << kClosed
                                    << QStringLiteral("Cannot open file %1.").arg(missing);
    QTest::newRow("a missing file while another is open")
        << files_.sample << missing << missing << kClosed
        << QStringLiteral("Cannot open file %1.").arg(missing);
  }

  void openFromOutside() {
    QFETCH(QString, before);
    QFETCH(QString, given);
    QFETCH(QString, shown);
    QFETCH(QStringList, enabled);
    QFETCH(QString, error);
    const QString working = QDir::currentPath();
    QVERIFY(QDir::setCurrent(files_.dir.path()));
    Forms forms;
    QVERIFY(forms.Show());
    tarvil::ui::MainWindow& f = forms.form;
    if (!before.isEmpty()) {
      forms.Open(before);
      forms.Click(f.button(tarvil::Button::kDosHeader));
      QCOMPARE(forms.dialogs.open_calls, 1);
    }
    f.OpenFile(given);
    QVERIFY(QDir::setCurrent(working));

    // As "Открыть" with the file chosen in its dialog, which is not shown.
    QCOMPARE(forms.dialogs.open_calls, before.isEmpty() ? 0 : 1);
    QCOMPARE(f.file_name_box->text(), shown);
    QCOMPARE(forms.Enabled(), enabled);
    QCOMPARE(forms.dialogs.errors, error.isEmpty() ? QStringList() : QStringList{error});
    if (error.isEmpty()) {
      QVERIFY(f.model().FilePosition().has_value());
      QCOMPARE(QString::fromStdString(f.model().FileName()), shown);
    } else {
      QVERIFY(!f.model().FilePosition().has_value());
    }
    // The file opened before is closed: another program may open it again.
    if (!before.isEmpty()) QVERIFY(tarvil::FileStream::OpenRead(before.toStdString()) != nullptr);
    QVERIFY(f.isVisible());
  }

  void drops_data() {
    QTest::addColumn<QString>("target");  // the control the drop lands on
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<QString>("text");  // plain text of the drop, when any
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QString>("opened");
    const QString file = QUrl::fromLocalFile(files_.sample).toString();
    const QString other = QUrl::fromLocalFile(files_.plain).toString();
    QTest::newRow("one local file") << "Form1" << QStringList{file} << "" << true << files_.sample;
    QTest::newRow("one local file on the table")
        << "lsvData" << QStringList{file} << "" << true << files_.sample;
    QTest::newRow("one local file on edtAddr")
        << "edtAddr" << QStringList{file} << files_.sample << true << files_.sample;
    QTest::newRow("two files") << "Form1" << QStringList{file, other} << "" << false << "";
    QTest::newRow("a remote file")
        << "Form1" << QStringList{"https://tarvil.example.org/a.exe"} << "" << false << "";
    QTest::newRow("a folder") << "Form1"
                              << QStringList{QUrl::fromLocalFile(files_.dir.path()).toString()}
                              << "" << false << "";
    QTest::newRow("text on the window") << "Form1" << QStringList{} << "4D5A" << false << "";
    QTest::newRow("text on edtAddr is edtAddr's")
        << "edtAddr" << QStringList{} << "4D5A" << true << "";
  }

  void drops() {
    QFETCH(QString, target);
    QFETCH(QStringList, urls);
    QFETCH(QString, text);
    QFETCH(bool, taken);
    QFETCH(QString, opened);
    Forms forms;
    QVERIFY(forms.Show());
    tarvil::ui::MainWindow& f = forms.form;
    // A file is open: a dropped one replaces it, as "Закрыть" and "Открыть" would.
    forms.Open(files_.plain);
    forms.Click(f.button(tarvil::Button::kDosHeader));
    QWidget* widget = target == "Form1" ? static_cast<QWidget*>(&f) : f.findChild<QWidget*>(target);
    QVERIFY(widget != nullptr);
    if (target == "lsvData") widget = f.data_table->viewport();
    QMimeData data;
    QList<QUrl> list;
    for (const QString& url : urls) list << QUrl(url);
    if (!list.isEmpty()) data.setUrls(list);
    if (!text.isEmpty()) data.setText(text);

    QCOMPARE(DragAndDrop(widget, data), taken);
    if (!opened.isEmpty()) {
      // Opened once the drop is over.
      QTRY_COMPARE(f.file_name_box->text(), opened);
      QCOMPARE(forms.Enabled(), kDosHeaderShown);
      QVERIFY(f.model().FilePosition().has_value());
      QCOMPARE(QString::fromStdString(f.model().FileName()), opened);
      QVERIFY(tarvil::FileStream::OpenRead(files_.plain.toStdString()) != nullptr);
    } else {
      QCoreApplication::processEvents();
      QCOMPARE(f.file_name_box->text(), files_.plain);
      QVERIFY(f.model().FilePosition().has_value());
      QCOMPARE(QString::fromStdString(f.model().FileName()), files_.plain);
    }
    QCOMPARE(forms.dialogs.open_calls, 1);
    QVERIFY(forms.dialogs.errors.isEmpty());
  }

  void openDialogFolder() {
    const QString sub = files_.dir.filePath(QStringLiteral("sub"));
    const QString elsewhere = files_.dir.filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkpath(sub) && QDir().mkpath(elsewhere));
    const QString in_sub = WriteTemp(files_.dir, "sub/a.exe", tarvil::ui::testing::PlainPe());
    const QString in_elsewhere =
        WriteTemp(files_.dir, "elsewhere/b.exe", tarvil::ui::testing::PlainPe());
    Forms forms;
    QVERIFY(forms.Show());
    tarvil::ui::MainWindow& f = forms.form;
    forms.Click(f.button(tarvil::Button::kOpen));  // cancelled
    forms.Open(in_sub);
    forms.Click(f.button(tarvil::Button::kClose));
    f.OpenFile(in_elsewhere);
    forms.Click(f.button(tarvil::Button::kClose));
    forms.Open(files_.dir.filePath(QStringLiteral("sub/missing.exe")));  // fails to open
    forms.Click(f.button(tarvil::Button::kOpen));                        // cancelled
    QCOMPARE(forms.dialogs.open_folders,
             (QStringList{QDir::currentPath(), QDir::currentPath(), elsewhere, sub}));

    // Qt's dialog starts there, and lists every file with the third filter.
    auto dialog = tarvil::ui::QtDialogs::MakeOpenDialog(nullptr, elsewhere);
    QCOMPARE(dialog->directory().absolutePath(), elsewhere);
    QCOMPARE(tarvil::ui::QtDialogs::MakeOpenDialog(nullptr)->directory().absolutePath(),
             QDir::currentPath());
    dialog->selectNameFilter(QStringLiteral("Все файлы (*)"));
    dialog->setDirectory(files_.dir.path());
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(name != nullptr);
    QTest::keyClicks(name, QStringLiteral("plain.dll"));
    QTest::keyClick(name, Qt::Key_Return);
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    QCOMPARE(dialog->selectedFiles(), QStringList{files_.plain});
  }
};

QTEST_MAIN(TestKeysAndFiles)
#include "test_keys_and_files.moc"
