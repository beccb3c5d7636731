// The structure window's resources as what they are: an icon group of two
// sizes as two pictures of those sizes, a bitmap as its picture, a corrupt
// icon as a note with its bytes, and the string table, dialog, menu and
// manifest as their rows, the pictures hidden.
#include <QLabel>
#include <QPixmap>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include "Fixture.h"
#include "ResourceView.h"
#include "StructureLines.h"
#include "StructureModels.h"
#include "StructureWindow.h"
#include "StructureWindowSteps.h"
#include "resource_builder.h"

namespace {

using tarvil::Button;
using tarvil::testing::Put;
using tarvil::testing::Resource;
using tarvil::testing::U16;
using tarvil::ui::StructureWindow;
using tarvil::ui::testing::Forms;
using tarvil::ui::testing::RowCells;
using tarvil::ui::testing::RowCount;
using tarvil::ui::testing::Settled;
using tarvil::ui::testing::WriteTemp;

// A DIB of width × height: a BITMAPINFOHEADER, 32-bit pixels of one colour
// (0xAARRGGBB),
// and for an icon the AND mask after them (the height then counts both).
std::vector<uint8_t> Dib(uint32_t width, uint32_t height, bool icon, uint32_t bgra) {
  std::vector<uint8_t> d;
  Put(d, 0, 40, 4);
  Put(d, 4, width, 4);
  Put(d, 8, icon ? 2 * height : height, 4);
  Put(d, 12, 1, 2);
  Put(d, 14, 32, 2);
  d.resize(40, 0);
  for (uint32_t i = 0; i < width * height; ++i) Put(d, d.size(), bgra, 4);
  if (icon) d.resize(d.size() + (width + 31) / 32 * 4 * height, 0);
  return d;
}

std::vector<uint8_t> Group(const std::vector<std::array<uint32_t, 2>>& entries) {
  std::vector<uint8_t> g;
  Put(g, 0, 0, 2);
  Put(g, 2, 1, 2);
  Put(g, 4, static_cast<uint32_t>(entries.size()), 2);
  for (const auto& [size, id] : entries) {
    const size_t at = g.size();
    Put(g, at, size | size << 8, 2);
    Put(g, at + 2, 0, 2);
    Put(g, at + 4, 1, 2);
    Put(g, at + 6, 32, 2);
    Put(g, at + 8, 40 + size * size * 4, 4);
    Put(g, at + 12, id, 2);
  }
  return g;
}

std::vector<uint8_t> Strings() {
  std::vector<uint8_t> s;
  for (int i = 0; i < 16; ++i) {
    const std::vector<uint8_t> u = U16(i == 2 ? "Привет" : "");
    Put(s, s.size(), static_cast<uint32_t>(u.size() / 2), 2);
    s.insert(s.end(), u.begin(), u.end());
  }
  return s;
}

// Appends a NUL-terminated UTF-16 string.
void Sz(std::vector<uint8_t>& out, std::string_view utf8) {
  const std::vector<uint8_t> u = U16(utf8);
  out.insert(out.end(), u.begin(), u.end());
  Put(out, out.size(), 0, 2);
}

// A DLGTEMPLATE with a title and one button; a MENU of one popup of one item.
std::vector<uint8_t> Dialog() {
  std::vector<uint8_t> d;
  Put(d, 0, 0x80C80000, 4);
  Put(d, 8, 1, 2);
  Put(d, 14, 120, 2);
  Put(d, 16, 60, 2);
  Put(d, 18, 0, 4);  // no menu, no class
  Sz(d, "Окно");
  while (d.size() % 4 != 0) d.push_back(0);
  const size_t item = d.size();
  Put(d, item, 0x50010000, 4);
  Put(d, item + 8, 10, 2);
  Put(d, item + 10, 20, 2);
  Put(d, item + 12, 50, 2);
  Put(d, item + 14, 14, 2);
  Put(d, item + 16, 1, 2);
  Put(d, item + 18, 0x0080FFFF, 4);  // the Button class by its ordinal
  Sz(d, "OK");
  Put(d, d.size(), 0, 2);
  return d;
}

std::vector<uint8_t> Menu() {
  std::vector<uint8_t> m(4, 0);
  Put(m, m.size(), 0x10 | 0x80, 2);  // MF_POPUP, the last of the bar
  Sz(m, "&File");
  Put(m, m.size(), 0x80, 2);
  Put(m, m.size(), 100, 2);
  Sz(m, "E&xit");
  return m;
}

std::vector<uint8_t> Image() {
  const std::vector<Resource> items = {
      {3u, 1u, 0x409, Dib(16, 16, true, 0xFFFF0000)},
      {3u, 2u, 0x409, Dib(32, 32, true, 0xFF00FF00)},
      {3u, 3u, 0x409, std::vector<uint8_t>(64, 0xAB)},  // no image at all
      {14u, 1u, 0x409, Group({{16, 1}, {32, 2}})},
      {14u, 2u, 0x409, Group({{48, 3}})},
      {2u, 1u, 0x409, Dib(8, 4, false, 0xFF0000FF)},
      {6u, 1u, 0x409, Strings()},
      {24u, 1u, 0x409, tarvil::testing::Text("<assembly/>\n")},
      {5u, 1u, 0x409, Dialog()},
      {4u, 1u, 0x409, Menu()},
  };
  return tarvil::testing::BuildImage(tarvil::testing::WithResources(items));
}

}  // namespace

class TestResourceView : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  QString path_;

  static bool Select(StructureWindow& window, const QStringList& path) {
    const QModelIndex index = window.tree_model->IndexOf(path);
    if (!index.isValid()) return false;
    window.tree->setCurrentIndex(index);
    return Settled(window);
  }

  // The row of the table whose name is name, or -1.
  static int RowNamed(const StructureWindow& window, const QString& name) {
    for (int row = 0; row < RowCount(window.table); ++row) {
      if (RowCells(window.table, row)[2] == name) return row;
    }
    return -1;
  }

  static QList<QSize> Sizes(const StructureWindow& window) {
    QList<QSize> sizes;
    for (const QLabel* label : window.resource_view->pictures()) {
      sizes << (label->pixmap().isNull() ? QSize() : label->pixmap().size());
    }
    return sizes;
  }

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.filePath("config"));
    path_ = WriteTemp(dir_, "icons.exe", Image());
  }

  void picturesAndRowsOfEachKind() {
    Forms forms;
    QVERIFY(forms.Show());
    forms.Open(path_);
    forms.Click(forms.form.button(Button::kStructure));
    StructureWindow* window = forms.form.structure_window();
    QVERIFY(window != nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QVERIFY(Settled(*window));
    const QString lang = QStringLiteral("1033 (0409h, en-US)");
    const QString res = QStringLiteral("Ресурсы");

    // The group of two sizes: two pictures of those sizes, no note.
    QVERIFY(Select(*window, {res, QStringLiteral("RT_GROUP_ICON (14)"), QStringLiteral("1"), lang,
                             QStringLiteral("Значки")}));
    QVERIFY(window->resource_view->isVisible());
    QCOMPARE(Sizes(*window), (QList<QSize>{QSize(16, 16), QSize(32, 32)}));
    QVERIFY(window->resource_view->note()->isHidden());
    const QImage red = window->resource_view->pictures()[0]->pixmap().toImage();
    QCOMPARE(red.pixelColor(8, 8), QColor(255, 0, 0));
    // The table shows the group's entries beside them.
    QCOMPARE(RowCount(window->table), 2);
    QCOMPARE(RowCells(window->table, 1)[2], QStringLiteral("2"));

    // One RT_ICON alone is its picture too.
    QVERIFY(Select(*window, {res, QStringLiteral("RT_ICON (3)"), QStringLiteral("2"), lang}));
    QCOMPARE(Sizes(*window), (QList<QSize>{QSize(32, 32)}));

    // A bitmap, its file header put in front.
    QVERIFY(Select(*window, {res, QStringLiteral("RT_BITMAP (2)"), QStringLiteral("1"), lang}));
    QCOMPARE(Sizes(*window), (QList<QSize>{QSize(8, 4)}));
    QCOMPARE(window->resource_view->pictures()[0]->pixmap().toImage().pixelColor(1, 1),
             QColor(0, 0, 255));

    // A corrupt icon: no picture, a note with its bytes, and no crash.
    QVERIFY(Select(*window, {res, QStringLiteral("RT_GROUP_ICON (14)"), QStringLiteral("2"), lang,
                             QStringLiteral("Значки")}));
    QCOMPARE(Sizes(*window), (QList<QSize>{QSize()}));
    QVERIFY(window->resource_view->note()->isVisible());
    QVERIFY2(window->resource_view->note()->text().contains(QStringLiteral("не декодируется")),
             qPrintable(window->resource_view->note()->text()));
    QVERIFY(window->resource_view->note()->text().contains(QStringLiteral("AB AB AB")));

    // A string table: its rows, no pictures.
    QVERIFY(Select(*window, {res, QStringLiteral("RT_STRING (6)"), QStringLiteral("1"), lang,
                             QStringLiteral("Строки")}));
    QVERIFY(window->resource_view->isHidden());
    QCOMPARE(RowCount(window->table), 1);
    QCOMPARE(RowCells(window->table, 0)[2], QStringLiteral("2"));
    QCOMPARE(RowCells(window->table, 0)[3], QStringLiteral("Привет"));

    // A dialog and a menu as the lists of their items.
    QVERIFY(Select(*window, {res, QStringLiteral("RT_DIALOG (5)"), QStringLiteral("1"), lang,
                             QStringLiteral("Диалог")}));
    QVERIFY(window->resource_view->isHidden());
    const int title = RowNamed(*window, QStringLiteral("Заголовок"));
    QVERIFY(title >= 0);
    QCOMPARE(RowCells(window->table, title)[3], QStringLiteral("Окно"));
    const int button = RowNamed(*window, QStringLiteral("1"));
    QVERIFY(button >= 0);
    QCOMPARE(RowCells(window->table, button)[3], QStringLiteral("Button \"OK\" 10, 20, 50, 14"));
    QVERIFY(Select(*window, {res, QStringLiteral("RT_MENU (4)"), QStringLiteral("1"), lang,
                             QStringLiteral("Меню")}));
    QCOMPARE(RowCount(window->table), 2);
    QCOMPARE(RowCells(window->table, 0)[3], QStringLiteral("&File (MF_POPUP)"));
    QCOMPARE(RowCells(window->table, 1)[2], QStringLiteral("100"));
    QCOMPARE(RowCells(window->table, 1)[3], QStringLiteral("    E&xit"));

    // The manifest as its lines.
    QVERIFY(Select(*window, {res, QStringLiteral("Манифест")}));
    QVERIFY(window->resource_view->isHidden());
    QCOMPARE(RowCells(window->table, 0)[3], QStringLiteral("<assembly/>"));

    // Closing the file hides the pictures.
    QVERIFY(Select(*window, {res, QStringLiteral("RT_BITMAP (2)"), QStringLiteral("1"), lang}));
    forms.Click(forms.form.button(Button::kClose));
    QVERIFY(Settled(*window));
    QVERIFY(window->resource_view->isHidden());
  }
};

QTEST_MAIN(TestResourceView)
#include "test_resource_view.moc"
