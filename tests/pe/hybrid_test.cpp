// Hybrid images and dynamic value relocations, on images built from the
// layouts of the Windows SDK's winnt.h (Debian ships no ARM64EC, ARM64X or
// CHPE binary): the kind of image the machine and the CHPE metadata make, the
// metadata's tables, the dynamic value relocation table of versions 1 and 2
// with the three kinds of ARM64X fixup, ARM64 packed unwind data, and hostile
// tables, each a warning and no crash.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "image_builder.h"
#include "pe/layout/directories.h"
#include "pe/parts/exceptions.h"
#include "reference.h"
#include "structure_support.h"

namespace tarvil::testing {
namespace {

using nlohmann::json;
namespace L = layout;

constexpr uint32_t kSectionRva = 0x1000;
constexpr uint32_t kRaw = 0x400;
constexpr uint64_t kBase = 0x10000000;
constexpr uint16_t kI386 = 0x14C;
constexpr uint16_t kAmd64 = 0x8664;
constexpr uint16_t kArm64 = 0xAA64;

const std::string kChpe = "Метаданные CHPE";
const std::string kDynamic = "Динамические перемещения";

// An image with one section holding the whole load configuration and what
// its fields point at, each appended by the test through d.
struct HybridImage {
  HybridImage(bool plus_, uint16_t machine_) : plus(plus_), machine(machine_) {
    load_config = d.Zeros(plus ? L::load_config64::kSize : L::load_config32::kSize);
  }
  bool plus;
  uint16_t machine;
  SectionBytes d{kSectionRva};
  uint32_t load_config = 0;
  std::vector<std::pair<const char*, uint64_t>> fields;
  std::pair<uint32_t, uint32_t> exceptions{};  // the exception directory, where set
  uint32_t virtual_size = 0;                   // the section's, where larger than its bytes

  uint64_t Va(uint32_t rva) const { return kBase + rva; }
  static uint64_t Offset(uint32_t rva) { return kRaw + rva - kSectionRva; }
  void Set(const char* name, uint64_t value) { fields.emplace_back(name, value); }

  std::vector<uint8_t> Bytes() {
    SectionBytes out = d;
    out.Zeros(0x40);
    const std::span<const L::Field> all =
        plus ? std::span<const L::Field>(L::load_config64::kFields)
             : std::span<const L::Field>(L::load_config32::kFields);
    const auto set = [&](const char* name, uint64_t value) {
      for (const L::Field& f : all) {
        if (std::string(f.name) != name) continue;
        if (f.width == 8) out.Set64(load_config + f.offset, value);
        if (f.width == 4) out.Set32(load_config + f.offset, static_cast<uint32_t>(value));
        if (f.width == 2) out.Set16(load_config + f.offset, static_cast<uint16_t>(value));
        return;
      }
      ADD_FAILURE() << name;
    };
    set("Size", plus ? L::load_config64::kSize : L::load_config32::kSize);
    for (const auto& [name, value] : fields) set(name, value);
    ImageLayout l;
    l.pe32plus = plus;
    l.machine = machine;
    l.image_base = kBase;
    l.entry_rva = kSectionRva;
    l.sections.push_back({".rdata", kSectionRva, out.bytes()});
    l.sections[0].raw_pointer = kRaw;
    l.sections[0].virtual_size = virtual_size;
    l.sections[0].characteristics = 0x60000020;
    l.directories[3] = exceptions;
    l.directories[10] = {load_config, plus ? L::load_config64::kSize : L::load_config32::kSize};
    return BuildImage(l);
  }

  // ARM64EC metadata (version 1) with three code ranges, two entry point
  // ranges and two redirections; gives its RVA.
  uint32_t Arm64ecMetadata() {
    d.Align(8);
    const uint32_t map = d.Here();
    for (uint32_t v : {0x1000u | 1, 0x30u, 0x2000u, 0x40u, 0x3000u | 2, 0x50u}) d.U32(v);
    const uint32_t entries = d.Here();
    for (uint32_t v : {0x1000u, 0x1020u, 0x1000u, 0x1020u, 0x1040u, 0x2000u}) d.U32(v);
    const uint32_t redirections = d.Here();
    for (uint32_t v : {0x1000u, 0x2000u, 0x1020u, 0x2030u}) d.U32(v);
    const uint32_t at = d.Zeros(0x50);
    d.Set32(at, 1);
    d.Set32(at + 0x04, map);
    d.Set32(at + 0x08, 3);
    d.Set32(at + 0x0C, entries);
    d.Set32(at + 0x10, redirections);
    d.Set32(at + 0x28, 0x1234);  // AlternateEntryPoint
    d.Set32(at + 0x30, 2);
    d.Set32(at + 0x34, 2);
    Set("CHPEMetadataPointer", Va(at));
    return at;
  }

  // x86 CHPE metadata of version 2: two code ranges, the first native ARM64.
  uint32_t X86Metadata() {
    d.Align(8);
    const uint32_t ranges = d.Here();
    for (uint32_t v : {0x1001u, 0x100u, 0x1100u, 0x80u}) d.U32(v);
    const uint32_t at = d.Zeros(0x2C);
    d.Set32(at, 2);
    d.Set32(at + 0x04, ranges);
    d.Set32(at + 0x08, 2);
    d.Set32(at + 0x28, static_cast<uint32_t>(Va(0x1800)));  // CompilerIATPointer
    Set("CHPEMetadataPointer", Va(at));
    return at;
  }

  // The ARM64X fixups of one block of page 1000h: a zero fill of 4 bytes at
  // 1010h, a value of 8 bytes at 1020h, +18h at 1030h, -8 at 1040h, padding.
  static std::vector<uint8_t> Arm64xBlock() {
    SectionBytes b(0);
    b.U32(0x1000);
    b.U32(0);  // SizeOfBlock, set below
    b.U16(0x0010 | 0 << 12 | 2 << 14);
    b.U16(0x0020 | 1 << 12 | 3 << 14);
    b.U64(0x1122334455667788);
    b.U16(0x0030 | 2 << 12 | 1 << 15);  // scale 8
    b.U16(3);
    b.U16(0x0040 | 2 << 12 | 1 << 14);  // minus, scale 4
    b.U16(2);
    b.U16(0);  // padding to 4 bytes
    b.Set32(4, static_cast<uint32_t>(b.bytes().size()));
    return b.bytes();
  }

  // A dynamic value relocation table of version (1 or 2): an ARM64X
  // relocation with fixups, then a GUARD_IMPORT_CONTROL_TRANSFER one with 8
  // bytes of its own records; placed by section and offset. Gives its RVA.
  uint32_t Relocations(uint32_t version, const std::vector<uint8_t>& fixups = Arm64xBlock()) {
    d.Align(4);
    const uint32_t at = d.Here();
    d.U32(version);
    const uint32_t size = d.U32(0);
    const auto relocation = [&](uint64_t symbol, const std::vector<uint8_t>& bytes) {
      if (version == 1) {
        plus ? d.U64(symbol) : d.U32(static_cast<uint32_t>(symbol));
        d.U32(static_cast<uint32_t>(bytes.size()));
      } else {
        d.U32(plus ? 24 : 20);
        d.U32(static_cast<uint32_t>(bytes.size()));
        plus ? d.U64(symbol) : d.U32(static_cast<uint32_t>(symbol));
        d.U32(0);
        d.U32(0);
      }
      d.Bytes(bytes);
    };
    relocation(6, fixups);
    relocation(3, std::vector<uint8_t>(8, 0xEE));
    d.Set32(size, d.Here() - at - 8);
    Set("DynamicValueRelocTableSection", 1);
    Set("DynamicValueRelocTableOffset", at - kSectionRva);
    return at;
  }
};

std::vector<std::string> WarningIds(const json& j) {
  std::vector<std::string> ids;
  for (const json& w : j["warnings"]) ids.push_back(w["id"]);
  return ids;
}

bool Has(const std::vector<std::string>& ids, const std::string& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// What the machine and the metadata make of an image: format_detail, and the
// first row of the CHPE node.
TEST(Hybrid, MachineAndMetadataSayTheKindOfImage) {
  struct Case {
    const char* name;
    bool plus;
    uint16_t machine;
    bool metadata;
    bool relocations;
    const char* detail;  // null: none
    const char* row;     // the CHPE node's or the relocations' first row
  };
  const Case cases[] = {
      {"x64 with ARM64EC metadata", true, kAmd64, true, false, "ARM64EC", "ARM64EC"},
      {"ARM64 with ARM64EC metadata", true, kArm64, true, false, "ARM64X", "ARM64X"},
      {"ARM64 with ARM64X relocations", true, kArm64, false, true, "ARM64X", "ARM64X"},
      {"x86 with CHPE metadata", false, kI386, true, false, "CHPE (x86 on ARM64)",
       "CHPE (x86 на ARM64)"},
      {"x64 alone", true, kAmd64, false, false, nullptr, nullptr},
      {"ARM64 alone", true, kArm64, false, false, nullptr, nullptr},
      {"x64 with relocations", true, kAmd64, false, true, nullptr, nullptr},
      {"x86 alone", false, kI386, false, false, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HybridImage h(c.plus, c.machine);
    if (c.metadata) c.machine == kI386 ? h.X86Metadata() : h.Arm64ecMetadata();
    if (c.relocations) h.Relocations(2);
    ReadImage r(h.Bytes());
    const json j = r.Json();
    if (c.detail == nullptr) {
      EXPECT_TRUE(j["format_detail"].is_null()) << j["format_detail"];
    } else {
      EXPECT_EQ(j["format_detail"], c.detail);
    }
    EXPECT_EQ(WarningIds(j), std::vector<std::string>{});
    EXPECT_EQ(j["chpe"].is_null(), !c.metadata);
    EXPECT_EQ(j["dynamic_relocations"].is_null(), !c.relocations);
    const std::string node = c.metadata ? kChpe : kDynamic;
    if (c.row != nullptr) {
      EXPECT_EQ(r.Value({node}, "Вид образа"), c.row);
    } else if (c.relocations) {
      EXPECT_EQ(r.Value({node}, "Вид образа"), std::nullopt);
    }
  }
}

// The ARM64EC metadata's tables, in the JSON and the tree; the same values
// as llvm-readobj's test of its CHPE reader lists for this layout.
TEST(Hybrid, Arm64ecMetadataTables) {
  HybridImage h(true, kAmd64);
  const uint32_t at = h.Arm64ecMetadata();
  ReadImage r(h.Bytes());
  const json j = r.Json();
  const json& c = j["chpe"];
  EXPECT_EQ(c["layout"], "arm64ec");
  EXPECT_EQ(c["va"], h.Va(at));
  EXPECT_EQ(c["version"], 1);
  EXPECT_EQ(c["code_ranges"], json({{{"start", 0x1000}, {"end", 0x1030}, {"kind", "arm64ec"}},
                                    {{"start", 0x2000}, {"end", 0x2040}, {"kind", "arm64"}},
                                    {{"start", 0x3000}, {"end", 0x3050}, {"kind", "x64"}}}));
  EXPECT_EQ(c["entry_points"], json({{{"start", 0x1000}, {"end", 0x1020}, {"entry", 0x1000}},
                                     {{"start", 0x1020}, {"end", 0x1040}, {"entry", 0x2000}}}));
  EXPECT_EQ(c["redirections"], json({{{"source", 0x1000}, {"destination", 0x2000}},
                                     {{"source", 0x1020}, {"destination", 0x2030}}}));
  const std::string title = kChpe + " (ARM64EC)";
  ASSERT_NE(r.Find({title}), nullptr);
  EXPECT_EQ(r.Value({title}, "AlternateEntryPoint"), "00001234");
  EXPECT_EQ(r.Value({title}, "CodeMapCount"), "00000003");
  const auto ranges = r.Rows({title, "Диапазоны кода"});
  ASSERT_EQ(ranges.size(), 3u);
  EXPECT_EQ(ranges[2][3], "00003000-00003050, x64");
  // The code map lies before the entry points (18h bytes) and redirections (10h).
  EXPECT_EQ(ranges[0][0], Hex(HybridImage::Offset(at - 0x18 - 0x18 - 0x10)) + "h");
  EXPECT_EQ(r.Value({title, "Точки входа"}, "2"), "00001020-00001040, вход 00002000");
  EXPECT_EQ(r.Value({title, "Перенаправления"}, "1"), "00001000 -> 00002000");
}

// x86 CHPE metadata: its version gives its fields, bit 0 of a range the kind.
TEST(Hybrid, X86MetadataTables) {
  HybridImage h(false, kI386);
  h.X86Metadata();
  ReadImage r(h.Bytes());
  const json j = r.Json();
  EXPECT_EQ(j["chpe"]["layout"], "x86");
  EXPECT_EQ(j["chpe"]["version"], 2);
  EXPECT_EQ(j["chpe"]["code_ranges"],
            json({{{"start", 0x1000}, {"end", 0x1100}, {"kind", "arm64"}},
                  {{"start", 0x1100}, {"end", 0x1180}, {"kind", "x86"}}}));
  EXPECT_EQ(j["chpe"]["entry_points"], json::array());
  const std::string title = kChpe + " (x86)";
  EXPECT_EQ(r.Value({title}, "CompilerIATPointer"), Hex(h.Va(0x1800), 8));
  // Version 2 has no WowA64RdtscFunctionPointer.
  EXPECT_EQ(r.Value({title}, "WowA64RdtscFunctionPointer"), std::nullopt);
}

// Versions 1 and 2 of the dynamic value relocation table, PE32 and PE32+: the
// relocations with their symbols, the ARM64X fixups of each kind.
TEST(Hybrid, DynamicRelocationsOfBothVersions) {
  for (const bool plus : {false, true}) {
    for (const uint32_t version : {1u, 2u}) {
      SCOPED_TRACE(std::to_string(version) + (plus ? " PE32+" : " PE32"));
      HybridImage h(plus, plus ? kArm64 : kI386);
      const uint32_t at = h.Relocations(version);
      ReadImage r(h.Bytes());
      const json j = r.Json();
      EXPECT_EQ(WarningIds(j), std::vector<std::string>{});
      const json& d = j["dynamic_relocations"];
      EXPECT_EQ(d["version"], version);
      ASSERT_EQ(d["entries"].size(), 2u);
      EXPECT_EQ(d["entries"][0]["symbol"], 6);
      EXPECT_EQ(
          d["entries"][0]["fixups"],
          json({{{"rva", 0x1010}, {"type", "zero_fill"}, {"size", 4}, {"value", 0}},
                {{"rva", 0x1020}, {"type", "value"}, {"size", 8}, {"value", 0x1122334455667788}},
                {{"rva", 0x1030}, {"type", "delta"}, {"size", nullptr}, {"value", 0x18}},
                {{"rva", 0x1040}, {"type", "delta"}, {"size", nullptr}, {"value", -8}}}));
      EXPECT_EQ(d["entries"][1]["symbol"], 3);
      EXPECT_EQ(d["entries"][1]["fixups"], json::array());
      EXPECT_EQ(j["format_detail"].is_null(), !plus);

      EXPECT_EQ(r.Value({kDynamic}, "Version"), Hex(version, 8));
      const std::vector<std::string> arm64x = {kDynamic, "1: ARM64X"};
      ASSERT_NE(r.Find(arm64x), nullptr);
      EXPECT_EQ(r.Find(arm64x)->entries, 4u);
      EXPECT_EQ(r.Value(arm64x, "1"), "00001010: обнулить 4 байта");
      EXPECT_EQ(r.Value(arm64x, "2"), "00001020: записать 1122334455667788h (8 байт)");
      EXPECT_EQ(r.Value(arm64x, "3"), "00001030: прибавить 18h");
      EXPECT_EQ(r.Value(arm64x, "4"), "00001040: вычесть 8h");
      const auto rows = r.Rows(arm64x);
      const uint32_t header = version == 1 ? (plus ? 12 : 8) : (plus ? 24 : 20);
      const uint32_t first = at + 8 + header + 8;  // the first record
      const auto row =
          std::find_if(rows.begin(), rows.end(), [](const auto& x) { return x[2] == "1"; });
      ASSERT_NE(row, rows.end());
      EXPECT_EQ((*row)[0], Hex(HybridImage::Offset(first)) + "h");
      EXPECT_EQ((*row)[1], Hex(first) + "h");
      ASSERT_NE(r.Find({kDynamic, "2: GUARD_IMPORT_CONTROL_TRANSFER"}), nullptr);
    }
  }
}

// The older place of the table, the VA in DynamicValueRelocTable.
TEST(Hybrid, DynamicRelocationsByVa) {
  HybridImage h(true, kArm64);
  const uint32_t at = h.Relocations(1);
  h.Set("DynamicValueRelocTableSection", 0);
  h.Set("DynamicValueRelocTableOffset", 0);
  h.Set("DynamicValueRelocTable", h.Va(at));
  const json j = ReadImage(h.Bytes()).Json();
  EXPECT_EQ(j["dynamic_relocations"]["entries"].size(), 2u);
  EXPECT_EQ(j["format_detail"], "ARM64X");
}

// Hostile metadata and relocation tables: each gives its warning, reads
// nothing past the image, and keeps what it could read.
TEST(Hybrid, HostileTablesGiveWarnings) {
  struct Case {
    const char* name;
    uint16_t machine;
    std::function<void(HybridImage&)> build;
    std::string warning;
    pe::Limits limits = {};
  };
  pe::Limits one;
  one.hybrid_entries = 1;
  one.dynamic_relocations = 1;
  one.arm64x_fixups = 1;
  const auto fixups_with = [](std::vector<uint16_t> records) {
    SectionBytes b(0);
    b.U32(0x1000);
    b.U32(static_cast<uint32_t>(8 + 2 * records.size()));
    for (uint16_t v : records) b.U16(v);
    return b.bytes();
  };
  const std::vector<Case> cases = {
      {"metadata not a VA", kAmd64, [](HybridImage& h) { h.Set("CHPEMetadataPointer", 0x40); },
       "chpe-metadata-not-va"},
      {"metadata of another machine", 0x1C4,
       [](HybridImage& h) { h.Set("CHPEMetadataPointer", h.Va(0x1000)); }, "chpe-metadata-machine"},
      {"metadata past the image", kAmd64,
       [](HybridImage& h) { h.Set("CHPEMetadataPointer", h.Va(0x1FF0)); }, "chpe-metadata-cut"},
      {"code map count past the image", kAmd64,
       [](HybridImage& h) {
         const uint32_t at = h.Arm64ecMetadata();
         h.d.Set32(at + 0x08, 0xFFFFFFFF);
       },
       "chpe-table-cut"},
      {"code map past the cap", kAmd64, [](HybridImage& h) { h.Arm64ecMetadata(); },
       "chpe-table-capped", one},
      {"relocations in no section", kArm64,
       [](HybridImage& h) {
         h.Relocations(2);
         h.Set("DynamicValueRelocTableSection", 9);
       },
       "dynamic-relocations-section"},
      {"relocations not a VA", kArm64, [](HybridImage& h) { h.Set("DynamicValueRelocTable", 8); },
       "dynamic-relocations-not-va"},
      {"relocations past the image", kArm64,
       [](HybridImage& h) {
         h.Set("DynamicValueRelocTableSection", 1);
         h.Set("DynamicValueRelocTableOffset", 0x10000);
       },
       "dynamic-relocations-unmapped"},
      {"version 3", kArm64, [](HybridImage& h) { h.d.Set32(h.Relocations(2), 3); },
       "dynamic-relocations-version"},
      {"size past the image", kArm64,
       [](HybridImage& h) { h.d.Set32(h.Relocations(2) + 4, 0x7FFFFFFF); },
       "dynamic-relocations-past-mapping"},
      {"fixups past the table", kArm64,
       [](HybridImage& h) {
         const uint32_t at = h.Relocations(2);
         h.d.Set32(at + 8 + 4, 0x1000);  // FixupInfoSize of the first
       },
       "dynamic-relocations-entry-cut"},
      {"relocations over 16 MiB of zeros", kArm64,
       [](HybridImage& h) {
         // One ARM64X relocation whose block claims 14 MiB, then relocations
         // of zeros up to the cap; nothing is read a block at a time.
         h.virtual_size = 0x01000000;
         h.d.Align(4);
         const uint32_t at = h.d.Here();
         for (uint32_t v : {1u, 0x00F00000u, 6u, 0u, 0x00E00000u, 0x1000u, 0x00E00000u}) {
           h.d.U32(v);
         }
         h.d.U16(0x0010);  // a zero fill of one byte, then zeros end the block
         h.Set("DynamicValueRelocTableSection", 1);
         h.Set("DynamicValueRelocTableOffset", at - kSectionRva);
       },
       "dynamic-relocations-capped"},
      {"relocations past the cap", kArm64, [](HybridImage& h) { h.Relocations(2); },
       "dynamic-relocations-capped", one},
      {"block size too small", kArm64,
       [&](HybridImage& h) {
         std::vector<uint8_t> b = fixups_with({0x0010});
         b[4] = 4;
         h.Relocations(2, b);
       },
       "arm64x-block-size"},
      {"record type 3", kArm64,
       [&](HybridImage& h) {
         h.Relocations(2, fixups_with({0x0010 | 3 << 12, 0}));
       },
       "arm64x-record-type"},
      {"value past its block", kArm64,
       [&](HybridImage& h) {
         h.Relocations(2, fixups_with({0x0010 | 1 << 12 | 3 << 14, 1}));
       },
       "arm64x-record-cut"},
      {"fixups past the cap", kArm64, [](HybridImage& h) { h.Relocations(2); },
       "arm64x-fixups-capped", one},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HybridImage h(true, c.machine);
    c.build(h);
    ReadImage r(h.Bytes(), c.limits);
    const json j = r.Json();
    EXPECT_TRUE(Has(WarningIds(j), c.warning)) << j["warnings"].dump();
    for (const pe::Node& n : r.structure->Nodes()) {
      if (n.id != "chpe" && n.id != "dynamic_relocations") continue;
      EXPECT_TRUE(ExpectProblemsWarn(r, {n.title}).empty());
    }
  }
}

// ARM64 packed unwind data, field by field, at the limits of each field.
TEST(Hybrid, Arm64PackedUnwindData) {
  struct Case {
    uint32_t flag, length, reg_f, reg_i, h, cr, frame;
  };
  const Case cases[] = {
      {1, 0x10, 0, 0, 0, 0, 0},
      {2, 0x7FF, 7, 15, 1, 3, 0x1FF},
      {1, 0x25, 1, 10, 0, 3, 0x12},
      {3, 0, 7, 0, 1, 0, 1},
  };
  for (const Case& c : cases) {
    const uint32_t word = c.flag | c.length << 2 | c.reg_f << 13 | c.reg_i << 16 | c.h << 20 |
                          c.cr << 21 | c.frame << 23;
    SCOPED_TRACE(Hex(word, 8));
    const pe::Arm64PackedUnwind u = pe::DecodeArm64PackedUnwind(word);
    EXPECT_EQ(u.flag, c.flag);
    EXPECT_EQ(u.function_length, c.length);
    EXPECT_EQ(u.reg_f, c.reg_f);
    EXPECT_EQ(u.reg_i, c.reg_i);
    EXPECT_EQ(u.h, c.h);
    EXPECT_EQ(u.cr, c.cr);
    EXPECT_EQ(u.frame_size, c.frame);
  }
  // In the tree: the meaning of a packed entry of .pdata.
  HybridImage h(true, kArm64);
  h.d.Align(4);
  const uint32_t pdata = h.d.Here();
  h.d.U32(0x1100);
  h.d.U32(1 | 0x25 << 2 | 1 << 13 | 10 << 16 | 3 << 21 | 0x12 << 23);
  h.d.U32(0x1200);
  h.d.U32(0x1A00);  // unpacked: .xdata at 1A00h
  h.exceptions = {pdata, 16};
  ReadImage r(h.Bytes());
  const pe::Node* node = r.Find({"Исключения (ARM64)"});
  ASSERT_NE(node, nullptr);
  const pe::NodeRows rows = node->Rows();
  ASSERT_EQ(rows.rows.size(), 2u);
  ASSERT_NE(rows.meanings.Find(0), nullptr);
  EXPECT_EQ(rows.meanings.Find(0)->text,
            "Упакованная раскрутка: Flag 1, FunctionLength 37 (148 байт), RegF 1, RegI 10, H 0, "
            "CR 3, FrameSize 18 (288 байт)");
  EXPECT_EQ(rows.meanings.Find(1), nullptr);
}

}  // namespace
}  // namespace tarvil::testing
