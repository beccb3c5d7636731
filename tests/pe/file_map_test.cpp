// The file's map: the stretches of headers, sections, directories and the
// overlay against the image they were built into, and the blocks' entropy.
#include "pe/file_map.h"

#include <gtest/gtest.h>

#include <numeric>

#include "image_builder.h"
#include "pe/layout/headers.h"
#include "structure_support.h"

namespace tarvil::testing {
namespace {

using pe::MapRegion;

const MapRegion* FindRegion(const pe::FileMap& map, MapRegion::Kind kind, uint32_t index) {
  for (const MapRegion& r : map.regions) {
    if (r.kind == kind && r.index == index) return &r;
  }
  return nullptr;
}

// Three sections: one with its bytes, one with a gap of address space before
// it and fewer bytes in the file than it maps, one with no bytes in the file
// at all; an import directory in the second, a certificate table and an
// overlay after the last section.
ImageLayout MapLayout(bool pe32plus) {
  ImageLayout layout;
  layout.pe32plus = pe32plus;
  layout.sections.push_back({".text", 0x1000, std::vector<uint8_t>(0x300, 0x90)});
  ImageSection data{".data", 0x4000, std::vector<uint8_t>(0x200, 0x11)};
  data.virtual_size = 0x1800;
  layout.sections.push_back(data);
  ImageSection bss{".bss", 0x6000, {}};
  bss.virtual_size = 0x400;
  bss.raw_size = 0;
  layout.sections.push_back(bss);
  layout.directories[layout::data_directory::kImport] = {0x4010, 0x28};
  layout.overlay = std::vector<uint8_t>(0x100, 0xAB);
  const auto overlay_at = static_cast<uint32_t>(OverlayOffset(layout));
  layout.directories[layout::data_directory::kSecurity] = {overlay_at + 0x10, 0x40};
  return layout;
}

TEST(FileMap, StretchesFollowTheSectionTableInPe32AndPe32Plus) {
  for (const bool pe32plus : {false, true}) {
    SCOPED_TRACE(pe32plus ? "PE32+" : "PE32");
    const ImageLayout layout = MapLayout(pe32plus);
    const std::vector<uint8_t> bytes = BuildImage(layout);
    const ReadImage r(bytes);
    const pe::FileMap map = pe::MakeFileMap(*r.structure);
    EXPECT_EQ(map.file_size, bytes.size());
    EXPECT_EQ(map.image_size, r.structure->image().size_of_image());

    const MapRegion* headers = FindRegion(map, MapRegion::Kind::kHeaders, 0);
    ASSERT_NE(headers, nullptr);
    EXPECT_EQ(headers->file_offset, 0u);
    EXPECT_EQ(headers->file_size, r.structure->image().size_of_headers());
    EXPECT_EQ(headers->node_id, "dos");

    // Each section where the table puts it, in the file and in memory.
    const std::vector<pe::Section>& sections = r.structure->image().sections();
    ASSERT_EQ(sections.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
      const MapRegion* s = FindRegion(map, MapRegion::Kind::kSection, i);
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(s->name, layout.sections[i].name);
      EXPECT_EQ(s->rva, layout.sections[i].rva);
      EXPECT_EQ(s->file_offset, sections[i].raw_pointer);
      EXPECT_EQ(s->node_id, "sections");
      EXPECT_EQ(s->child, static_cast<int>(i));
    }
    EXPECT_EQ(FindRegion(map, MapRegion::Kind::kSection, 0)->file_size, 0x400u);
    // The second maps more than the file holds of it; the third has no bytes.
    const MapRegion* data = FindRegion(map, MapRegion::Kind::kSection, 1);
    EXPECT_EQ(data->file_size, 0x200u);
    EXPECT_GE(data->image_size, 0x1800u);
    const MapRegion* bss = FindRegion(map, MapRegion::Kind::kSection, 2);
    EXPECT_EQ(bss->file_size, 0u);
    EXPECT_GE(bss->image_size, 0x400u);

    // The import directory lies in the second section's bytes.
    const MapRegion* imports =
        FindRegion(map, MapRegion::Kind::kDirectory, layout::data_directory::kImport);
    ASSERT_NE(imports, nullptr);
    EXPECT_EQ(imports->name, "IMPORT");
    EXPECT_EQ(imports->rva, 0x4010u);
    EXPECT_EQ(imports->file_offset, sections[1].raw_pointer + 0x10);
    EXPECT_EQ(imports->file_size, 0x28u);
    EXPECT_EQ(imports->node_id, "imports");

    // The certificate table's address is a file offset, never mapped.
    const MapRegion* certificates =
        FindRegion(map, MapRegion::Kind::kDirectory, layout::data_directory::kSecurity);
    ASSERT_NE(certificates, nullptr);
    EXPECT_EQ(certificates->file_offset, OverlayOffset(layout) + 0x10);
    EXPECT_EQ(certificates->image_size, 0u);

    const MapRegion* overlay = FindRegion(map, MapRegion::Kind::kOverlay, 0);
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->file_offset, OverlayOffset(layout));
    EXPECT_EQ(overlay->file_offset + overlay->file_size, bytes.size());
  }
}

TEST(FileMap, StretchesPastTheFileAreCutAtItsEnd) {
  ImageLayout layout;
  layout.sections.push_back({".text", 0x1000, std::vector<uint8_t>(0x200, 0x90)});
  // A section whose raw data claims far more than the file holds.
  ImageSection cut{".cut", 0x2000, std::vector<uint8_t>(0x200, 0x22)};
  cut.raw_size = 0x100000;
  layout.sections.push_back(cut);
  // A directory whose size runs past the file.
  layout.directories[layout::data_directory::kSecurity] = {0x300, 0x7FFFFFFF};
  const std::vector<uint8_t> bytes = BuildImage(layout);
  const ReadImage r(bytes);
  const pe::FileMap map = pe::MakeFileMap(*r.structure);
  for (const MapRegion& region : map.regions) {
    EXPECT_LE(region.file_offset + region.file_size, bytes.size()) << region.name;
  }
}

TEST(FileMap, AFileThatIsNoImageHasOnlyItsSize) {
  const ReadImage r(std::vector<uint8_t>(300, 0x41));
  const pe::FileMap map = pe::MakeFileMap(*r.structure);
  EXPECT_EQ(map.file_size, 300u);
  EXPECT_EQ(map.image_size, 0u);
  for (const MapRegion& region : map.regions) EXPECT_EQ(region.kind, MapRegion::Kind::kOverlay);
}

TEST(BlockEntropy, BlocksOfOneByteOfTwoAndOfAllAreZeroOneAndEight) {
  std::vector<uint8_t> bytes(256, 0x00);                                       // one value: 0 bits
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<uint8_t>(i % 2));  // two: 1 bit
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<uint8_t>(i));      // all: 8 bits
  bytes.push_back(7);  // a short last block of one byte
  MemoryStream stream(bytes);
  const std::vector<float> entropy = pe::BlockEntropy(stream, 256);
  ASSERT_EQ(entropy.size(), 4u);
  EXPECT_FLOAT_EQ(entropy[0], 0.0f);
  EXPECT_FLOAT_EQ(entropy[1], 1.0f);
  EXPECT_FLOAT_EQ(entropy[2], 8.0f);
  EXPECT_FLOAT_EQ(entropy[3], 0.0f);
}

TEST(BlockEntropy, StopsWhenAskedAndTakesNothingOfAnEmptyFile) {
  MemoryStream empty(std::vector<uint8_t>{});
  EXPECT_TRUE(pe::BlockEntropy(empty, 256).empty());
  MemoryStream stream(std::vector<uint8_t>(1 << 22, 1));
  const std::atomic<bool> stop{true};
  EXPECT_TRUE(pe::BlockEntropy(stream, 4096, &stop).empty());
}

TEST(BlockEntropy, BlocksGrowWithTheFileFrom256BytesTo4KiB) {
  const struct {
    uint64_t size;
    uint32_t block;
  } cases[] = {
      {0, 256},
      {4096 * 256, 256},
      {4096 * 256 + 1, 512},
      {4096 * 1024, 1024},
      {4096 * 4096, 4096},
      {uint64_t{4} << 32, 4096},
  };
  for (const auto& c : cases) EXPECT_EQ(pe::EntropyBlockSize(c.size), c.block) << c.size;
}

}  // namespace
}  // namespace tarvil::testing
