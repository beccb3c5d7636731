// The .NET metadata tables in the structure window, on a Mono assembly
// (libmono-system-numerics4.0-cil, which libmono-system4.0-cil brings): the
// tree holds the reader's nodes under "Метаданные", each table's rows are
// the reader's, and the filter finds a type among them.
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTreeView>

#include "Fixture.h"
#include "StructureLines.h"
#include "StructureModels.h"
#include "StructureWindow.h"
#include "StructureWindowSteps.h"
#include "file/stream.h"
#include "pe/present/fingerprints.h"
#include "pe/present/strings.h"
#include "pe/structure.h"

namespace {

using tarvil::Button;
using tarvil::ui::StructureWindow;
using tarvil::ui::testing::Forms;
using tarvil::ui::testing::NodeAtPath;
using tarvil::ui::testing::NodeLines;
using tarvil::ui::testing::NodeRowLines;
using tarvil::ui::testing::RowCells;
using tarvil::ui::testing::RowCount;
using tarvil::ui::testing::Settled;
using tarvil::ui::testing::TableLines;
using tarvil::ui::testing::TreeLines;

const QString kAssembly = QStringLiteral("/usr/lib/mono/4.5/System.Numerics.dll");

bool Select(StructureWindow& window, const QStringList& path) {
  const QModelIndex index = window.tree_model->IndexOf(path);
  if (!index.isValid()) return false;
  window.tree->setCurrentIndex(index);
  return Settled(window);
}

}  // namespace

class TestClrMetadata : public QObject {
  Q_OBJECT

 private slots:
  void tablesAreTheReadersNodes() {
    if (!QFile::exists(kAssembly)) QSKIP("System.Numerics.dll of Mono is not installed");
    Forms forms;
    QVERIFY(forms.Show());
    forms.Open(kAssembly);
    forms.Click(forms.form.button(Button::kStructure));
    StructureWindow* window = forms.form.structure_window();
    QVERIFY(window != nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QVERIFY(Settled(*window));

    // Read alongside the form, which holds the file locked.
    const auto file =
        tarvil::FileStream::OpenRead(kAssembly.toStdString(), tarvil::FileStream::Sharing::kRead);
    const tarvil::pe::Structure structure(*file);
    const std::vector<tarvil::pe::Node> nodes = structure.Nodes();
    // The fingerprints' and the strings' nodes stand in for theirs until chosen.
    QCOMPARE(TreeLines(*window->tree_model),
             NodeLines(nodes) << QString::fromUtf8(tarvil::pe::kFingerprintsTitle)
                              << QString::fromUtf8(tarvil::pe::kStringsTitle));

    const QStringList tables = {"Заголовок CLR", "Метаданные", "Таблицы метаданных (#~)"};
    for (const char* table : {"", "Module", "TypeDef", "MethodDef", "AssemblyRef", "Assembly"}) {
      QStringList path = tables;
      if (*table != '\0') path << table;
      QVERIFY2(Select(*window, path), table);
      const tarvil::pe::Node* node = NodeAtPath(nodes, path);
      QVERIFY(node != nullptr);
      QCOMPARE(TableLines(window->table), NodeRowLines(*node));
    }
    QVERIFY(Select(*window, tables + QStringList{"TypeDef"}));
    const int all = RowCount(window->table);
    QVERIFY(all > 20);
    QTest::keyClick(window->table, Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(window->filter_box, QStringLiteral("numerics.vector2"));
    QVERIFY(Settled(*window));
    QCOMPARE(RowCount(window->table), 1);
    QCOMPARE(RowCells(window->table, 0)[3], QStringLiteral("System.Numerics.Vector2"));
    QCOMPARE(window->count_label->text(), QStringLiteral("Строк: 1 из %1").arg(all));
  }
};

QTEST_MAIN(TestClrMetadata)
#include "test_clr_metadata.moc"
