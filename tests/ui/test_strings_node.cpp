// The structure window's strings: found once their node is chosen, apart
// from the form's thread, with the fingerprints as they were; their rows the
// reader's, and the filter finds among them.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include "Fixture.h"
#include "StructureLines.h"
#include "StructureModels.h"
#include "StructureWindow.h"
#include "StructureWindowSteps.h"
#include "image_builder.h"
#include "pe/present/fingerprints.h"
#include "pe/present/strings.h"
#include "pe/structure.h"

using tarvil::Button;
using tarvil::ui::StructureWindow;
using tarvil::ui::testing::Forms;
using tarvil::ui::testing::NodeAtPath;
using tarvil::ui::testing::NodeLines;
using tarvil::ui::testing::NodeRowLines;
using tarvil::ui::testing::OpenWindow;
using tarvil::ui::testing::RowCells;
using tarvil::ui::testing::RowCount;
using tarvil::ui::testing::Settled;
using tarvil::ui::testing::TableLines;
using tarvil::ui::testing::TreeLines;
using tarvil::ui::testing::WriteTemp;

namespace {

// A file with strings in its section and its overlay.
std::vector<uint8_t> Image() {
  tarvil::testing::SectionBytes s(0x1000);
  s.Zeros(16);
  s.String("Hello from the data");
  s.Zeros(2);
  s.Utf16("Wide hello");
  s.String("another line");
  tarvil::testing::ImageLayout layout;
  layout.sections = {{".data", 0x1000, s.bytes(), 0, 0xC0000040}};
  layout.overlay = {'t', 'r', 'a', 'i', 'l', 'e', 'r', 0};
  return tarvil::testing::BuildImage(layout);
}

bool Select(StructureWindow& window, const QStringList& path) {
  const QModelIndex index = window.tree_model->IndexOf(path);
  if (!index.isValid()) return false;
  window.tree->setCurrentIndex(index);
  return Settled(window);
}

QStringList Values(const QAbstractItemView* view) {
  QStringList cells;
  for (int row = 0; row < RowCount(view); ++row) cells << RowCells(view, row)[3];
  return cells;
}

}  // namespace

class TestStringsNode : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;

 private slots:
  void initTestCase() { QVERIFY(dir_.isValid()); }
  void init() { QSettings(QStringLiteral("tarvil"), QStringLiteral("tarvil")).clear(); }

  void stringsAreFoundWhenTheirNodeIsChosen() {
    const std::vector<uint8_t> image = Image();
    const QString path = WriteTemp(dir_, "strings.exe", image);
    Forms forms;
    QVERIFY(forms.Show());
    forms.Open(path);
    StructureWindow* window = OpenWindow(forms);
    QVERIFY(window != nullptr);
    const QString fingerprints = QString::fromUtf8(tarvil::pe::kFingerprintsTitle);
    const QString strings = QString::fromUtf8(tarvil::pe::kStringsTitle);

    tarvil::MemoryStream bytes(image);
    const tarvil::pe::Structure without(bytes);
    QCOMPARE(TreeLines(*window->tree_model), NodeLines(without.Nodes()) << fingerprints << strings);
    QVERIFY(window->tree_model->loaded()->strings_to_come);
    QVERIFY(Select(*window, {strings}));
    // The tree read with the strings takes the place of the first, their
    // node still chosen; the fingerprints still stand in for theirs.
    const tarvil::pe::Structure with(bytes, {}, tarvil::pe::Reading::kWhole,
                                     tarvil::pe::Fingerprints::kSkip,
                                     tarvil::pe::StringsReading{true});
    const std::vector<tarvil::pe::Node> nodes = with.Nodes();
    QStringList expected = NodeLines(nodes);
    expected.insert(expected.size() - 1, fingerprints);
    QCOMPARE(TreeLines(*window->tree_model), expected);
    QVERIFY(!window->tree_model->loaded()->strings_to_come);
    QVERIFY(window->tree_model->loaded()->fingerprints_to_come);
    QCOMPARE(window->tree_model->PathOf(window->tree->currentIndex()), QStringList({strings}));
    QCOMPARE(TableLines(window->table), NodeRowLines(*NodeAtPath(nodes, {strings})));
    QVERIFY(Values(window->table).contains(QStringLiteral("Wide hello")));

    // The filter finds among them.
    QTest::keyClick(window->table, Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(window->filter_box, QStringLiteral("HELLO"));
    QVERIFY(Settled(*window));
    QCOMPARE(Values(window->table),
             QStringList({QStringLiteral("Hello from the data"), QStringLiteral("Wide hello")}));
    QTest::keyClick(window->filter_box, Qt::Key_Escape);

    // The fingerprints chosen then keep the strings.
    QVERIFY(Select(*window, {fingerprints}));
    QVERIFY(!window->tree_model->loaded()->fingerprints_to_come);
    QVERIFY(!window->tree_model->loaded()->strings_to_come);
    const tarvil::pe::Structure both(bytes, {}, tarvil::pe::Reading::kWhole,
                                     tarvil::pe::Fingerprints::kRead,
                                     tarvil::pe::StringsReading{true});
    QCOMPARE(TreeLines(*window->tree_model), NodeLines(both.Nodes()));
  }
};

QTEST_MAIN(TestStringsNode)
#include "test_strings_node.moc"
