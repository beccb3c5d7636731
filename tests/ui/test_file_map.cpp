// The structure window's map of the file: its bands against the section table,
// a click or the keys selecting the node of a stretch, the selected node
// outlined, and the entropy worked out apart from the window.
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include "FileMap.h"
#include "Fixture.h"
#include "StructureModels.h"
#include "StructureWindow.h"
#include "StructureWindowSteps.h"
#include "image_builder.h"
#include "pe/layout/headers.h"

namespace {

using tarvil::Button;
using tarvil::pe::MapRegion;
using tarvil::ui::FileMapView;
using tarvil::ui::StructureWindow;
using tarvil::ui::testing::Forms;
using tarvil::ui::testing::OpenWindow;
using tarvil::ui::testing::Settled;
using tarvil::ui::testing::WriteTemp;

// Two sections with a gap of address space between them, the second with
// bytes of every value (high entropy); an import directory in the first.
std::vector<uint8_t> Image(bool pe32plus) {
  tarvil::testing::ImageLayout layout;
  layout.pe32plus = pe32plus;
  std::vector<uint8_t> mixed(0x2000);
  for (size_t i = 0; i < mixed.size(); ++i) mixed[i] = static_cast<uint8_t>(i * 167 + (i >> 8));
  layout.sections = {{".text", 0x1000, std::vector<uint8_t>(0x2000, 0x00), 0, 0x60000020},
                     {".rdata", 0x8000, mixed}};
  layout.directories[tarvil::layout::data_directory::kImport] = {0x1100, 0x28};
  return tarvil::testing::BuildImage(layout);
}

int RegionOf(const FileMapView& map, MapRegion::Kind kind, uint32_t index) {
  for (size_t i = 0; i < map.map().regions.size(); ++i) {
    const MapRegion& r = map.map().regions[i];
    if (r.kind == kind && r.index == index) return static_cast<int>(i);
  }
  return -1;
}

class TestFileMap : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;

  static StructureWindow* Open(Forms& forms, const QString& path) {
    if (!forms.Show()) return nullptr;
    forms.Open(path);
    return OpenWindow(forms);
  }

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.filePath("config"));
  }

  // The sections lie in both bands in the order and proportion of the table;
  // the gap of address space shows in the image's band only.
  void bandsFollowTheSectionTable() {
    for (const bool pe32plus : {false, true}) {
      Forms forms;
      StructureWindow* window =
          Open(forms, WriteTemp(dir_, pe32plus ? "map64.dll" : "map32.exe", Image(pe32plus)));
      QVERIFY(window != nullptr);
      FileMapView* map = window->file_map;
      QCOMPARE(map->accessibleName(), QStringLiteral("Карта файла"));
      const int text = RegionOf(*map, MapRegion::Kind::kSection, 0);
      const int rdata = RegionOf(*map, MapRegion::Kind::kSection, 1);
      QVERIFY(text >= 0 && rdata >= 0);
      const QRect text_file = map->RegionRect(text, 0);
      const QRect rdata_file = map->RegionRect(rdata, 0);
      const QRect text_image = map->RegionRect(text, 1);
      const QRect rdata_image = map->RegionRect(rdata, 1);
      // In the file the sections follow each other; in the image the second
      // starts well after the first ends.
      QVERIFY(text_file.right() < rdata_file.left() + 2);
      QVERIFY(rdata_file.left() - text_file.right() <= 2);
      QVERIFY(rdata_image.left() - text_image.right() > text_image.width() / 2);
      // To scale: .rdata starts 7000h after .text, which maps 2000h.
      const double gap = static_cast<double>(rdata_image.left() - text_image.left());
      QVERIFY(std::abs(gap / text_image.width() - 3.5) < 0.1);
    }
  }

  // A click on a section selects its node; selecting a node in the tree marks
  // its stretches; the keys walk the stretches and Enter selects one.
  void clicksAndKeysSelectTheNodeOfAStretch() {
    Forms forms;
    StructureWindow* window = Open(forms, WriteTemp(dir_, "click.exe", Image(false)));
    QVERIFY(window != nullptr);
    FileMapView* map = window->file_map;
    const int rdata = RegionOf(*map, MapRegion::Kind::kSection, 1);
    QTest::mouseClick(map, Qt::LeftButton, Qt::NoModifier, map->RegionRect(rdata, 0).center());
    QVERIFY(Settled(*window));
    QCOMPARE(window->tree_model->PathOf(window->tree->currentIndex()),
             QStringList({QStringLiteral("Таблица секций"), QStringLiteral("2: .rdata")}));

    // The import directory, drawn in the lower half of the first section.
    const int imports = RegionOf(*map, MapRegion::Kind::kDirectory, 1);
    QVERIFY(imports >= 0);
    QCOMPARE(map->RegionAt(map->RegionRect(imports, 0).center()), imports);
    QTest::mouseClick(map, Qt::LeftButton, Qt::NoModifier, map->RegionRect(imports, 0).center());
    QVERIFY(Settled(*window));
    QCOMPARE(window->tree_model->NodeAt(window->tree->currentIndex())->id, std::string("imports"));

    // Home reaches the headers; Enter selects their node.
    map->setFocus();
    QTest::keyClick(map, Qt::Key_Home);
    QCOMPARE(map->current(), RegionOf(*map, MapRegion::Kind::kHeaders, 0));
    QTest::keyClick(map, Qt::Key_Right);
    QTest::keyClick(map, Qt::Key_Return);
    QVERIFY(Settled(*window));
    QCOMPARE(window->tree_model->PathOf(window->tree->currentIndex()),
             QStringList({QStringLiteral("Таблица секций"), QStringLiteral("1: .text")}));
  }

  // The entropy comes from a thread of its own: zeros read 0 bits a byte, the
  // mixed section near 8.
  void entropyIsWorkedOutApart() {
    Forms forms;
    StructureWindow* window = Open(forms, WriteTemp(dir_, "entropy.exe", Image(false)));
    QVERIFY(window != nullptr);
    FileMapView* map = window->file_map;
    QVERIFY(QTest::qWaitFor([&] { return !map->entropy().empty(); }, 5000));
    const tarvil::pe::FileMap& layout = map->map();
    const uint32_t block = map->entropy_block();
    QCOMPARE(block, 256u);
    QCOMPARE(map->entropy().size(), static_cast<size_t>((layout.file_size + block - 1) / block));
    const MapRegion& text =
        layout.regions[static_cast<size_t>(RegionOf(*map, MapRegion::Kind::kSection, 0))];
    const MapRegion& rdata =
        layout.regions[static_cast<size_t>(RegionOf(*map, MapRegion::Kind::kSection, 1))];
    QCOMPARE(map->entropy()[text.file_offset / block], 0.0f);
    QVERIFY(map->entropy()[rdata.file_offset / block] > 7.0f);
    // Closing the file empties the map.
    forms.Click(forms.form.button(Button::kClose));
    QVERIFY(QTest::qWaitFor([&] { return map->map().regions.empty(); }, 5000));
  }
};

}  // namespace

QTEST_MAIN(TestFileMap)
#include "test_file_map.moc"
