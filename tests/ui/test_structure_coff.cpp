// The structure window on a COFF object and an archive: the tree and each
// node's rows are the reader's, and the symbols' node is filtered by a name.
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <functional>

#include "Fixture.h"
#include "StructureLines.h"
#include "StructureModels.h"
#include "StructureWindow.h"
#include "StructureWindowSteps.h"
#include "coff_builder.h"
#include "pe/present/fingerprints.h"
#include "pe/present/strings.h"
#include "pe/structure.h"

namespace {

using tarvil::Button;
using tarvil::ui::StructureWindow;
using tarvil::ui::testing::Forms;
using tarvil::ui::testing::NodeLines;
using tarvil::ui::testing::NodeRowLines;
using tarvil::ui::testing::RowCount;
using tarvil::ui::testing::Settled;
using tarvil::ui::testing::TableLines;
using tarvil::ui::testing::TreeLines;
using tarvil::ui::testing::WriteTemp;

void WalkNodes(const std::vector<tarvil::pe::Node>& nodes, const QAbstractItemModel& model,
               const QModelIndex& parent,
               const std::function<void(const tarvil::pe::Node&, const QModelIndex&)>& visit) {
  for (size_t i = 0; i < nodes.size(); ++i) {
    const QModelIndex index = model.index(static_cast<int>(i), 0, parent);
    visit(nodes[i], index);
    WalkNodes(nodes[i].children, model, index, visit);
  }
}

}  // namespace

class TestStructureCoff : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;

 private slots:
  void initTestCase() { QVERIFY(dir_.isValid()); }

  void treeAndRowsAreTheReadersNodes_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("which");
    QTest::newRow("object") << QByteArray("x.o") << 0;
    QTest::newRow("archive") << QByteArray("x.lib") << 1;
  }

  void treeAndRowsAreTheReadersNodes() {
    QFETCH(QByteArray, name);
    QFETCH(int, which);
    const std::vector<uint8_t> bytes =
        which == 0 ? tarvil::testing::CoffObjectBytes() : tarvil::testing::ArchiveBytes();
    const QString path = WriteTemp(dir_, name.constData(), bytes);
    Forms forms;
    QVERIFY(forms.Show());
    forms.Open(path);
    forms.Click(forms.form.button(Button::kStructure));
    StructureWindow* window = forms.form.structure_window();
    QVERIFY(window != nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QVERIFY(Settled(*window));

    tarvil::MemoryStream stream(bytes);
    const tarvil::pe::Structure structure(stream);
    const std::vector<tarvil::pe::Node> nodes = structure.Nodes();
    QCOMPARE(TreeLines(*window->tree_model),
             NodeLines(nodes) << QString::fromUtf8(tarvil::pe::kFingerprintsTitle)
                              << QString::fromUtf8(tarvil::pe::kStringsTitle));
    QVERIFY(TreeLines(*window->tree_model)
                .contains(which == 0 ? QStringLiteral("Символы COFF (4)")
                                     : QStringLiteral("Архив (3)")));
    int with_rows = 0;
    WalkNodes(nodes, *window->tree_model, {},
              [&](const tarvil::pe::Node& node, const QModelIndex& index) {
                window->tree->setCurrentIndex(index);
                QVERIFY(Settled(*window));
                QCOMPARE(TableLines(window->table), NodeRowLines(node));
                with_rows += RowCount(window->table) > 0;
              });
    QVERIFY(with_rows >= 3);
  }

  // The filter keeps the symbol rows that name "target" (the symbol's own
  // row, and the relocation's in the section's node).
  void symbolsAreFiltered() {
    const QString path = WriteTemp(dir_, "f.o", tarvil::testing::CoffObjectBytes());
    Forms forms;
    QVERIFY(forms.Show());
    forms.Open(path);
    forms.Click(forms.form.button(Button::kStructure));
    StructureWindow* window = forms.form.structure_window();
    QVERIFY(window != nullptr);
    QVERIFY(Settled(*window));
    window->tree->setCurrentIndex(window->tree_model->IndexOf({"Символы COFF"}));
    QVERIFY(Settled(*window));
    QCOMPARE(RowCount(window->table), 4);
    window->filter_box->setText(QStringLiteral("target"));
    QVERIFY(QTest::qWaitFor([&] { return RowCount(window->table) == 1; }, 5000));
    QVERIFY(TableLines(window->table).first().contains(QStringLiteral("target: ")));
  }
};

QTEST_MAIN(TestStructureCoff)
#include "test_structure_coff.moc"
