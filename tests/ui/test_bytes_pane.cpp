// The bytes pane and "Перейти" of the structure window, used as a user does:
// a row selected marks its bytes and a byte clicked selects its node and row;
// the keys move and select, the selection is copied as hex and as a C array;
// bytes are found as hex, ASCII and UTF-16; an offset, RVA or VA goes to its
// byte on PE32 and PE32+ files with a gap and a section without raw data; and
// a sparse file past 4 GiB scrolls to its end.
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include "BytesPane.h"
#include "Fixture.h"
#include "GoTo.h"
#include "StructureModels.h"
#include "StructureWindow.h"
#include "StructureWindowSteps.h"
#include "file/stream.h"
#include "image_builder.h"
#include "pe/image.h"
#include "text/hex.h"

namespace {

using tarvil::Button;
using tarvil::ui::BytesView;
using tarvil::ui::StructureWindow;
using tarvil::ui::testing::Forms;
using tarvil::ui::testing::OpenWindow;
using tarvil::ui::testing::RowCells;
using tarvil::ui::testing::Settled;
using tarvil::ui::testing::WriteTemp;

constexpr char kWide[] = "Wide";

// Headers to 200h, a gap in the file to 400h; .text at RVA 1000h from 400h;
// nothing mapped from 2000h to 3000h; .data at 3000h from 600h, 200h bytes of
// 1000h in the file, "Tarvil" at its start and "Wide" in UTF-16 at 3100h;
// .bss at 5000h without raw data.
tarvil::testing::ImageLayout Layout(bool pe32plus) {
  tarvil::testing::ImageLayout l;
  l.pe32plus = pe32plus;
  l.image_base = pe32plus ? 0x180000000ull : 0x10000000ull;
  tarvil::testing::SectionBytes data(0x3000);
  data.String("Tarvil");
  data.Zeros(0x100 - 7);
  data.Utf16(kWide);
  data.Zeros(0x200 - data.bytes().size());
  l.sections.push_back(
      {".text", 0x1000, std::vector<uint8_t>(0x200, 0xCC), 0x200, 0x60000020, 0x400, 0x200});
  l.sections.push_back({".data", 0x3000, data.bytes(), 0x1000, 0xC0000040, 0x600, 0x200});
  l.sections.push_back({".bss", 0x5000, {}, 0x800, 0xC0000080, 0, 0});
  return l;
}

// The window, made tall enough for the table and the bytes at once.
StructureWindow* OpenTallWindow(Forms& forms) {
  StructureWindow* window = OpenWindow(forms);
  if (window == nullptr) return nullptr;
  window->resize(900, 700);
  return window;
}

// The row of the table named name, or -1.
int RowNamed(const StructureWindow& window, const QString& name) {
  for (int row = 0; row < window.rows_model->rowCount(); ++row) {
    if (RowCells(window.table, row)[2] == name) return row;
  }
  return -1;
}

QString CurrentTitle(const StructureWindow& window) {
  return window.tree_model->NodeAt(window.tree->currentIndex())->title.c_str();
}

QString CurrentRowName(const StructureWindow& window) {
  const QModelIndex current = window.table->currentIndex();
  return current.isValid() ? RowCells(window.table, current.row())[2] : QString();
}

bool InView(const BytesView& view, int64_t offset) {
  const int64_t row = offset / BytesView::kRowBytes;
  return row >= view.TopRow() && row < view.TopRow() + view.VisibleRows();
}

void Click(BytesView& view, int64_t offset) {
  view.GoTo(offset);
  QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, view.PointOf(offset));
}

}  // namespace

class TestBytesPane : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    for (const bool plus : {false, true}) {
      bytes_[plus] = tarvil::testing::BuildImage(Layout(plus));
      paths_[plus] = WriteTemp(dir_, plus ? "plus.dll" : "pe32.dll", bytes_[plus]);
    }
  }

  // A row selected marks its bytes and brings them into view; with no row
  // selected the node's whole record is marked; a byte clicked selects the
  // deepest node and its row that hold it.
  void selectionAndBytesBothWays() {
    Forms forms;
    QVERIFY(forms.Show());
    forms.Open(paths_[false]);
    StructureWindow* window = OpenTallWindow(forms);
    QVERIFY(window != nullptr);
    BytesView& view = *window->bytes_pane->view;
    QCOMPARE(view.accessibleName(), QStringLiteral("Байты"));
    QCOMPARE(view.size(), static_cast<int64_t>(bytes_[false].size()));

    tarvil::MemoryStream stream(bytes_[false]);
    const tarvil::pe::Image image(stream);
    const int64_t data_header = static_cast<int64_t>(image.sections()[1].header_offset);

    // The node of .data's header, no row selected: its 28h bytes.
    const QModelIndex data_node =
        window->tree_model->IndexOf({QStringLiteral("Таблица секций"), QStringLiteral("2: .data")});
    QVERIFY(data_node.isValid());
    window->tree->setCurrentIndex(data_node);
    QVERIFY(Settled(*window));
    QCOMPARE(view.marked_start(), data_header);
    QCOMPARE(view.marked_size(), int64_t{0x28});

    // Its VirtualAddress row: four bytes, in view.
    view.GoTo(view.size() - 1);
    QVERIFY(!InView(view, data_header));
    const int row = RowNamed(*window, QStringLiteral("VirtualAddress"));
    QVERIFY(row >= 0);
    window->table->setCurrentIndex(window->rows_model->index(row, 0));
    QCOMPARE(view.marked_start(), data_header + 12);
    QCOMPARE(view.marked_size(), int64_t{4});
    QVERIFY(InView(view, data_header + 12));

    // A click on e_lfanew's third byte: the DOS header's node and that row.
    Click(view, 0x3E);
    QVERIFY(Settled(*window));
    QCOMPARE(CurrentTitle(*window), QStringLiteral("Заголовок DOS"));
    QCOMPARE(CurrentRowName(*window), QStringLiteral("e_lfanew"));
    QCOMPARE(view.marked_start(), int64_t{0x3C});
    QCOMPARE(view.caret(), int64_t{0x3E});

    // A click on .data's SizeOfRawData: the section's own node, deeper than
    // the section table whose row holds the whole header.
    Click(view, data_header + 16);
    QVERIFY(Settled(*window));
    QCOMPARE(CurrentTitle(*window), QStringLiteral("2: .data"));
    QCOMPARE(CurrentRowName(*window), QStringLiteral("SizeOfRawData"));
    // Enter on a byte does what a click does.
    view.setFocus();
    view.GoTo(0x3C);
    QTest::keyClick(&view, Qt::Key_Return);
    QVERIFY(Settled(*window));
    QCOMPARE(CurrentRowName(*window), QStringLiteral("e_lfanew"));

    // The same row selected again in the same node.
    Click(view, data_header + 16);
    QVERIFY(Settled(*window));
    Click(view, data_header + 13);
    QVERIFY(Settled(*window));
    QCOMPARE(CurrentRowName(*window), QStringLiteral("VirtualAddress"));

    // A byte no row shows (the gap after the headers) leaves the selection.
    Click(view, 0x300);
    QVERIFY(Settled(*window));
    QCOMPARE(CurrentRowName(*window), QStringLiteral("VirtualAddress"));

    // A byte clicked while the reader's thread makes a node's rows is
    // selected once it is done.
    window->tree->setCurrentIndex(window->tree_model->index(0, 0));
    QVERIFY(window->Busy());
    Click(view, data_header + 16);
    QVERIFY(Settled(*window));
    QCOMPARE(CurrentTitle(*window), QStringLiteral("2: .data"));
    QCOMPARE(CurrentRowName(*window), QStringLiteral("SizeOfRawData"));

    // F5 keeps the pane's place; another file starts at its first byte.
    view.GoTo(0x612);
    QTest::keyClick(window->tree, Qt::Key_F5);
    QVERIFY(Settled(*window));
    QCOMPARE(view.caret(), int64_t{0x612});
    forms.Click(forms.form.button(Button::kClose));
    QCOMPARE(view.size(), int64_t{0});
    forms.Open(paths_[true]);
    QVERIFY(Settled(*window));
    QCOMPARE(view.size(), static_cast<int64_t>(bytes_[true].size()));
    QCOMPARE(view.caret(), int64_t{0});
  }

  // Arrows, Page Up/Down, Home/End move the caret, Shift selects; Ctrl+C
  // copies the selection as hex, Ctrl+Shift+C as a C array.
  void keysAndCopies() {
    Forms forms;
    QVERIFY(forms.Show());
    forms.Open(paths_[false]);
    StructureWindow* window = OpenTallWindow(forms);
    QVERIFY(window != nullptr);
    BytesView& view = *window->bytes_pane->view;
    view.setFocus();
    QVERIFY(QTest::qWaitFor([&] { return view.hasFocus(); }));
    const int64_t page = int64_t{view.VisibleRows()} * BytesView::kRowBytes;

    struct Step {
      Qt::Key key;
      Qt::KeyboardModifiers mods;
      int64_t caret;
      int64_t anchor;
    };
    const int64_t last = view.size() - 1;
    const Step steps[] = {
        {Qt::Key_Right, Qt::NoModifier, 1, 1},
        {Qt::Key_Down, Qt::NoModifier, 17, 17},
        {Qt::Key_End, Qt::NoModifier, 31, 31},
        {Qt::Key_Home, Qt::ShiftModifier, 16, 31},
        {Qt::Key_Left, Qt::NoModifier, 15, 15},
        {Qt::Key_PageDown, Qt::NoModifier, 15 + page, 15 + page},
        {Qt::Key_PageUp, Qt::ShiftModifier, 15, 15 + page},
        {Qt::Key_Up, Qt::NoModifier, 15, 15},  // no row above: it stays
        {Qt::Key_End, Qt::ControlModifier, last, last},
        {Qt::Key_Right, Qt::NoModifier, last, last},
        {Qt::Key_Home, Qt::ControlModifier, 0, 0},
        {Qt::Key_Left, Qt::NoModifier, 0, 0},
    };
    for (const Step& s : steps) {
      QTest::keyClick(&view, s.key, s.mods);
      QCOMPARE(view.caret(), s.caret);
      QCOMPARE(view.anchor(), s.anchor);
      QVERIFY(InView(view, view.caret()));
    }

    // "MZ" and the next two bytes.
    QTest::keyClick(&view, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(&view, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(&view, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    const auto hex = [&](size_t i) {
      return QStringLiteral("%1").arg(bytes_[false][i], 2, 16, QLatin1Char('0')).toUpper();
    };
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("4D 5A %1 %2").arg(hex(2), hex(3)));
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(QApplication::clipboard()->text(),
             QStringLiteral("unsigned char bytes[4] = {\n    0x4D, 0x5A, 0x%1, 0x%2\n};\n")
                 .arg(hex(2), hex(3)));
    // Seventeen bytes: a second line of the array.
    view.Select(0, 16);
    QVERIFY(view.SelectionCArray().contains(QStringLiteral(",\n    0x%1\n};").arg(hex(16))));
    // Ctrl+C in the pane is the pane's, not the table's.
    QVERIFY(!QApplication::clipboard()->text().contains(QLatin1Char('\t')));
  }

  // Ctrl+F in the pane finds bytes as hex, ASCII and UTF-16 text; F3 finds the
  // next, going round; text that names no bytes says so.
  void findsBytes() {
    Forms forms;
    QVERIFY(forms.Show());
    forms.Open(paths_[false]);
    StructureWindow* window = OpenTallWindow(forms);
    QVERIFY(window != nullptr);
    tarvil::ui::BytesPane& pane = *window->bytes_pane;
    BytesView& view = *pane.view;
    view.setFocus();
    QVERIFY(QTest::qWaitFor([&] { return view.hasFocus(); }));
    QTest::keyClick(&view, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(pane.find_bar->isVisible());
    QVERIFY(QTest::qWaitFor([&] { return pane.find_box->hasFocus(); }));
    // The window's filter did not take Ctrl+F.
    QVERIFY(!window->filter_box->hasFocus());

    // Enter, or F3, in the box or the view, and the find's end.
    const auto find = [&](QWidget* where, Qt::Key key) {
      QTest::keyClick(where, key);
      return QTest::qWaitFor([&] { return !pane.Finding(); }, 5000);
    };
    struct Case {
      int kind;
      const char* text;
      int64_t found;
      int64_t length;
    };
    const Case cases[] = {
        {0, "4D 5A", 0, 2},
        {0, "cccc", 0x400, 2},
        {1, "Tarvil", 0x600, 6},
        {2, kWide, 0x700, 8},
    };
    for (const Case& c : cases) {
      view.GoTo(0);
      view.Select(0, 0);
      pane.find_kind->setCurrentIndex(c.kind);
      pane.find_box->setText(QString::fromLatin1(c.text));
      if (c.found == 0) {
        // At the caret's own byte the search goes round to it.
        view.GoTo(5);
      }
      QVERIFY(find(pane.find_box, Qt::Key_Return));
      QCOMPARE(view.SelectionStart(), c.found);
      QCOMPARE(view.SelectionSize(), c.length);
      // The offset as the form writes it: at least two digits ("00h").
      QCOMPARE(pane.find_note->text(),
               QStringLiteral("Найдено: ") + QString::fromStdString(tarvil::HexNumber(
                                                 static_cast<uint64_t>(c.found), 2, 'h')));
    }
    // F3 from a match of "CC" finds the next one, a byte on.
    pane.find_kind->setCurrentIndex(0);
    pane.find_box->setText(QStringLiteral("CC"));
    view.Select(0x400, 0x400);
    QVERIFY(find(&view, Qt::Key_F3));
    QCOMPARE(view.SelectionStart(), int64_t{0x401});
    QVERIFY(find(pane.find_box, Qt::Key_F3));
    QCOMPARE(view.SelectionStart(), int64_t{0x402});

    pane.find_box->setText(QStringLiteral("4D 5"));
    QVERIFY(find(pane.find_box, Qt::Key_Return));
    QCOMPARE(pane.find_note->text(), QStringLiteral("Не байты в hex"));
    QCOMPARE(view.SelectionStart(), int64_t{0x402});
    pane.find_kind->setCurrentIndex(1);
    pane.find_box->setText(QStringLiteral("Тарвил"));
    QVERIFY(find(pane.find_box, Qt::Key_Return));
    QCOMPARE(pane.find_note->text(), QStringLiteral("Не текст ASCII"));
    pane.find_box->setText(QStringLiteral("nowhere"));
    QVERIFY(find(pane.find_box, Qt::Key_Return));
    QCOMPARE(pane.find_note->text(), QStringLiteral("Не найдено"));
    // Escape closes the bar and gives the keys back to the bytes.
    QTest::keyClick(pane.find_box, Qt::Key_Escape);
    QVERIFY(!pane.find_bar->isVisible());
    QVERIFY(QTest::qWaitFor([&] { return view.hasFocus(); }));
  }

  void goToAddress_data() {
    QTest::addColumn<bool>("pe32plus");
    QTest::newRow("PE32") << false;
    QTest::newRow("PE32+") << true;
  }

  // An offset, an RVA or a VA typed in the box gives the other two and its
  // section, and moves the pane to its byte where the file holds it.
  void goToAddress() {
    QFETCH(bool, pe32plus);
    Forms forms;
    QVERIFY(forms.Show());
    forms.Open(paths_[pe32plus]);
    StructureWindow* window = OpenTallWindow(forms);
    QVERIFY(window != nullptr);
    tarvil::ui::GoToBox& go = *window->go_to;
    BytesView& view = *window->bytes_pane->view;
    QCOMPARE(go.box->accessibleName(), QStringLiteral("Перейти"));
    QVERIFY(go.isEnabled());
    const uint64_t base = pe32plus ? 0x180000000ull : 0x10000000ull;
    auto va = [&](uint64_t rva) { return QString::fromStdString(tarvil::HexNumber(base + rva)); };

    struct Case {
      int kind;  // 0 offset, 1 RVA, 2 VA
      QString text;
      int64_t moved_to;  // -1: the pane stays
      QString result;
    };
    const Case cases[] = {
        {1, QStringLiteral("1010"), 0x410,
         QStringLiteral("Смещение 410h, RVA 1010h, VA %1h: секция 1: .text").arg(va(0x1010))},
        {2, va(0x3004) + QLatin1Char('h'), 0x604,
         QStringLiteral("Смещение 604h, RVA 3004h, VA %1h: секция 2: .data").arg(va(0x3004))},
        {0, QStringLiteral("0x3C"), 0x3C,
         QStringLiteral("Смещение 3Ch, RVA 3Ch, VA %1h: заголовки").arg(va(0x3C))},
        {0, QStringLiteral("0"), 0,
         QStringLiteral("Смещение 00h, RVA 00h, VA %1h: заголовки").arg(va(0))},
        {0, QStringLiteral("300"), 0x300,
         QStringLiteral("Смещение 300h, RVA нет, VA нет: ни в одной секции")},
        {1, QStringLiteral("2800"), -1,
         QStringLiteral("Смещение нет, RVA 2800h, VA %1h: ни в одной секции").arg(va(0x2800))},
        {1, QStringLiteral("3200"), -1,
         QStringLiteral("Смещение нет, RVA 3200h, VA %1h: секция 2: .data, нули, которых нет в "
                        "файле")
             .arg(va(0x3200))},
        {2, va(0x5010), -1,
         QStringLiteral("Смещение нет, RVA 5010h, VA %1h: секция 3: .bss, нули, которых нет в "
                        "файле")
             .arg(va(0x5010))},
        {0, QStringLiteral("800"), -1,
         QStringLiteral("Смещение 800h, RVA нет, VA нет: за концом файла")},
        {1, QStringLiteral("12G"), -1, QStringLiteral("Не адрес в hex: 12G")},
        // A suffix says the kind whatever the choice, and makes the choice.
        {0, QStringLiteral("1010 rva"), 0x410,
         QStringLiteral("Смещение 410h, RVA 1010h, VA %1h: секция 1: .text").arg(va(0x1010))},
        {1, QStringLiteral("604 off"), 0x604,
         QStringLiteral("Смещение 604h, RVA 3004h, VA %1h: секция 2: .data").arg(va(0x3004))},
    };
    // Ctrl+G anywhere in the window goes to the box.
    window->tree->setFocus();
    QTest::keyClick(window->tree, Qt::Key_G, Qt::ControlModifier);
    QVERIFY(QTest::qWaitFor([&] { return go.box->hasFocus(); }));
    for (const Case& c : cases) {
      view.GoTo(0x10);
      go.kind->setCurrentIndex(c.kind);
      go.box->setText(c.text);
      QTest::keyClick(go.box, Qt::Key_Return);
      QCOMPARE(go.result->text(), c.result);
      QCOMPARE(view.caret(), c.moved_to < 0 ? int64_t{0x10} : c.moved_to);
      if (c.text.endsWith(QStringLiteral(" rva"))) QCOMPARE(go.kind->currentIndex(), 1);
      if (c.text.endsWith(QStringLiteral(" off"))) QCOMPARE(go.kind->currentIndex(), 0);
      QVERIFY(InView(view, view.caret()));
    }
  }

  // A sparse file past 4 GiB: the scroll bar reaches its last row, whose
  // offset takes nine digits, and the keys reach its last byte.
  void scrollsAFilePast4GiB() {
    const QString path = dir_.filePath(QStringLiteral("sparse.bin"));
    const int64_t size = (int64_t{5} << 30) + 3;
    {
      const int fd = ::open(path.toLocal8Bit().constData(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
      QVERIFY(fd >= 0);
      const bool sized = ::ftruncate(fd, size) == 0 && ::pwrite(fd, "END", 3, size - 3) == 3;
      ::close(fd);
      QVERIFY(sized);
    }
    tarvil::ui::BytesPane pane;
    BytesView& view = *pane.view;
    pane.resize(700, 300);
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    view.SetStream(tarvil::FileStream::OpenRead(path.toStdString()));
    QCOMPARE(view.size(), size);
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    QVERIFY(InView(view, size - 1));
    QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(view.caret(), size - 1);
    QTest::keyClick(&view, Qt::Key_Home, Qt::ShiftModifier);
    view.CopyHex();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("45 4E 44"));
    QCOMPARE(view.ByteAt(view.PointOf(size - 3)), size - 3);
    view.repaint();

    // A find over the whole file runs apart: the keys still move the caret,
    // and Escape ends it with nothing selected.
    QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(&view, Qt::Key_F, Qt::ControlModifier);
    pane.find_kind->setCurrentIndex(1);
    pane.find_box->setText(QStringLiteral("nowhere"));
    QTest::keyClick(pane.find_box, Qt::Key_Return);
    QVERIFY(pane.Finding());
    QCOMPARE(pane.find_note->text(), QStringLiteral("Поиск…"));
    QTest::keyClick(&view, Qt::Key_Down);
    QCOMPARE(view.caret(), int64_t{16});
    QTest::keyClick(pane.find_box, Qt::Key_Escape);
    QVERIFY(!pane.Finding());
    QTest::qWait(50);
    QCOMPARE(view.SelectionSize(), int64_t{1});
    QVERIFY(pane.find_note->text().isEmpty());
  }

 private:
  QTemporaryDir dir_;
  std::vector<uint8_t> bytes_[2];
  QString paths_[2];
};

QTEST_MAIN(TestBytesPane)
#include "test_bytes_pane.moc"
