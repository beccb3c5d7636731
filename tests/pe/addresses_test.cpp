// The three addresses of a byte (file offset, RVA, VA) worked out from each
// other on PE32 and PE32+ images with a gap in the file and in memory and a
// section without raw data; the bytes the rows of a node show; and a run of
// bytes looked for in a stream, across the pieces it is read in.
#include "pe/addresses.h"

#include <gtest/gtest.h>

#include <string>

#include "file/find_bytes.h"
#include "file/stream.h"
#include "image_builder.h"
#include "pe/row_spans.h"

namespace tarvil::testing {
namespace {

using pe::AddressKind;
using pe::AddressPlace;

// Headers up to 200h (SizeOfHeaders), a gap in the file to 400h; .text at RVA
// 1000h from offset 400h; a gap in memory from 2000h to 3000h; .data at 3000h
// from 600h, 200h bytes in the file of 1000h mapped; .bss at 5000h with no raw
// data; then an overlay.
ImageLayout Layout(bool pe32plus) {
  ImageLayout l;
  l.pe32plus = pe32plus;
  l.image_base = pe32plus ? 0x180000000ull : 0x10000000ull;
  l.sections.push_back(
      {".text", 0x1000, std::vector<uint8_t>(0x200, 0xCC), 0x200, 0x60000020, 0x400, 0x200});
  l.sections.push_back(
      {".data", 0x3000, std::vector<uint8_t>(0x200, 0x11), 0x1000, 0xC0000040, 0x600, 0x200});
  l.sections.push_back({".bss", 0x5000, {}, 0x800, 0xC0000080, 0, 0});
  l.overlay = std::vector<uint8_t>(0x100, 0xEE);
  return l;
}

struct Case {
  const char* what;
  AddressKind kind;
  uint64_t value;
  std::optional<uint64_t> offset;
  std::optional<uint32_t> rva;
  int section;
  bool in_headers;
  bool past_file;
  bool zeros;
};

class Addresses : public ::testing::TestWithParam<bool> {};

TEST_P(Addresses, EachAddressGivesTheOtherTwoAndItsSection) {
  const bool plus = GetParam();
  const ImageLayout layout = Layout(plus);
  MemoryStream stream(BuildImage(layout));
  const pe::Image image(stream);
  ASSERT_TRUE(image.is_pe()) << image.error();
  ASSERT_EQ(image.pe32plus(), plus);
  ASSERT_EQ(image.sections().size(), 3u);
  const uint64_t base = layout.image_base;
  const uint64_t size = static_cast<uint64_t>(image.file_size());
  ASSERT_EQ(size, 0x900u);  // .data's raw data ends at 800h, the overlay's 100h follow

  const Case cases[] = {
      {"e_lfanew in the headers", AddressKind::kOffset, 0x3C, 0x3C, 0x3C, -1, true, false, false},
      {"the file's gap after the headers",
       AddressKind::kOffset,
       0x300,
       0x300,
       {},
       -1,
       false,
       false,
       false},
      {".text by offset", AddressKind::kOffset, 0x410, 0x410, 0x1010, 0, false, false, false},
      {".text by RVA", AddressKind::kRva, 0x11FF, 0x5FF, 0x11FF, 0, false, false, false},
      {".text by VA", AddressKind::kVa, base + 0x1004, 0x404, 0x1004, 0, false, false, false},
      {"the gap in memory", AddressKind::kRva, 0x2800, {}, 0x2800, -1, false, false, false},
      {".data's last byte in the file", AddressKind::kOffset, 0x7FF, 0x7FF, 0x31FF, 1, false, false,
       false},
      {".data past its raw data", AddressKind::kRva, 0x3200, {}, 0x3200, 1, false, false, true},
      {".bss, no raw data", AddressKind::kVa, base + 0x5010, {}, 0x5010, 2, false, false, true},
      {"past the image", AddressKind::kRva, 0x9000, {}, 0x9000, -1, false, false, false},
      {"the overlay", AddressKind::kOffset, 0x880, 0x880, {}, -1, false, false, false},
      {"past the file", AddressKind::kOffset, 0x900, 0x900, {}, -1, false, true, false},
      {"an RVA past 32 bits", AddressKind::kRva, 0x100000000ull, {}, {}, -1, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const AddressPlace p = pe::PlaceOf(image, c.kind, c.value);
    EXPECT_EQ(p.offset, c.offset);
    EXPECT_EQ(p.rva, c.rva);
    if (c.rva) {
      EXPECT_EQ(p.va, base + *c.rva);
    } else if (c.kind != AddressKind::kVa) {
      EXPECT_FALSE(p.va);
    }
    EXPECT_EQ(p.section, c.section);
    EXPECT_EQ(p.in_headers, c.in_headers);
    EXPECT_EQ(p.past_file, c.past_file);
    EXPECT_EQ(p.zeros, c.zeros);
  }
  // A VA below the image base has no RVA, and keeps its VA.
  const AddressPlace below = pe::PlaceOf(image, AddressKind::kVa, base - 1);
  EXPECT_FALSE(below.rva);
  EXPECT_FALSE(below.offset);
  EXPECT_EQ(below.va, base - 1);
}

INSTANTIATE_TEST_SUITE_P(Pe32AndPe32Plus, Addresses, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Pe32Plus" : "Pe32"; });

TEST(Addresses, TwoSectionsOverOneRawDataMapTheOffsetWhereTheLoaderDoes) {
  // .b's raw data is .a's: the offset's first RVA, in .a, is the one given.
  ImageLayout l;
  l.sections.push_back({".a", 0x1000, std::vector<uint8_t>(0x200, 1), 0, 0x40000040, 0x200});
  l.sections.push_back({".b", 0x2000, {}, 0x200, 0x40000040, 0x200, 0x200});
  MemoryStream stream(BuildImage(l));
  const pe::Image image(stream);
  ASSERT_EQ(image.sections().size(), 2u);
  const AddressPlace p = pe::PlaceOf(image, AddressKind::kOffset, 0x210);
  EXPECT_EQ(p.rva, 0x1010u);
  EXPECT_EQ(p.section, 0);
  EXPECT_EQ(pe::PlaceOf(image, AddressKind::kRva, 0x2010).offset, 0x210u);
}

TEST(Addresses, HexTextIsReadAsTheWindowWritesIt) {
  EXPECT_EQ(pe::ParseHexAddress("1A2Bh"), 0x1A2Bu);
  EXPECT_EQ(pe::ParseHexAddress(" 0x1a2b "), 0x1A2Bu);
  EXPECT_EQ(pe::ParseHexAddress("00401000"), 0x401000u);
  EXPECT_EQ(pe::ParseHexAddress("FFFFFFFFFFFFFFFF"), UINT64_MAX);
  for (const char* bad : {"", "h", "0x", "12G", "1 2", "10000000000000000", "-1"}) {
    EXPECT_FALSE(pe::ParseHexAddress(bad)) << bad;
  }
}

TEST(Addresses, ASuffixSaysTheKind) {
  struct Case {
    const char* text;
    std::optional<uint64_t> value;
    std::optional<AddressKind> kind;
  };
  const Case cases[] = {
      {"1000 rva", 0x1000, AddressKind::kRva},
      {"401000h VA", 0x401000, AddressKind::kVa},
      {"400off", 0x400, AddressKind::kOffset},
      {"0x3C RVA ", 0x3C, AddressKind::kRva},
      {"1A2Bh", 0x1A2B, std::nullopt},
      // Ending in "a" like "va" makes no VA of a number.
      {"BA", 0xBA, std::nullopt},
      {"rva", std::nullopt, std::nullopt},
      {"12 xva", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<pe::TypedAddress> typed = pe::ParseTypedAddress(c.text);
    ASSERT_EQ(typed.has_value(), c.value.has_value());
    if (!typed) continue;
    EXPECT_EQ(typed->value, *c.value);
    EXPECT_EQ(typed->kind, c.kind);
  }
}

TEST(RowSpans, ValuesSayTheirWidthAndOthersRunToTheNextRow) {
  Table rows;
  rows.Add("0h", "", "e_magic", "5A4D");
  rows.Add("1Ch", "", "e_res", "00 00 00 00");
  rows.Add("", "", "Размер", "40 (64)");
  rows.Add("40h", "", "Начало", "40h");
  rows.Add("60h", "", "Name", "KERNEL32.dll");
  rows.Add("3Ch", "", "e_lfanew", "00000080");
  rows.Add("1000h", "", "Name", "far away");
  rows.Add("2000h", "", "Last", "text");
  const auto spans = pe::RowSpans(rows);
  ASSERT_EQ(spans.size(), rows.size());
  using S = pe::ByteSpan;
  auto is = [](const std::optional<S>& s, uint64_t start, uint64_t size) {
    return s && s->start == start && s->size == size;
  };
  EXPECT_TRUE(is(spans[0], 0, 2));
  EXPECT_TRUE(is(spans[1], 0x1C, 4));
  EXPECT_FALSE(spans[2]);
  EXPECT_TRUE(is(spans[3], 0x40, 0x20));                     // up to the next row further on
  EXPECT_TRUE(is(spans[4], 0x60, pe::kLongestGuessedSpan));  // capped
  EXPECT_TRUE(is(spans[5], 0x3C, 4));
  EXPECT_TRUE(is(spans[7], 0x2000, 1));  // the last row
  const std::optional<S> node = pe::NodeSpan(spans);
  ASSERT_TRUE(node);
  EXPECT_EQ(node->start, 0u);
  EXPECT_EQ(node->end(), 0x2001u);
  EXPECT_FALSE(pe::NodeSpan(pe::RowSpans(Table{})));
}

TEST(FindBytes, HexTextGivesItsBytes) {
  EXPECT_EQ(HexPattern("4D 5A"), (std::vector<uint8_t>{0x4D, 0x5A}));
  EXPECT_EQ(HexPattern("4d5a90"), (std::vector<uint8_t>{0x4D, 0x5A, 0x90}));
  for (const char* bad : {"", " ", "4", "4 D", "4DZ0", "0x4D"})
    EXPECT_FALSE(HexPattern(bad)) << bad;
}

TEST(FindBytes, FindsAcrossPiecesAndGoesRound) {
  // Three mebibytes and a bit: matches near the start, across the boundary of
  // the first two pieces read, and at the very end.
  std::vector<uint8_t> bytes((3u << 20) + 5, 0);
  const std::vector<uint8_t> pattern = {'T', 'a', 'r', 'v'};
  auto put = [&](size_t at) { std::copy(pattern.begin(), pattern.end(), bytes.begin() + at); };
  put(10);
  put((1u << 20) - 2);
  put(bytes.size() - pattern.size());
  MemoryStream stream(bytes);
  const int64_t size = static_cast<int64_t>(bytes.size());
  EXPECT_EQ(FindBytes(stream, size, pattern, 0), 10);
  EXPECT_EQ(FindBytes(stream, size, pattern, 11), (1 << 20) - 2);
  EXPECT_EQ(FindBytes(stream, size, pattern, (1 << 20) - 1),
            static_cast<int64_t>(bytes.size() - pattern.size()));
  // Past the last match the search starts again at the beginning.
  EXPECT_EQ(FindBytes(stream, size, pattern, size), 10);
  // Only the first size bytes count.
  EXPECT_EQ(FindBytes(stream, size - 1, pattern, (1 << 20)), 10);
  EXPECT_FALSE(FindBytes(stream, size, std::vector<uint8_t>{'x'}, 0));
  EXPECT_FALSE(FindBytes(stream, size, {}, 0));
  EXPECT_FALSE(FindBytes(stream, 2, pattern, 0));
  // A search told to stop finds nothing.
  const std::atomic<bool> stop{true};
  EXPECT_FALSE(FindBytes(stream, size, pattern, 0, &stop));
}

}  // namespace
}  // namespace tarvil::testing
