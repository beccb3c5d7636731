// The export directory of the reader of the whole file.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "image_builder.h"
#include "import_tables.h"
#include "structure_support.h"

namespace tarvil::testing {
namespace {

using Rows = std::vector<std::array<std::string, 4>>;
// ordinal, rva (0: the forwarder string's), name ("" for none), forwarder ("" for none)
using Element = std::tuple<uint64_t, uint32_t, std::string, std::string>;

std::vector<Element> Elements(const nlohmann::json& functions) {
  std::vector<Element> out;
  for (const auto& f : functions) {
    out.emplace_back(f["ordinal"].get<uint64_t>(), f["rva"].get<uint32_t>(),
                     f["name"].is_null() ? "" : f["name"].get<std::string>(),
                     f["forwarder"].is_null() ? "" : f["forwarder"].get<std::string>());
  }
  return out;
}

// Every non-zero entry of the address table, by ordinal: one element per name
// (a function may have several), none for an unnamed one, and the forwarders
// (an address inside the directory's range) with their strings.
TEST(StructureExports, EntriesNamesAndForwarders) {
  struct Case {
    const char* what;
    uint32_t base;
    std::vector<ExportEntry> entries;
    std::vector<std::pair<std::string, uint16_t>> names;
    std::vector<Element> expected;  // rva 0 where the entry is a forwarder
  };
  const std::vector<Case> cases = {
      {"named functions",
       1,
       {{0x1100, ""}, {0x1200, ""}},
       {{"Alloc", 0}, {"Free", 1}},
       {{1, 0x1100, "Alloc", ""}, {2, 0x1200, "Free", ""}}},
      {"ordinal-only entries and empty ones, base 10",
       10,
       {{0x1100, ""}, {0, ""}, {0x1300, ""}},
       {{"First", 0}},
       {{10, 0x1100, "First", ""}, {12, 0x1300, "", ""}}},
      {"several names for one ordinal, in the name table's order",
       1,
       {{0x1100, ""}, {0x1200, ""}},
       {{"Alias", 1}, {"Main", 0}, {"Other", 1}},
       {{1, 0x1100, "Main", ""}, {2, 0x1200, "Alias", ""}, {2, 0x1200, "Other", ""}}},
      {"forwarders, named and by ordinal only",
       1,
       {{0, "NTDLL.RtlAllocateHeap"}, {0x1200, ""}, {0, "KERNEL32.#17"}},
       {{"HeapAlloc", 0}},
       {{1, 0, "HeapAlloc", "NTDLL.RtlAllocateHeap"},
        {2, 0x1200, "", ""},
        {3, 0, "", "KERNEL32.#17"}}},
  };
  for (bool plus : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (plus ? " PE32+" : " PE32"));
      SectionBytes s(0x1000);
      s.Zeros(0x20);
      const BuiltExports b = AddExports(s, "my.dll", c.base, 0x5F000000, c.entries, c.names);
      ReadImage r(BuildImage(OneSection(plus, s, {{0, {b.rva, b.size}}})));
      const nlohmann::json j = r.Json();
      ASSERT_TRUE(j["exports"].is_object());
      EXPECT_EQ(j["exports"]["dll"], "my.dll");
      EXPECT_EQ(j["exports"]["timestamp"], 0x5F000000);
      EXPECT_EQ(j["exports"]["base"], c.base);
      std::vector<Element> expected = c.expected;
      for (Element& e : expected) {
        if (std::get<1>(e) == 0) std::get<1>(e) = b.forwarders[std::get<0>(e) - c.base];
      }
      EXPECT_EQ(Elements(j["exports"]["functions"]), expected);
      // The node: one row a element after the directory's fields and the name,
      // each at its address table entry.
      const pe::Node* node = r.Find({"Экспорт: my.dll"});
      ASSERT_NE(node, nullptr);
      EXPECT_EQ(node->entries, expected.size());
      const Rows rows = r.Rows({"Экспорт"});
      ASSERT_EQ(rows.size(), 12 + expected.size());
      EXPECT_EQ(rows[11][2], "Имя DLL");
      EXPECT_EQ(rows[11][3], "my.dll");
      for (size_t i = 0; i < expected.size(); ++i) {
        const auto& [ordinal, rva, name, forwarder] = expected[i];
        const auto& row = rows[12 + i];
        EXPECT_EQ(row[2], name.empty() ? "#" + std::to_string(ordinal) : name);
        const uint32_t entry = b.functions + 4 * static_cast<uint32_t>(ordinal - c.base);
        char text[16];
        std::snprintf(text, sizeof text, "%XH", entry);
        std::string at = text;
        at.back() = 'h';
        EXPECT_EQ(row[1], at);
        EXPECT_EQ(row[3].rfind("ординал " + std::to_string(ordinal), 0), 0u) << row[3];
        if (!forwarder.empty()) {
          EXPECT_NE(row[3].find("→ " + forwarder), std::string::npos);
        }
      }
    }
  }
}

TEST(StructureExports, NoDirectoryGivesNull) {
  SectionBytes s(0x1000);
  s.Zeros(16);
  ReadImage r(BuildImage(OneSection(false, s, {})));
  EXPECT_TRUE(r.Json()["exports"].is_null());
  EXPECT_EQ(r.Find({"Экспорт"}), nullptr);
}

// Hostile export directories: each node ends and says what was wrong.
TEST(StructureExports, HostileDirectoriesEndAndSayWhy) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    pe::Limits limits;
    std::string row;
    std::string says;
    size_t functions;  // elements in the JSON, or kAny where the garbage read decides
  };
  constexpr size_t kAny = SIZE_MAX;
  std::vector<Case> cases;
  const pe::Limits defaults;
  // A directory of two named functions, edited by each case.
  auto build = [](auto edit, bool fill_to_end = false) {
    SectionBytes s(0x1000);
    BuiltExports b = AddExports(s, "h.dll", 1, 0, {{0x500, ""}, {0x600, ""}}, {{"A", 0}, {"B", 1}});
    edit(s, b);
    if (fill_to_end) {
      while (s.Here() < 0x2000) s.U8('z');
    }
    return BuildImage(OneSection(false, s, {{0, {b.rva, b.size}}}));
  };
  cases.push_back(
      {"an export count of FFFFFFFFh",
       build([](SectionBytes& s, BuiltExports& b) { s.Set32(b.rva + 0x14, 0xFFFFFFFF); }), defaults,
       "Ошибка", "Таблица адресов выходит за образ: прочитано записей 1014 из 4294967295", kAny});
  pe::Limits few;
  few.export_functions = 1;
  few.export_names = 1;
  cases.push_back({"caps on entries and names", build([](SectionBytes&, BuiltExports&) {}), few,
                   "…", "Не показано записей: 1", 1});
  cases.push_back({"caps on names", build([](SectionBytes&, BuiltExports&) {}), few, "Ошибка",
                   "имён больше предела 1, не прочитано 1", 1});
  cases.push_back(
      {"NumberOfNames larger than the file",
       build([](SectionBytes& s, BuiltExports& b) { s.Set32(b.rva + 0x18, 0x10000000); }), defaults,
       "Ошибка", "NumberOfNames = 268435456: имён больше предела", kAny});
  cases.push_back(
      {"the name tables run out of the image",
       build([](SectionBytes& s, BuiltExports& b) { s.Set32(b.rva + 0x18, 0x10000000); }), defaults,
       "Ошибка", "выходит за образ: прочитано имён", kAny});
  cases.push_back({"a name past the end", build([](SectionBytes& s, BuiltExports& b) {
                     const uint32_t pointers = b.functions + 8;
                     s.Set32(pointers + 4, 0x7FFFFFF0);
                   }),
                   defaults, "Ошибка", "Имён вне образа или не прочитанных: 1", 2});
  cases.push_back({"a forwarder without a NUL",
                   build(
                       [](SectionBytes& s, BuiltExports& b) {
                         // The second entry points at the last bytes of the
                         // directory, which run to the image's end without a NUL.
                         b.size = 0x2000 - b.rva;
                         s.Set32(b.functions + 4, s.Here());
                       },
                       true),
                   defaults, "Ошибка", "Строк переадресации без NUL или не прочитанных: 1", 2});
  cases.push_back(
      {"a name's index past the address table",
       build([](SectionBytes& s, BuiltExports& b) { s.Set16(b.functions + 8 + 8 + 2, 9); }),
       defaults, "Ошибка", "Имён при пустой или отсутствующей записи таблицы адресов: 1", 2});
  cases.push_back({"the DLL's name without a NUL",
                   build(
                       [](SectionBytes& s, BuiltExports& b) {
                         // The name runs to the image's end without a NUL.
                         s.Set32(b.rva + 0x0C, s.Here());
                       },
                       true),
                   defaults, "Ошибка", "не кончается нулём", 2});
  cases.push_back({"the DLL's name outside the image", build([](SectionBytes& s, BuiltExports& b) {
                     s.Set32(b.rva + 0x0C, 0x7FFFFFF0);
                   }),
                   defaults, "Ошибка", "Имя DLL не прочитано: RVA 7FFFFFF0h", 2});
  cases.push_back({"the directory outside the image", build([](SectionBytes& s, BuiltExports& b) {
                     (void)s;
                     b.rva = 0x00800000;
                   }),
                   defaults, "Ошибка", "Каталог экспорта (RVA 800000h) вне образа или обрезан", 0});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReadImage r(c.bytes, c.limits);
    const nlohmann::json j = r.Json();
    const Rows rows = r.Rows({"Экспорт"});
    ASSERT_FALSE(rows.empty());
    bool found = false;
    for (const auto& row : rows) {
      if (row[2] == c.row && row[3].find(c.says) != std::string::npos) found = true;
    }
    EXPECT_TRUE(found) << c.says << "\nlast row: " << rows.back()[2] << " | " << rows.back()[3];
    // Each problem gives its warning on its row, but the names' cap, which
    // the rule exports-capped warns of.
    for (const std::string& id : ExpectProblemsWarn(r, {"Экспорт"})) {
      EXPECT_EQ(id, "exports-names-capped");
      EXPECT_TRUE(std::any_of(j["warnings"].begin(), j["warnings"].end(),
                              [](const nlohmann::json& w) { return w["id"] == "exports-capped"; }));
    }
    if (c.functions == 0) {
      EXPECT_TRUE(j["exports"].is_null());
    } else if (c.functions != kAny) {
      EXPECT_EQ(j["exports"]["functions"].size(), c.functions);
    }
  }
}

// The forwarder read up to the image's end is given as read.
TEST(StructureExports, ForwarderWithoutNulIsGivenAsRead) {
  SectionBytes s(0x1000);
  BuiltExports b = AddExports(s, "h.dll", 1, 0, {{0x1100, ""}}, {{"A", 0}});
  const uint32_t forwarder = s.Here();
  while (s.Here() < 0x2000) s.U8('z');
  s.Set32(b.functions, forwarder);
  ReadImage r(BuildImage(OneSection(false, s, {{0, {b.rva, 0x2000 - b.rva}}})));
  const nlohmann::json f = r.Json()["exports"]["functions"][0];
  EXPECT_EQ(f["forwarder"], std::string(0x2000 - forwarder, 'z'));
  EXPECT_EQ(f["rva"], forwarder);
}

}  // namespace
}  // namespace tarvil::testing
