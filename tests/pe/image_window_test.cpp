// The window over the image's bytes gives what the Image's own reads give,
// wherever a read lies: in the header region, across the end of a section's
// file bytes into the zeros the loader maps, across sections that lie back to
// back, where two sections start at one RVA, past a window's end, and outside
// the image; in whatever order the reads come.
#include "pe/image_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "file/stream.h"
#include "image_builder.h"

namespace tarvil::testing {
namespace {

// Text with a NUL every few bytes, and long stretches with none: strings of
// every length, and strings longer than a window.
std::vector<uint8_t> Text(size_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  std::mt19937 random(seed);
  for (size_t i = 0; i < size; ++i) {
    const bool long_stretch = (i / 0x1800) % 3 == 1;
    bytes[i] = !long_stretch && random() % 9 == 0 ? 0 : static_cast<uint8_t>('A' + random() % 26);
  }
  return bytes;
}

// .a's file bytes end before its mapping does; .b follows it and is longer
// than a window; .c and .d start at one RVA, .c (the first in the table)
// mapping its own length, .d the rest; a gap before .e. With a section
// alignment below the page, the sections start inside pages.
std::vector<uint8_t> Bytes(uint32_t alignment) {
  ImageLayout l;
  l.section_alignment = alignment;
  l.sections.push_back({".a", 0x1000, Text(0x1800, 1), 0x3000});
  l.sections.push_back({".b", 0x4000, Text(0x9000, 2)});
  l.sections.push_back({".c", 0xD200, Text(0x1000, 3)});
  l.sections.push_back({".d", 0xD200, Text(0x3000, 4)});
  l.sections.push_back({".e", 0x14600, Text(0x600, 5)});
  if (alignment < 0x1000) {
    for (ImageSection& s : l.sections) s.rva += 0x200;
  }
  return BuildImage(l);
}

// RVAs to read at, each section's ends and a window's among them: every
// seventh up to past the last section, and the last of the address space.
std::vector<uint32_t> Rvas() {
  std::vector<uint32_t> rvas;
  for (uint32_t rva = 0; rva < 0x15000; rva += 7) rvas.push_back(rva);
  for (uint32_t rva = 0xFFFFFFF0u; rva != 0; ++rva) rvas.push_back(rva);
  return rvas;
}

// Each kind of read goes through a window of its own, so that each kind
// moves its window itself.
TEST(ImageWindow, ReadsAsTheImageReadsInAnyOrder) {
  for (const uint32_t alignment : {0x1000u, 0x200u}) {
    SCOPED_TRACE(alignment);
    MemoryStream file(Bytes(alignment));
    const pe::Image image(file);
    ASSERT_TRUE(image.is_pe()) << image.error();
    ASSERT_EQ(image.sections().size(), 5u);
    std::vector<uint32_t> ascending = Rvas();
    std::vector<uint32_t> descending(ascending.rbegin(), ascending.rend());
    std::vector<uint32_t> shuffled = ascending;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    const std::pair<const char*, const std::vector<uint32_t>*> orders[] = {
        {"ascending", &ascending}, {"descending", &descending}, {"shuffled", &shuffled}};
    for (const auto& [order, rvas] : orders) {
      SCOPED_TRACE(order);
      pe::ImageWindow values(image), strings(image), bytes(image);
      std::string scratch, expected;
      std::vector<uint8_t> mapped(0x2000);
      size_t mismatches = 0;
      for (const uint32_t rva : *rvas) {
        EXPECT_EQ(values.Maps(rva), image.Locate(rva).has_value()) << std::hex << rva;
        for (const uint32_t width : {1u, 2u, 8u}) {
          EXPECT_EQ(values.ValueAt(rva, width), image.ValueAt(rva, width)) << std::hex << rva;
        }
        for (const size_t max :
             {size_t{0}, size_t{1}, size_t{13}, size_t{0x1000}, size_t{0x2000}}) {
          std::string_view got;
          const bool whole = strings.ReadString(rva, max, got, scratch);
          const bool expected_whole = image.ReadString(rva, expected, max);
          if (whole != expected_whole || got != expected) {
            ADD_FAILURE() << std::hex << "ReadString at " << rva << ", max " << max;
            if (++mismatches > 5) return;
          }
        }
        for (const size_t count : {size_t{0}, size_t{3}, size_t{0x1FFF}}) {
          const std::string_view got = bytes.Read(rva, count, scratch);
          const size_t n = pe::ReadMapped(image, rva, mapped.data(), count);
          if (got != std::string_view(reinterpret_cast<const char*>(mapped.data()), n)) {
            ADD_FAILURE() << std::hex << "Read at " << rva << ", count " << count;
            if (++mismatches > 5) return;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace tarvil::testing
