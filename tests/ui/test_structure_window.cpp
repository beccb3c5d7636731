// The structure window beside the form: the button that opens it, the tree and
// rows it shows compared with the reader's own nodes, the filter, the way from
// a row to the form's dump, following the form's file, the keys and the kept
// geometry.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <algorithm>
#include <functional>
#include <memory>

#include "BytesPane.h"
#include "FileMap.h"
#include "Fixture.h"
#include "GoTo.h"
#include "StructureLines.h"
#include "StructureModels.h"
#include "StructureWindow.h"
#include "StructureWindowSteps.h"
#include "image_builder.h"
#include "pe/present/fingerprints.h"
#include "pe/present/strings.h"
#include "pe/structure.h"

namespace {

using tarvil::Button;
using tarvil::ui::MainWindow;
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

// A file with two sections; PE32 or PE32+ and a time stamp of the caller's.
std::vector<uint8_t> Image(bool pe32plus, uint32_t timestamp = 0x12345678) {
  tarvil::testing::ImageLayout layout;
  layout.pe32plus = pe32plus;
  layout.timestamp = timestamp;
  layout.sections = {{".text", 0x1000, std::vector<uint8_t>(0x80, 0xC3), 0, 0x60000020},
                     {".rdata", 0x2000, std::vector<uint8_t>(0x40, 0x11)}};
  return tarvil::testing::BuildImage(layout);
}

QStringList Column(const QAbstractItemView* view, int column) {
  QStringList cells;
  for (int row = 0; row < RowCount(view); ++row) cells << RowCells(view, row)[column];
  return cells;
}

// Calls visit with each node and its index in the window's tree.
void WalkNodes(const std::vector<tarvil::pe::Node>& nodes, const QAbstractItemModel& model,
               const QModelIndex& parent,
               const std::function<void(const tarvil::pe::Node&, const QModelIndex&)>& visit) {
  for (size_t i = 0; i < nodes.size(); ++i) {
    const QModelIndex index = model.index(static_cast<int>(i), 0, parent);
    visit(nodes[i], index);
    WalkNodes(nodes[i].children, model, index, visit);
  }
}

// Whether structure found the warning of the rule id.
bool Warned(const tarvil::pe::Structure& structure, std::string_view id) {
  const std::vector<tarvil::pe::Warning>& list = structure.warnings().list();
  return std::any_of(list.begin(), list.end(),
                     [id](const tarvil::pe::Warning& w) { return w.id == id; });
}

// The row of the table whose name is name, or -1.
int RowNamed(const QAbstractItemView* view, const QString& name) {
  return static_cast<int>(Column(view, 2).indexOf(name));
}

}  // namespace

class TestStructureWindow : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  QString pe32_;
  QString pe64_;

  // Selects the tree's node with these titles and waits for its rows.
  static bool Select(StructureWindow& window, const QStringList& path) {
    const QModelIndex index = window.tree_model->IndexOf(path);
    if (!index.isValid()) return false;
    window.tree->setCurrentIndex(index);
    return Settled(window);
  }

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    // The kept geometry goes to the test's folder, not the user's settings.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.filePath("config"));
    pe32_ = WriteTemp(dir_, "one.exe", Image(false));
    pe64_ = WriteTemp(dir_, "two.dll", Image(true));
  }

  void init() { QSettings(QStringLiteral("tarvil"), QStringLiteral("tarvil")).clear(); }

  // The button: enabled with "Закрыть", after "Сохранить" in the tab order; its
  // click changes nothing on the form and opens one window, raised again later.
  void buttonOpensTheWindowAndLeavesTheForm() {
    Forms forms;
    QVERIFY(forms.Show());
    QPushButton* button = forms.form.button(Button::kStructure);
    QCOMPARE(button->objectName(), QStringLiteral("btnStructure"));
    QCOMPARE(button->text(), QStringLiteral("Структура…"));
    QVERIFY(!button->isEnabled());
    QCOMPARE(forms.form.button(Button::kSave)->nextInFocusChain(), button);

    forms.Open(pe32_);
    QVERIFY(button->isEnabled());
    forms.Click(forms.form.button(Button::kDosHeader));
    forms.form.address_box->setText(QStringLiteral("40"));
    const auto position = forms.form.model().FilePosition();
    const QStringList enabled = forms.Enabled();
    const QStringList rows = TableLines(forms.form.data_table);

    StructureWindow* window = OpenWindow(forms);
    QVERIFY(window != nullptr);
    QVERIFY(window->isWindow() && window->parentWidget() == nullptr);
    QCOMPARE(window->windowTitle(), QStringLiteral("Структура — one.exe"));
    QCOMPARE(forms.form.model().FilePosition(), position);
    QCOMPARE(forms.Enabled(), enabled);
    QCOMPARE(TableLines(forms.form.data_table), rows);
    QCOMPARE(forms.form.address_box->text(), QStringLiteral("40"));
    QVERIFY(!forms.form.hex_table->isVisible());

    window->close();
    QVERIFY(OpenWindow(forms) == window);
    QVERIFY(window->isVisible());

    forms.Click(forms.form.button(Button::kClose));
    QVERIFY(!button->isEnabled());
  }

  // The tree and every node's rows are the reader's, on PE32 and PE32+ alike.
  void treeAndRowsAreTheReadersNodes_data() {
    QTest::addColumn<bool>("pe32plus");
    QTest::newRow("PE32") << false;
    QTest::newRow("PE32+") << true;
  }

  void treeAndRowsAreTheReadersNodes() {
    QFETCH(bool, pe32plus);
    Forms forms;
    QVERIFY(forms.Show());
    forms.Open(pe32plus ? pe64_ : pe32_);
    StructureWindow* window = OpenWindow(forms);
    QVERIFY(window != nullptr);

    tarvil::MemoryStream bytes(Image(pe32plus));
    const tarvil::pe::Structure structure(bytes);
    const std::vector<tarvil::pe::Node> nodes = structure.Nodes();
    QVERIFY(nodes.size() >= 3);
    // The window reads without the fingerprints and the strings; a node
    // stands in for each.
    QCOMPARE(TreeLines(*window->tree_model),
             NodeLines(nodes) << QString::fromUtf8(tarvil::pe::kFingerprintsTitle)
                              << QString::fromUtf8(tarvil::pe::kStringsTitle));
    // The first node is shown at once.
    QCOMPARE(window->tree->currentIndex(), window->tree_model->index(0, 0));
    QCOMPARE(TableLines(window->table), NodeRowLines(nodes[0]));
    QCOMPARE(window->count_label->text(),
             QStringLiteral("Строк: %1").arg(nodes[0].Rows().rows.size()));

    int with_rows = 0;
    WalkNodes(nodes, *window->tree_model, {},
              [&](const tarvil::pe::Node& node, const QModelIndex& index) {
                window->tree->setCurrentIndex(index);
                QVERIFY(Settled(*window));
                QCOMPARE(TableLines(window->table), NodeRowLines(node));
                with_rows += RowCount(window->table) > 0;
              });
    QVERIFY(with_rows >= 3);
    // The columns and the meaning of the machine in the tooltip over its value.
    QCOMPARE(tarvil::ui::testing::Headers(window->table),
             QStringList({"Физ", "Вирт", "Имя", "Значение"}));
    QVERIFY(Select(*window, {"Каталоги данных"}));
    const QAbstractItemModel* rows = window->table->model();
    for (int column : {2, 3}) {
      const QString tip = window->table->ToolTipText(rows->index(0, column));
      QVERIFY2(tip.contains("IMAGE_DIRECTORY_ENTRY_"), qPrintable(tip));
    }
    QCOMPARE(window->table->ToolTipText(rows->index(0, 0)), QString());
  }

  // The fingerprints are worked out once their node is chosen, apart from the
  // form's thread: until then the node says so and no section has its
  // entropy; then the tree is the reader's with the fingerprints, the node
  // still chosen, with its hashes and the warning the computed checksum gives.
  void fingerprintsAreReadWhenTheirNodeIsChosen() {
    tarvil::testing::ImageLayout layout;
    layout.checksum = 0x1234;  // not what the file sums to
    layout.sections = {{".text", 0x1000, std::vector<uint8_t>(0x80, 0xC3), 0, 0x60000020}};
    const std::vector<uint8_t> image = tarvil::testing::BuildImage(layout);
    const QString path = WriteTemp(dir_, "stamped.exe", image);
    Forms forms;
    QVERIFY(forms.Show());
    forms.Open(path);
    StructureWindow* window = OpenWindow(forms);
    QVERIFY(window != nullptr);

    tarvil::MemoryStream bytes(image);
    const tarvil::pe::Structure without(bytes);
    const tarvil::pe::Structure with(bytes, {}, tarvil::pe::Reading::kWhole,
                                     tarvil::pe::Fingerprints::kRead);
    const std::vector<tarvil::pe::Node> nodes = with.Nodes();
    const QString title = QString::fromUtf8(tarvil::pe::kFingerprintsTitle);
    // The strings' stand-in stays after them.
    const QString strings = QString::fromUtf8(tarvil::pe::kStringsTitle);
    QCOMPARE(TreeLines(*window->tree_model), NodeLines(without.Nodes()) << title << strings);
    QVERIFY(NodeLines(nodes).contains(title));
    QVERIFY(!Warned(*window->tree_model->loaded()->structure, "checksum-mismatch"));

    // Chosen, it says what it waits for, then shows what the reader with the
    // fingerprints shows.
    QStringList shown;
    const auto connection =
        QObject::connect(window->rows_model, &QAbstractItemModel::modelReset,
                         [&] { shown << TableLines(window->table).join(QLatin1Char('/')); });
    QVERIFY(Select(*window, {title}));
    QObject::disconnect(connection);
    const auto coming = std::find_if(shown.begin(), shown.end(), [](const QString& table) {
      return table.contains(QStringLiteral("Вычисляются"));
    });
    QVERIFY2(coming != shown.end() && coming + 1 != shown.end(), qPrintable(shown.join('\n')));
    QCOMPARE(TreeLines(*window->tree_model), NodeLines(nodes) << strings);
    QCOMPARE(window->tree_model->PathOf(window->tree->currentIndex()), QStringList({title}));
    QCOMPARE(TableLines(window->table), NodeRowLines(*NodeAtPath(nodes, {title})));
    QVERIFY(RowNamed(window->table, QStringLiteral("SHA-256")) >= 0);
    QVERIFY(Warned(*window->tree_model->loaded()->structure, "checksum-mismatch"));

    // Read again (F5) with another node chosen, the file comes without them
    // until they are chosen again.
    QVERIFY(Select(*window, {QStringLiteral("Заголовок файла")}));
    QTest::keyClick(window->tree, Qt::Key_F5);
    QVERIFY(Settled(*window));
    QCOMPARE(TreeLines(*window->tree_model), NodeLines(without.Nodes()) << title << strings);
    QVERIFY(window->tree_model->loaded()->fingerprints_to_come);
    QVERIFY(Select(*window, {title}));
    QCOMPARE(TreeLines(*window->tree_model), NodeLines(nodes) << strings);
    QVERIFY(!window->tree_model->loaded()->fingerprints_to_come);
  }

  // F5 comes back to the node that was selected, found by its top node's id
  // and its children's rows, not by its title: a section renamed in between,
  // a node the headers' tree (shown before the whole one) does not hold, and
  // the fingerprints, worked out again. Its rows are the file's as it is now.
  void rereadComesBackToTheSelectedNode() {
    const QString fingerprints = QString::fromUtf8(tarvil::pe::kFingerprintsTitle);
    auto built = [](const char* second, std::vector<uint8_t> overlay, uint32_t timestamp) {
      tarvil::testing::ImageLayout layout;
      layout.timestamp = timestamp;
      layout.sections = {{".text", 0x1000, std::vector<uint8_t>(0x80, 0xC3), 0, 0x60000020},
                         {second, 0x2000, std::vector<uint8_t>(0x40, 0x11)}};
      layout.overlay = std::move(overlay);
      return tarvil::testing::BuildImage(layout);
    };
    const std::vector<uint8_t> before = built(".rdata", {1, 2, 3, 4}, 0x12345678);
    const std::vector<uint8_t> after = built(".data2", {5, 6, 7, 8, 9}, 0xCAFEF00D);
    struct Case {
      const char* what;
      QStringList select;
      QStringList back;  // the same node in the file as changed
    };
    const Case cases[] = {
        {"a section renamed",
         {QStringLiteral("Таблица секций"), QStringLiteral("2: .rdata")},
         {QStringLiteral("Таблица секций"), QStringLiteral("2: .data2")}},
        {"a node of the whole file's tree alone",
         {QStringLiteral("Оверлей")},
         {QStringLiteral("Оверлей")}},
        {"the fingerprints", {fingerprints}, {fingerprints}},
    };
    for (const Case& c : cases) {
      qInfo("%s", c.what);
      const QString path = WriteTemp(dir_, "again.exe", before);
      Forms forms;
      QVERIFY(forms.Show());
      forms.Open(path);
      StructureWindow* window = OpenWindow(forms);
      QVERIFY(window != nullptr);
      QVERIFY(Select(*window, c.select));
      QCOMPARE(window->tree_model->PathOf(window->tree->currentIndex()), c.select);

      WriteTemp(dir_, "again.exe", after);
      QTest::keyClick(window->tree, Qt::Key_F5);
      QVERIFY(Settled(*window));
      QCOMPARE(window->tree_model->PathOf(window->tree->currentIndex()), c.back);
      const bool worked_out = c.back == QStringList{fingerprints};
      QCOMPARE(window->tree_model->loaded()->fingerprints_to_come, !worked_out);
      tarvil::MemoryStream bytes(after);
      const tarvil::pe::Structure now(
          bytes, {}, tarvil::pe::Reading::kWhole,
          worked_out ? tarvil::pe::Fingerprints::kRead : tarvil::pe::Fingerprints::kSkip);
      const std::vector<tarvil::pe::Node> nodes = now.Nodes();
      const tarvil::pe::Node* node = NodeAtPath(nodes, c.back);
      QVERIFY(node != nullptr);
      QCOMPARE(TableLines(window->table), NodeRowLines(*node));
    }
  }

  // The filter keeps the rows whose name or value holds the text, in any case.
  void filterKeepsMatchingRows() {
    tarvil::Table rows;
    rows.Add("10h", "", "Machine", "014C");
    rows.Add("14h", "", "Ошибка", "нет данных");
    rows.Add("machineh", "", "Other", "x");  // only the offset column holds it
    rows.Add("20h", "", "Other", "IMAGE_FILE_MACHINE_I386");
    rows.AddCaption("machine");  // a caption-only row has no name or value
    using tarvil::ui::MatchingRows;
    using V = std::vector<uint32_t>;
    QCOMPARE(MatchingRows(rows, QStringLiteral("MACHINE")), V({0, 3}));
    QCOMPARE(MatchingRows(rows, QStringLiteral("ошибка")), V({1}));
    QCOMPARE(MatchingRows(rows, QStringLiteral("НЕТ Д")), V({1}));
    QCOMPARE(MatchingRows(rows, QStringLiteral("14c")), V({0}));
    QCOMPARE(MatchingRows(rows, QStringLiteral("absent")), V());

    Forms forms;
    QVERIFY(forms.Show());
    forms.Open(pe32_);
    StructureWindow* window = OpenWindow(forms);
    QVERIFY(window != nullptr);
    QVERIFY(Select(*window, {"Заголовок файла"}));
    const QStringList all = TableLines(window->table);
    QTest::keyClick(window->table, Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(QApplication::focusWidget(), window->filter_box);
    QTest::keyClicks(window->filter_box, QStringLiteral("numberof"));
    QVERIFY(Settled(*window));
    QCOMPARE(Column(window->table, 2), QStringList({"NumberOfSections", "NumberOfSymbols"}));
    QCOMPARE(window->count_label->text(), QStringLiteral("Строк: 2 из %1").arg(all.size()));
    // Another node keeps the filter.
    QVERIFY(Select(*window, {"Заголовок DOS"}));
    QCOMPARE(Column(window->table, 2), QStringList());
    QVERIFY(Select(*window, {"Заголовок файла"}));
    QCOMPARE(RowCount(window->table), 2);
    QTest::keyClick(window->filter_box, Qt::Key_Escape);
    QCOMPARE(window->filter_box->text(), QString());
    QCOMPARE(TableLines(window->table), all);
  }

  // "Показать в дампе" types the row's offset into edtAddr and clicks
  // "Показать Dump"; it is disabled on a row without an offset and while that
  // button is disabled.
  void showInDumpReachesTheFormsDump() {
    Forms forms;
    QVERIFY(forms.Show());
    forms.Open(pe32_);
    StructureWindow* window = OpenWindow(forms);
    QVERIFY(window != nullptr);
    QVERIFY(Select(*window, {"Заголовок DOS"}));
    const int lfanew = RowNamed(window->table, QStringLiteral("e_lfanew"));
    QVERIFY(lfanew >= 0);
    QCOMPARE(RowCells(window->table, lfanew)[0], QStringLiteral("3Ch"));

    // By Enter on the current row.
    window->table->setFocus();
    window->table->setCurrentIndex(window->table->model()->index(lfanew, 2));
    QTest::keyClick(window->table, Qt::Key_Return);
    QVERIFY(forms.form.hex_table->isVisible());
    QCOMPARE(RowCells(forms.form.hex_table, 0)[0], QStringLiteral("3C"));
    QCOMPARE(forms.form.address_box->text(), QStringLiteral("13C"));  // the next page
    QCOMPARE(forms.form.model().FilePosition(), std::optional<int64_t>(0x13C));

    // By a double-click on the first row, at offset 0.
    const QRect first = window->table->visualRect(window->table->model()->index(0, 2));
    // QTest's double-click is its second click: the first comes before.
    QTest::mouseClick(window->table->viewport(), Qt::LeftButton, {}, first.center());
    QTest::mouseDClick(window->table->viewport(), Qt::LeftButton, {}, first.center());
    QCOMPARE(RowCells(forms.form.hex_table, 0)[0], QStringLiteral("0"));

    // From the context menu, whose entry follows the button.
    auto entry = [&](int row) {
      const QPoint at =
          row < 0 ? QPoint(-1, -1)
                  : window->table->visualRect(window->table->model()->index(row, 2)).center();
      const std::unique_ptr<QMenu> menu = window->table->ContextMenu(at);
      for (QAction* action : menu->actions()) {
        if (action->text() == QStringLiteral("Показать в дампе")) return action->isEnabled();
      }
      return false;
    };
    QVERIFY(entry(lfanew));
    QVERIFY(!entry(-1));
    forms.form.button(Button::kDump)->setEnabled(false);
    QVERIFY(!entry(lfanew));
    QVERIFY(!window->ShowInDump(lfanew));
    forms.form.button(Button::kDump)->setEnabled(true);

    // A row without an offset: a node's problem row.
    auto rows = std::make_shared<tarvil::pe::NodeRows>();
    tarvil::pe::RowWriter(*rows).AddProblem("нет");
    window->rows_model->Set(rows);
    QVERIFY(!window->CanShowInDump(0));
  }

  // The window follows the form's file: another file opened by a drop keeps
  // the selected node, "Закрыть" empties it, F5 shows bytes changed in place.
  void followsOpenCloseAndReread() {
    Forms forms;
    QVERIFY(forms.Show());
    forms.Open(pe32_);
    StructureWindow* window = OpenWindow(forms);
    QVERIFY(window != nullptr);
    QVERIFY(Select(*window, {"Заголовок файла"}));

    forms.form.OpenFile(pe64_);
    QVERIFY(Settled(*window));
    QCOMPARE(window->windowTitle(), QStringLiteral("Структура — two.dll"));
    QCOMPARE(window->file_label->text(), pe64_);
    QCOMPARE(window->tree_model->PathOf(window->tree->currentIndex()),
             QStringList({"Заголовок файла"}));
    const int stamp = RowNamed(window->table, QStringLiteral("TimeDateStamp"));
    QVERIFY(stamp >= 0);
    QCOMPARE(RowCells(window->table, stamp)[3], QStringLiteral("12345678"));

    forms.Click(forms.form.button(Button::kClose));
    QCOMPARE(window->file_label->text(), QStringLiteral("Файл не открыт"));
    QCOMPARE(window->windowTitle(), QStringLiteral("Структура"));
    QCOMPARE(window->tree_model->rowCount(), 0);
    QCOMPARE(RowCount(window->table), 0);
    QVERIFY(Settled(*window));
    QCOMPARE(window->tree_model->rowCount(), 0);  // nothing read before comes late

    // Opened again while the window is hidden: read when it shows.
    window->close();
    forms.Open(pe64_);
    QCOMPARE(window->tree_model->rowCount(), 0);
    QVERIFY(OpenWindow(forms) == window);
    QVERIFY(window->tree_model->rowCount() > 0);

    // Changed in place under the open file, then F5.
    tarvil::testing::WriteFile(pe64_.toStdString(), Image(true, 0xCAFEF00D));
    QVERIFY(Select(*window, {"Заголовок файла"}));
    QCOMPARE(RowCells(window->table, stamp)[3], QStringLiteral("12345678"));
    QTest::keyClick(window->tree, Qt::Key_F5);
    QVERIFY(Settled(*window));
    QCOMPARE(window->tree_model->PathOf(window->tree->currentIndex()),
             QStringList({"Заголовок файла"}));
    QCOMPARE(RowCells(window->table, stamp)[3], QStringLiteral("CAFEF00D"));
    WriteTemp(dir_, "two.dll", Image(true));
  }

  // The headers come first: a reading shows the tree of the headers and the
  // selected node's rows before it reads the rest (a large file's imports take
  // long), then the whole tree, the same node still selected.
  void headersComeBeforeTheWholeFile() {
    tarvil::testing::ImageLayout layout;
    layout.sections = {{".text", 0x1000, std::vector<uint8_t>(0x10, 0xC3), 0, 0x60000020}};
    layout.overlay = {1, 2, 3, 4};
    const QString path = WriteTemp(dir_, "overlay.exe", tarvil::testing::BuildImage(layout));
    Forms forms;
    QVERIFY(forms.Show());
    forms.Open(path);
    StructureWindow* window = OpenWindow(forms);
    QVERIFY(window != nullptr);
    QVERIFY(Select(*window, {"Заголовок файла"}));
    const int stamp = RowNamed(window->table, QStringLiteral("TimeDateStamp"));
    QVERIFY(stamp >= 0);

    // Each tree as it is shown, with the time stamp the table shows then.
    layout.timestamp = 0xCAFEF00D;
    WriteTemp(dir_, "overlay.exe", tarvil::testing::BuildImage(layout));
    QStringList trees;
    QStringList stamps;
    const auto connection =
        QObject::connect(window->tree_model, &QAbstractItemModel::modelReset, [&] {
          trees << TreeLines(*window->tree_model).join(QLatin1Char('|'));
          stamps << RowCells(window->table, stamp)[3];
        });
    QTest::keyClick(window->tree, Qt::Key_F5);
    QVERIFY(Settled(*window));
    QObject::disconnect(connection);
    QCOMPARE(trees.size(), 2);
    QVERIFY2(!trees[0].contains(QStringLiteral("Оверлей")), qPrintable(trees[0]));
    QVERIFY2(trees[1].contains(QStringLiteral("Оверлей")), qPrintable(trees[1]));
    QCOMPARE(stamps[1], QStringLiteral("CAFEF00D"));  // the headers' rows, shown before
    QCOMPARE(window->tree_model->PathOf(window->tree->currentIndex()),
             QStringList({"Заголовок файла"}));
    QCOMPARE(RowCells(window->table, stamp)[3], QStringLiteral("CAFEF00D"));
  }

  // Warnings mark their rows and nodes: an icon beside the marked row's name
  // with the warning in its tooltip, an icon on its node and on the nodes
  // above it, and none on a file without warnings.
  void warningsMarkRowsAndNodes() {
    tarvil::testing::ImageLayout layout;
    // A section both writable and executable.
    layout.sections = {{".text", 0x1000, std::vector<uint8_t>(0x10, 0xC3), 0, 0xE0000020}};
    layout.entry_rva = 0x1000;
    const QString path = WriteTemp(dir_, "wx.exe", tarvil::testing::BuildImage(layout));
    Forms forms;
    QVERIFY(forms.Show());
    forms.Open(path);
    StructureWindow* window = OpenWindow(forms);
    QVERIFY(window != nullptr);
    const QStringList section = {"Таблица секций", "1: .text"};
    QVERIFY(Select(*window, section));
    const auto icon = [](const QModelIndex& index) {
      return !index.data(Qt::DecorationRole).value<QIcon>().isNull();
    };
    QVERIFY(icon(window->tree_model->IndexOf({"Таблица секций"})));
    QVERIFY(icon(window->tree_model->IndexOf(section)));
    QVERIFY(!icon(window->tree_model->IndexOf({"Заголовок DOS"})));
    const int flags = RowNamed(window->table, QStringLiteral("Characteristics"));
    QVERIFY(flags >= 0);
    const QAbstractItemModel* rows = window->table->model();
    QVERIFY(icon(rows->index(flags, 2)));
    QVERIFY(!icon(rows->index(0, 2)));
    const QString tip = window->table->ToolTipText(rows->index(flags, 3));
    QVERIFY2(tip.contains(QStringLiteral("и для исполнения")), qPrintable(tip));
    QVERIFY(!window->table->ToolTipText(rows->index(0, 3))
                 .contains(QStringLiteral("и для исполнения")));

    // A clean file: no icons anywhere.
    layout.sections[0].characteristics = 0x60000020;
    forms.form.OpenFile(WriteTemp(dir_, "clean.exe", tarvil::testing::BuildImage(layout)));
    QVERIFY(Settled(*window));
    const std::function<bool(const QModelIndex&)> any = [&](const QModelIndex& parent) {
      for (int r = 0; r < window->tree_model->rowCount(parent); ++r) {
        const QModelIndex index = window->tree_model->index(r, 0, parent);
        if (icon(index) || any(index)) return true;
      }
      return false;
    };
    QVERIFY(!any(QModelIndex()));
  }

  // Tab goes round tree, filter, table, the go-to box, the bytes and the file's map; Ctrl+C copies
  // the selected row; Ctrl+W closes the window.
  void keys() {
    Forms forms;
    QVERIFY(forms.Show());
    forms.Open(pe32_);
    StructureWindow* window = OpenWindow(forms);
    QVERIFY(window != nullptr);
    window->tree->setFocus();
    QList<QWidget*> seen;
    for (int i = 0; i < 7; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      seen << QApplication::focusWidget();
    }
    QCOMPARE(seen, QList<QWidget*>({window->filter_box, window->table, window->go_to->kind,
                                    window->go_to->box, window->bytes_pane->view, window->file_map,
                                    window->tree}));

    // Down walks the tree.
    QTest::keyClick(window->tree, Qt::Key_Down);
    QVERIFY(Settled(*window));
    QCOMPARE(window->tree->currentIndex(), window->tree_model->index(1, 0));

    window->table->setFocus();
    window->table->selectRow(1);
    QTest::keyClick(window->table, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), RowCells(window->table, 1).join('\t'));

    QTest::keyClick(window->table, Qt::Key_W, Qt::ControlModifier);
    QVERIFY(!window->isVisible());
    // The form's own Ctrl+W ("Закрыть") was not pressed.
    QVERIFY(forms.form.button(Button::kClose)->isEnabled());
  }

  // Placed beside the form at first; its size and place are kept.
  void geometryIsKept() {
    QRect moved;
    {
      Forms forms;
      QVERIFY(forms.Show());
      forms.Open(pe32_);
      StructureWindow* window = OpenWindow(forms);
      QVERIFY(window != nullptr);
      QVERIFY(!window->frameGeometry().intersects(forms.form.frameGeometry()) ||
              window->frameGeometry().width() + forms.form.frameGeometry().width() >
                  window->screen()->availableGeometry().width());
      window->setGeometry(30, 40, 500, 350);
      moved = window->geometry();
      window->close();
    }
    Forms forms;
    QVERIFY(forms.Show());
    forms.Open(pe32_);
    StructureWindow* window = OpenWindow(forms);
    QVERIFY(window != nullptr);
    QCOMPARE(window->geometry(), moved);
  }
};

QTEST_MAIN(TestStructureWindow)
#include "test_structure_window.moc"
