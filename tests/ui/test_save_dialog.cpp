// "Сохранить" and the save dialog: the export written through the dialog, the
// controls keeping their values from one showing to the next, the file picker,
// and the errors that reach the error box.
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include "Fixture.h"
#include "qt_files.h"

using tarvil::testing::ReadAll;
using tarvil::ui::SaveDialog;
using tarvil::ui::testing::Forms;
using tarvil::ui::testing::WriteTemp;

namespace {

// What the user does in the dialog.
struct Entry {
  // Hexadecimal text as typed, without "0x" or "h". The range includes both ends, so "0" to "0" is
  // one byte.
  QString begin;
  QString end;
  // False picks CSV, so an Entry given only begin and end writes "0x4D, " style text.
  bool bin = false;
  // Matters to CSV text only: the "raw bytes" row sets it too and still expects the plain bytes.
  bool suffix_h = false;
};

// Each box is cleared first because the dialog keeps its texts between showings and the typed keys
// would otherwise add to the old text.
void Fill(SaveDialog& dialog, const Entry& entry, const QString& file) {
  dialog.start_box->clear();
  QTest::keyClicks(dialog.start_box, entry.begin);
  dialog.end_box->clear();
  QTest::keyClicks(dialog.end_box, entry.end);
  dialog.file_name_box->clear();
  QTest::keyClicks(dialog.file_name_box, file);
  (entry.bin ? dialog.bin_button : dialog.csv_button)->click();
  (entry.suffix_h ? dialog.suffix_button : dialog.prefix_button)->click();
}

// The dialog's state as the user sees it when it opens.
QString Snapshot(const SaveDialog& dialog) {
  return QStringList{dialog.start_box->text(), dialog.end_box->text(), dialog.file_name_box->text(),
                     dialog.csv_button->isChecked() ? QStringLiteral("CSV") : QStringLiteral("BIN"),
                     dialog.prefix_button->isChecked() ? QStringLiteral("0x") : QStringLiteral("h")}
      .join('|');
}

// A full CSV line: 16 entries of 6 characters, ", " after the last one too, then CR LF, 98 bytes
// in all.
const QByteArray kFirstLine0x =
    "0x4D, 0x5A, 0x90, 0x00, 0x03, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, "
    "0x00, \r\n";

}  // namespace

// Tests share one sample file, written once in initTestCase, and a temporary folder. Each test
// makes its own Forms, so the dialog starts from its defaults, and output files have different
// names to keep the tests apart.
class TestSaveDialog : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  QString sample_;
  QByteArray sample_bytes_;

  // A main window with the sample open.
  void OpenSample(Forms& forms) {
    QVERIFY(forms.Show());
    forms.Open(sample_);
    QCOMPARE(forms.Enabled(), tarvil::ui::testing::kOpened);
  }

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    sample_ = WriteTemp(dir_, "sample.exe", tarvil::ui::testing::SamplePe());
    sample_bytes_ = ReadAll(sample_);
    // The "past the file's end" row counts on this size: from 7FE only two bytes are left.
    QCOMPARE(sample_bytes_.size(), 0x800);
  }

  void exportThroughTheDialog_data() {
    QTest::addColumn<QString>("begin");
    QTest::addColumn<QString>("end");
    QTest::addColumn<bool>("bin");
    QTest::addColumn<bool>("suffix_h");
    QTest::addColumn<int>("size");
    QTest::addColumn<QByteArray>("head");
    // 256 entries of 6 characters make 1536, and 16 line ends of 2 make 32: 1568. With "4Dh, " an
    // entry takes 5, so the next row expects 1280 + 32 = 1312.
    QTest::newRow("defaults") << "0"
                              << "FF" << false << false << 1568 << kFirstLine0x;
    QTest::newRow("h style") << "0"
                             << "FF" << false << true << 1312 << QByteArray("4Dh, 5Ah, 90h, 00h, ");
    // The length 4 is given explicitly because the bytes end in a zero, which would otherwise end
    // the string early.
    QTest::newRow("raw bytes") << "0"
                               << "ff" << true << true << 256 << QByteArray("MZ\x90\0", 4);
    // A line end follows only a full 16 entries, so a single entry is 6 bytes with no CR LF.
    QTest::newRow("one byte") << "0"
                              << "0" << false << false << 6 << QByteArray("0x4D, ");
    // 0 to 10h is 17 entries: 17 * 6 + 2 = 104, the one line end coming after the sixteenth.
    QTest::newRow("seventeen entries") << "0"
                                       << "10" << false << false << 104 << kFirstLine0x;
    // An empty range is not an error: the file is still created, with nothing in it.
    QTest::newRow("start past end") << "10"
                                    << "F" << false << false << 0 << QByteArray();
    // The range is cut at the end of the file: 7FE and 7FF remain, two entries of 5 characters.
    QTest::newRow("past the file's end")
        << "7FE"
        << "900" << false << true << 10 << QByteArray("00h, 00h, ");
  }

  void exportThroughTheDialog() {
    QFETCH(QString, begin);
    QFETCH(QString, end);
    QFETCH(bool, bin);
    QFETCH(bool, suffix_h);
    QFETCH(int, size);
    QFETCH(QByteArray, head);
    Forms forms;
    OpenSample(forms);
    const QString out = dir_.filePath(QStringLiteral("out-%1.csv").arg(QTest::currentDataTag()));
    // With any earlier output gone, the check that the file exists can only be met by this export.
    QFile::remove(out);

    // Set before the click, since it plays the user while the dialog is up. The cast to a
    // reference throws if some other dialog is shown.
    forms.dialogs.on_modal = [&](QDialog& dialog) {
      auto& save = dynamic_cast<SaveDialog&>(dialog);
      Fill(save, {begin, end, bin, suffix_h}, out);
      save.ok_button->click();
      return dialog.result();
    };
    forms.Click(forms.form.button(tarvil::Button::kSave));

    QCOMPARE(forms.dialogs.modal_calls, 1);
    QVERIFY(forms.dialogs.errors.isEmpty());
    QVERIFY(QFile::exists(out));
    const QByteArray written = ReadAll(out);
    QCOMPARE(written.size(), size);
    QVERIFY(written.startsWith(head));
    // Holds for the range 0 to FF only; a raw row with another range needs its own expected bytes.
    if (bin) QCOMPARE(written, sample_bytes_.left(256));
    // "Сохранить" changes no button and leaves the tables as they were.
    QCOMPARE(forms.Enabled(), tarvil::ui::testing::kOpened);
    QVERIFY(!forms.form.hex_table->isVisible());
  }

  void valuesKeptBetweenShowings() {
    Forms forms;
    OpenSample(forms);
    const QString out = dir_.filePath(QStringLiteral("kept.bin"));
    QStringList seen;
    int step = 0;
    forms.dialogs.on_modal = [&](QDialog& dialog) {
      auto& save = dynamic_cast<SaveDialog&>(dialog);
      // Taken before anything is changed, so each entry shows what the previous showing left
      // behind, and the first shows the defaults.
      seen << Snapshot(save);
      switch (step++) {
        case 0:  // an export
          Fill(save, {QStringLiteral("10"), QStringLiteral("1f"), true, true}, out);
          save.ok_button->click();
          break;
        case 1:  // typed, then cancelled
          // Typed without clearing, so "1f" becomes "1f0", which the next showing must still have
          // although this one is cancelled.
          QTest::keyClicks(save.end_box, QStringLiteral("0"));
          save.csv_button->click();
          save.cancel_button->click();
          break;
        case 2:  // typed, then the close box
          save.prefix_button->click();
          // No button ends this showing; 0 is QDialog::Rejected.
          return 0;
        default:
          save.cancel_button->click();
      }
      return dialog.result();
    };
    for (int i = 0; i < 4; ++i) forms.Click(forms.form.button(tarvil::Button::kSave));

    const QStringList expected = {
        QStringLiteral("0|FF|c:\\1.csv|CSV|0x"),
        QStringLiteral("10|1f|%1|BIN|h").arg(out),
        QStringLiteral("10|1f0|%1|CSV|h").arg(out),
        QStringLiteral("10|1f0|%1|CSV|0x").arg(out),
    };
    QCOMPARE(seen, expected);
    // 10h to 1Fh inclusive is 16 bytes. Read after all four showings, it also shows that the
    // cancelled ones left the export alone.
    QCOMPARE(ReadAll(out), sample_bytes_.mid(0x10, 0x10));
    QVERIFY(forms.dialogs.errors.isEmpty());
  }

  void cancelledDialogWritesNothing_data() {
    QTest::addColumn<bool>("close_box");
    QTest::newRow("Cancel") << false;
    QTest::newRow("close box") << true;
  }

  void cancelledDialogWritesNothing() {
    QFETCH(bool, close_box);
    Forms forms;
    OpenSample(forms);
    const QString out = dir_.filePath(QStringLiteral("never.csv"));
    forms.dialogs.on_modal = [&](QDialog& dialog) {
      auto& save = dynamic_cast<SaveDialog&>(dialog);
      Fill(save, {QStringLiteral("0"), QStringLiteral("FF")}, out);
      if (close_box) {
        // QDialog turns its close box into reject(), so this takes the same way out.
        dialog.reject();
      } else {
        save.cancel_button->click();
      }
      return dialog.result();
    };
    forms.Click(forms.form.button(tarvil::Button::kSave));
    QVERIFY(!QFile::exists(out));
    QVERIFY(forms.dialogs.errors.isEmpty());
  }

  void filePicker() {
    Forms forms;
    OpenSample(forms);
    const QString picked = dir_.filePath(QStringLiteral("picked.csv"));
    QStringList names;
    // One answer for each press of the browse button; nullopt is a cancelled picker.
    forms.dialogs.save_answers = {picked, std::nullopt};
    forms.dialogs.on_modal = [&](QDialog& dialog) {
      auto& save = dynamic_cast<SaveDialog&>(dialog);
      save.browse_button->click();
      names << save.file_name_box->text();
      save.browse_button->click();  // cancelled: the name stays
      names << save.file_name_box->text();
      save.ok_button->click();
      return dialog.result();
    };
    forms.Click(forms.form.button(tarvil::Button::kSave));
    QCOMPARE(forms.dialogs.save_calls, 2);
    QCOMPARE(names, (QStringList{picked, picked}));
    // The range and format were never touched, so this is the size of the default export, 0 to FF
    // as "0x" text.
    QCOMPARE(ReadAll(picked).size(), 1568);
  }

  void errorsReachTheErrorBox_data() {
    QTest::addColumn<QString>("begin");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("error");
    const QString missing = dir_.filePath(QStringLiteral("no/such/dir/out.csv"));
    // The message quotes the text with "0x" put before it, hence '0xx' for "x" and '0x10h' for
    // "10h" in the next row.
    QTest::newRow("start") << "x"
                           << "FF" << dir_.filePath(QStringLiteral("e1.csv"))
                           << "'0xx' is not a valid integer value.";
    QTest::newRow("end") << "0"
                         << "10h" << dir_.filePath(QStringLiteral("e2.csv"))
                         << "'0x10h' is not a valid integer value.";
    QTest::newRow("missing folder")
        << "0"
        << "FF" << missing << QStringLiteral("Cannot create file %1.").arg(missing);
    // The open file cannot be the target of its own export; the test also compares its bytes
    // afterwards.
    QTest::newRow("the viewed file")
        << "0"
        << "FF" << sample_ << QStringLiteral("Cannot create file %1.").arg(sample_);
  }

  void errorsReachTheErrorBox() {
    QFETCH(QString, begin);
    QFETCH(QString, end);
    QFETCH(QString, file);
    QFETCH(QString, error);
    Forms forms;
    OpenSample(forms);
    QStringList seen;
    forms.dialogs.on_modal = [&](QDialog& dialog) {
      auto& save = dynamic_cast<SaveDialog&>(dialog);
      seen << Snapshot(save);
      // Only the first showing types; the second presses OK on whatever was kept.
      if (seen.size() == 1) Fill(save, {begin, end}, file);
      save.ok_button->click();
      return dialog.result();
    };
    forms.Click(forms.form.button(tarvil::Button::kSave));
    // Checked before the second showing, which presses OK on the same rejected values again.
    QCOMPARE(forms.dialogs.errors, QStringList{error});
    // The sample exists from the start, so for it the unchanged bytes are checked instead.
    if (file != sample_) QVERIFY(!QFile::exists(file));
    QCOMPARE(ReadAll(sample_), sample_bytes_);

    // The next showing has the rejected texts in place.
    forms.Click(forms.form.button(tarvil::Button::kSave));
    QCOMPARE(seen.size(), 2);
    // "CSV" and "0x" come from the Entry defaults, as Fill got only the two numbers.
    QCOMPARE(seen[1], QStringList({begin, end, file, "CSV", "0x"}).join('|'));
    QCOMPARE(forms.Enabled(), tarvil::ui::testing::kOpened);
  }
};

QTEST_MAIN(TestSaveDialog)
#include "test_save_dialog.moc"
