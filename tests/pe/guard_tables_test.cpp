// The load configuration's guard tables and SEHandlerTable, on built PE32 and
// PE32+ images: their entries with the stride of flag bytes GuardFlags gives,
// in the tree and in the JSON, and hostile tables (not a VA, outside every
// section, counts past the image, the cap).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <span>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cli_run.h"
#include "files.h"
#include "image_builder.h"
#include "pe/layout/directories.h"
#include "reference.h"
#include "structure_support.h"

namespace tarvil::testing {
namespace {

using nlohmann::json;
namespace L = layout;

constexpr uint32_t kSectionRva = 0x1000;
constexpr uint32_t kRaw = 0x200;
constexpr uint64_t kBase = 0x400000;
// CF_INSTRUMENTED, CF_FUNCTION_TABLE_PRESENT, CF_LONGJUMP_TABLE_PRESENT,
// EH_CONTINUATION_TABLE_PRESENT; the stride is added in bits 28-31.
constexpr uint32_t kFlags = 0x00410500;

const std::string kLoadConfig = "Конфигурация загрузки";
const std::string kCf = "Цели косвенных вызовов";
const std::string kIat = "Слоты IAT";
const std::string kLongJump = "Цели longjmp";
const std::string kEh = "Продолжения после исключений";
const std::string kSeh = "Обработчики SEH";

struct Entry {
  uint32_t rva;
  uint8_t flags;
};

// An image whose one section holds the whole load configuration, then the
// tables, each pointed at by its field.
struct GuardImage {
  bool plus = false;
  uint32_t stride = 1;
  std::vector<std::pair<const char*, std::vector<Entry>>> tables;

  ImageLayout layout;
  uint32_t load_config = 0;
  std::vector<std::pair<const char*, uint32_t>> placed;  // each table's field and RVA

  std::span<const L::Field> Fields() const {
    if (plus) return L::load_config64::kFields;
    return L::load_config32::kFields;
  }
  const L::Field& FieldOf(const char* name) const {
    for (const L::Field& f : Fields()) {
      if (std::string(f.name) == name) return f;
    }
    ADD_FAILURE() << name;
    return Fields()[0];
  }
  // Writes a field of the load configuration.
  void Set(const char* name, uint64_t value) {
    const L::Field& f = FieldOf(name);
    std::vector<uint8_t>& d = layout.sections[0].data;
    for (uint32_t i = 0; i < f.width; ++i) {
      d.at(load_config - kSectionRva + f.offset + i) = static_cast<uint8_t>(value >> (8 * i));
    }
  }
  // The count field of a table field ("GuardCFFunctionTable" -> "GuardCFFunctionCount").
  static std::string CountOf(const std::string& table) {
    if (table == "SEHandlerTable") return "SEHandlerCount";
    if (table == "GuardAddressTakenIatEntryTable") return "GuardAddressTakenIatEntryCount";
    return table.substr(0, table.size() - 5) + "Count";
  }

  void Build() {
    layout.pe32plus = plus;
    layout.image_base = kBase;
    SectionBytes d(kSectionRva);
    const uint32_t size = plus ? L::load_config64::kSize : L::load_config32::kSize;
    load_config = d.Zeros(size);
    for (const auto& [field, entries] : tables) {
      d.Align(4);
      const uint32_t at = d.Here();
      const uint32_t entry_stride = std::string(field) == "SEHandlerTable" ? 0 : stride;
      for (const Entry& e : entries) {
        d.U32(e.rva);
        for (uint32_t i = 0; i < entry_stride; ++i) d.U8(i == 0 ? e.flags : 0);
      }
      placed.emplace_back(field, at);
    }
    d.Zeros(0x100);
    layout.sections.push_back({".rdata", kSectionRva, d.bytes()});
    layout.sections[0].raw_pointer = kRaw;
    layout.sections[0].characteristics = 0x60000020;  // code the entry point runs
    layout.entry_rva = kSectionRva;
    layout.directories[10] = {load_config, size};
    Set("Size", size);
    Set("GuardFlags", kFlags | (stride << 28));
    for (size_t i = 0; i < placed.size(); ++i) {
      Set(placed[i].first, kBase + placed[i].second);
      Set(CountOf(placed[i].first).c_str(), tables[i].second.size());
    }
  }
  std::vector<uint8_t> Bytes() const { return BuildImage(layout); }
};

std::vector<std::string> WarningIds(const json& j) {
  std::vector<std::string> ids;
  for (const json& w : j["warnings"]) ids.push_back(w["id"]);
  return ids;
}

class GuardTablesTest : public ::testing::TestWithParam<bool> {};

// Every table of a well-formed image: the entries with their flag bytes in the
// JSON and the tree, each row at the entry's own offset and RVA; SEHandlerTable
// only where the image is 32-bit.
TEST_P(GuardTablesTest, EveryTableListsItsEntries) {
  const bool plus = GetParam();
  for (const uint32_t stride : {0u, 1u, 2u}) {
    SCOPED_TRACE(stride);
    GuardImage g;
    g.plus = plus;
    g.stride = stride;
    g.tables = {{"SEHandlerTable", {{0x1100, 0}, {0x1180, 0}}},
                {"GuardCFFunctionTable", {{0x1100, 0}, {0x1200, 0x01}, {0x1300, 0x08}}},
                {"GuardAddressTakenIatEntryTable", {{0x1400, 0x02}}},
                {"GuardLongJumpTargetTable", {{0x1500, 0}, {0x1510, 0}}},
                {"GuardEHContinuationTable", {{0x1600, 0}, {0x1610, 0x04}}}};
    g.Build();
    ReadImage r(g.Bytes());
    const json j = r.Json();
    const auto flag = [&](uint8_t f) { return stride == 0 ? 0 : f; };
    const json& lc = j["load_config"];
    EXPECT_EQ(lc["guard_flags"], kFlags | (stride << 28));
    EXPECT_EQ(lc["guard_cf_functions"], json({{{"rva", 0x1100}, {"flags", 0}},
                                              {{"rva", 0x1200}, {"flags", flag(1)}},
                                              {{"rva", 0x1300}, {"flags", flag(8)}}}));
    EXPECT_EQ(lc["guard_iat_entries"], json({{{"rva", 0x1400}, {"flags", flag(2)}}}));
    EXPECT_EQ(lc["guard_long_jump_targets"],
              json({{{"rva", 0x1500}, {"flags", 0}}, {{"rva", 0x1510}, {"flags", 0}}}));
    EXPECT_EQ(lc["guard_eh_continuations"],
              json({{{"rva", 0x1600}, {"flags", 0}}, {{"rva", 0x1610}, {"flags", flag(4)}}}));
    EXPECT_EQ(lc["se_handlers"], plus ? json::array() : json({0x1100, 0x1180}));
    EXPECT_EQ(WarningIds(j), std::vector<std::string>{});

    const std::vector<std::string> cf = {kLoadConfig, kCf};
    ASSERT_NE(r.Find(cf), nullptr);
    EXPECT_EQ(r.Find(cf)->entries, 3u);
    const auto rows = r.Rows(cf);
    ASSERT_EQ(rows.size(), 3u);
    const uint32_t table = g.placed[1].second;
    const uint32_t entry = 4 + stride;
    EXPECT_EQ(rows[1][0], Hex(kRaw + table - kSectionRva + entry) + "h");
    EXPECT_EQ(rows[1][1], Hex(table + entry) + "h");
    EXPECT_EQ(rows[1][2], "2");
    EXPECT_EQ(rows[1][3], stride == 0   ? "00001200"
                          : stride == 1 ? "00001200, флаги 01h"
                                        : "00001200, флаги 0001h");
    EXPECT_EQ(r.Find({kLoadConfig, kSeh}) != nullptr, !plus);
    if (!plus) {
      EXPECT_EQ(r.Rows({kLoadConfig, kSeh})[1][3], "00001180");
    }
    EXPECT_EQ(r.Rows({kLoadConfig, kIat}).size(), 1u);
    EXPECT_EQ(r.Rows({kLoadConfig, kLongJump}).size(), 2u);
    EXPECT_EQ(r.Rows({kLoadConfig, kEh}).size(), 2u);
  }
}

// A flag byte's meaning names its IMAGE_GUARD_FLAG_ constants.
TEST_P(GuardTablesTest, FlagBytesHaveTheirNames) {
  GuardImage g;
  g.plus = GetParam();
  g.tables = {{"GuardCFFunctionTable", {{0x1100, 0x09}, {0x1200, 0}}}};
  g.Build();
  ReadImage r(g.Bytes());
  const json j = r.Json();
  const json* node = nullptr;
  for (const json& n : j["nodes"]) {
    if (n["title"].get<std::string>().starts_with(kLoadConfig)) node = &n;
  }
  ASSERT_NE(node, nullptr);
  const json& cf = (*node)["children"][0];
  EXPECT_EQ(cf["meanings"][0]["names"],
            json({"IMAGE_GUARD_FLAG_FID_SUPPRESSED", "IMAGE_GUARD_FLAG_FID_XFG"}));
  EXPECT_TRUE(cf["meanings"][1].is_null());
}

// Tables a hostile file points at: each fault a warning on its table's node,
// what the image maps still read, nothing read past it.
TEST_P(GuardTablesTest, HostileTablesGiveWarnings) {
  const bool plus = GetParam();
  struct Case {
    const char* name;
    std::function<void(GuardImage&)> spoil;
    pe::Limits limits;
    std::string warning;  // the id each case gives
    size_t entries;       // what the CF table still lists
  };
  pe::Limits two;
  two.guard_entries = 2;
  const std::vector<Case> cases = {
      {"not a VA",
       [](GuardImage& g) { g.Set("GuardCFFunctionTable", 0x1100); },
       {},
       "guard-table-not-va",
       0},
      {"in the headers",
       [](GuardImage& g) { g.Set("GuardCFFunctionTable", kBase + 0x40); },
       {},
       "guard-table-outside-sections",
       3},
      {"past the image",
       [](GuardImage& g) { g.Set("GuardCFFunctionTable", kBase + 0x100000); },
       {},
       "guard-table-cut",
       0},
      {"count past the image",
       [](GuardImage& g) { g.Set("GuardCFFunctionCount", 0xFFFFFFFF); },
       {},
       "guard-table-cut",
       0},
      {"cap", [](GuardImage&) {}, two, "guard-table-capped", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GuardImage g;
    g.plus = plus;
    g.tables = {{"GuardCFFunctionTable", {{0x1100, 0}, {0x1200, 1}, {0x1300, 0}}}};
    g.Build();
    c.spoil(g);
    ReadImage r(g.Bytes(), c.limits);
    const json j = r.Json();
    const std::vector<std::string> ids = WarningIds(j);
    EXPECT_NE(std::find(ids.begin(), ids.end(), c.warning), ids.end()) << j["warnings"].dump();
    const std::vector<std::string> path = {kLoadConfig, kCf};
    EXPECT_TRUE(ExpectProblemsWarn(r, path).empty());
    const size_t listed = j["load_config"]["guard_cf_functions"].size();
    if (std::string(c.name) == "count past the image") {
      // As many entries of 5 bytes as the section maps from the table to
      // its end, which SectionAlignment rounds up to 2000h.
      EXPECT_EQ(listed, (0x2000 - g.placed[0].second) / 5);
    } else {
      EXPECT_EQ(listed, c.entries);
    }
  }
}

// The lists llvm-readobj --coff-load-config prints under "NAME [": each
// line a VA and, where an entry has flags, " flags F" in hexadecimal.
std::map<std::string, json> ReadobjTables(const std::string& out) {
  std::map<std::string, json> tables;
  std::istringstream lines(out);
  std::string line;
  std::string current;
  while (std::getline(lines, line)) {
    if (line.ends_with(" [") && line.find("Table") != std::string::npos) {
      current = line.substr(0, line.size() - 2);
      tables[current] = json::array();
    } else if (line == "]") {
      current.clear();
    } else if (!current.empty()) {
      std::istringstream entry(line);
      std::string va;
      std::string word;
      std::string flags = "0";
      entry >> va >> word >> flags;
      tables[current].push_back(
          {{"va", std::stoull(va, nullptr, 16)}, {"flags", std::stoull(flags, nullptr, 16)}});
    }
  }
  return tables;
}

// With the stride of one flag byte that linkers write, llvm-readobj lists the
// same entries and flags of SEHandlerTable, GuardCFFunctionTable and
// GuardEHContinuationTable (Debian's llvm-14 reads the other two tables
// without the stride, so they are not compared).
TEST_P(GuardTablesTest, AgreeWithLlvmReadobj) {
  const std::string readobj = TARVIL_LLVM_READOBJ;
  if (readobj.empty() || access(readobj.c_str(), X_OK) != 0) {
    GTEST_SKIP() << "llvm-readobj (Debian package llvm-14) is not available";
  }
  const bool plus = GetParam();
  GuardImage g;
  g.plus = plus;
  g.tables = {{"SEHandlerTable", {{0x1100, 0}, {0x1180, 0}, {0x1300, 0}}},
              {"GuardCFFunctionTable", {{0x1100, 0}, {0x1200, 0x01}, {0x1300, 0x08}, {0x1304, 2}}},
              {"GuardEHContinuationTable", {{0x1600, 0}, {0x1610, 0x04}}}};
  g.Build();
  TempDir dir;
  const std::string path = dir.File("guard.exe");
  WriteFile(path, g.Bytes());
  const CliRun run = RunCommand({readobj, "--coff-load-config", path}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  std::map<std::string, json> theirs = ReadobjTables(run.out);
  const json lc = ReadImage(g.Bytes()).Json()["load_config"];
  const auto as_va = [](const json& list) {
    json out = json::array();
    for (const json& e : list) {
      if (e.is_number()) {
        out.push_back({{"va", kBase + e.get<uint64_t>()}, {"flags", 0}});
      } else {
        out.push_back({{"va", kBase + e["rva"].get<uint64_t>()}, {"flags", e["flags"]}});
      }
    }
    return out;
  };
  EXPECT_EQ(as_va(lc["guard_cf_functions"]), theirs["GuardFidTable"]);
  EXPECT_EQ(as_va(lc["guard_eh_continuations"]), theirs["GuardEHContTable"]);
  // llvm-readobj lists a PE32+ file's SEHandlerTable too, which only the
  // loader of 32-bit images reads: the reader lists it for PE32 alone.
  if (!plus) {
    EXPECT_EQ(as_va(lc["se_handlers"]), theirs["SEHTable"]);
  }
  EXPECT_EQ(theirs["GuardFidTable"].size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(Widths, GuardTablesTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Pe32Plus" : "Pe32"; });

}  // namespace
}  // namespace tarvil::testing
