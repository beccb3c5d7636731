// The registry of parts: the JSON object's keys and the tree's top nodes
// follow its rows, each row read at its stage.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>

#include "image_builder.h"
#include "pe/problem.h"
#include "structure_support.h"

namespace tarvil::testing {
namespace {

std::vector<uint8_t> Image() {
  ImageLayout l;
  l.entry_rva = 0x1000;
  l.timestamp = 0x5F000000;
  l.stub = RichStub({{0x0103, 31415, 7}}, 0x0BADF00D);  // its key need not be its checksum
  SectionBytes text(0x1000);
  text.String("code");
  l.sections.push_back({".text", 0x1000, text.bytes(), 0x100, 0x60000020});
  l.overlay = std::vector<uint8_t>(0x20, 0xCC);
  return BuildImage(l);
}

std::vector<std::string> TopIds(const std::vector<pe::Node>& top) {
  std::vector<std::string> ids;
  for (const pe::Node& n : top) ids.emplace_back(n.id);
  return ids;
}

// The top-level keys of the object in the order they are written.
std::vector<std::string> Keys(const pe::Structure& s) {
  std::string text;
  {
    JsonWriter writer([&text](std::string_view piece) { text += piece; });
    s.WriteJson(writer, "test.exe");
  }
  const nlohmann::ordered_json object = nlohmann::ordered_json::parse(text);
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

TEST(StructureRegistry, RowsAreUniqueAndOrderTheJsonKeys) {
  std::set<std::string> ids, json_keys;
  for (const pe::PartRow& row : pe::Structure::Registry()) {
    EXPECT_TRUE(ids.insert(row.id).second) << row.id;
    EXPECT_TRUE(json_keys.insert(row.json_key).second) << row.json_key;
  }
  // A PE file, one that is not PE and one read for its headers alone: every
  // row writes its keys, read or not, in the registry's order.
  MemoryStream pe_file(Image());
  std::vector<uint8_t> not_pe(0x100, 0);
  not_pe[0] = 'M';
  not_pe[1] = 'Z';
  MemoryStream other_file(not_pe);
  MemoryStream headers_file(Image());
  const pe::Structure whole(pe_file);
  const pe::Structure other(other_file);
  const pe::Structure headers(headers_file, pe::Limits{}, pe::Reading::kHeaders);
  for (const pe::Structure* s : {&whole, &other, &headers}) {
    const std::vector<std::string> keys = Keys(*s);
    ASSERT_GE(keys.size(), 3u);
    EXPECT_EQ(keys.front(), "file");
    EXPECT_EQ(keys.back(), "warnings");
    auto from = keys.begin();
    for (const pe::PartRow& row : pe::Structure::Registry()) {
      const auto at = std::find(from, keys.end(), row.json_key);
      ASSERT_NE(at, keys.end()) << row.json_key << " out of order or missing";
      from = at + 1;
    }
  }
}

// The tree keeps the order of the rows but where a row places its nodes
// apart (the Rich header after the DOS stub), and has a node only of the parts
// its stage read.
TEST(StructureRegistry, TreeFollowsTheRowsAndTheirStages) {
  ReadImage whole(Image());
  EXPECT_EQ(TopIds(whole.structure->Nodes()),
            (std::vector<std::string>{"dos", "dos_stub", "rich", "file_header", "optional_header",
                                      "directories", "sections", "overlay", "fingerprints"}));
  MemoryStream headers_file(Image());
  const pe::Structure headers(headers_file, pe::Limits{}, pe::Reading::kHeaders);
  EXPECT_EQ(TopIds(headers.Nodes()),
            (std::vector<std::string>{"dos", "dos_stub", "rich", "file_header", "optional_header",
                                      "directories", "sections"}));
  // A file that is not PE still has its fingerprints, and none of the parts
  // read from a PE file.
  std::vector<uint8_t> not_pe(0x100, 0);
  not_pe[0] = 'M';
  not_pe[1] = 'Z';
  ReadImage other(not_pe);
  const std::vector<std::string> ids = TopIds(other.structure->Nodes());
  ASSERT_FALSE(ids.empty());
  EXPECT_EQ(ids.front(), "dos");
  EXPECT_EQ(ids.back(), "fingerprints");
  EXPECT_EQ(std::count(ids.begin(), ids.end(), "overlay"), 0);
}

TEST(ProblemTextTest, FillsNumbersInTheirFormsAndNamesAsWindows1251) {
  using pe::Problem;
  using pe::ProblemCode;
  EXPECT_EQ(pe::ProblemText(Problem{ProblemCode::kExceptionsMachineUnread, {0x14C}}),
            "Записи каталога исключений для машины 014Ch программа не читает (читает x64, "
            "IA-64 и ARM64)");
  EXPECT_EQ(pe::ProblemText(Problem{ProblemCode::kExceptionsSizeNotMultiple, {0x1Fu, 12}}),
            "Размер каталога 1Fh не кратен размеру записи (12 байт)");
  // Bytes read from the file are Windows-1251; a missing value is left empty.
  EXPECT_EQ(pe::ProblemText(Problem{ProblemCode::kExceptionsPastSection, {std::string("\xCF")}}),
            "Каталог (П записей) выходит за конец отображённой секции: в ней записей ");
  // Every code has its own id.
  std::set<std::string_view> ids;
  for (const pe::ProblemCode code : pe::ProblemCodes()) {
    EXPECT_TRUE(ids.insert(pe::ProblemId(code)).second) << pe::ProblemId(code);
  }
}

}  // namespace
}  // namespace tarvil::testing
