// The resources of the reader of the whole file: the tree of type, name and
// language, the version resource, the manifest, hostile trees and version
// blocks, and the built fixture against pefile.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <variant>

#include "files.h"
#include "image_builder.h"
#include "resource_builder.h"
#include "structure_support.h"

namespace tarvil::testing {
namespace {

using nlohmann::json;

// A block of the version resource: header, key, value, children, each of the
// last three at a 32-bit boundary; wLength covers all but trailing padding.
std::vector<uint8_t> Block(std::string_view key, const std::vector<uint8_t>& value,
                           uint16_t value_length, uint16_t type,
                           const std::vector<std::vector<uint8_t>>& children = {}) {
  // Six bytes for the three 16-bit header fields, written last because the length is known only
  // once the children are in.
  std::vector<uint8_t> out(6);
  const std::vector<uint8_t> k = U16(key);
  out.insert(out.end(), k.begin(), k.end());
  out.push_back(0);
  out.push_back(0);
  // A block without a value gets no padding here; the loop below pads before its first child.
  if (!value.empty()) {
    Pad4(out);
    out.insert(out.end(), value.begin(), value.end());
  }
  for (const auto& child : children) {
    // The padding goes before each child and not after it, so the last child's end is the block's
    // end and wLength counts no trailing padding. Offsets are relative to this block, which works
    // for nested blocks because each one starts at a multiple of 4.
    Pad4(out);
    out.insert(out.end(), child.begin(), child.end());
  }
  Put(out, 0, static_cast<uint32_t>(out.size()), 2);
  // The unit of this count depends on the block, so the caller gives it: bytes for binary values,
  // UTF-16 units for strings.
  Put(out, 2, value_length, 2);
  Put(out, 4, type, 2);
  return out;
}

std::vector<uint8_t> StringBlock(std::string_view key, std::string_view value) {
  std::vector<uint8_t> v = U16(value);
  const auto units = static_cast<uint16_t>(v.size() / 2 + 1);
  v.push_back(0);
  v.push_back(0);
  return Block(key, v, units, 1);
}

std::vector<uint8_t> FixedInfo(uint32_t file_ms, uint32_t file_ls, uint32_t product_ms,
                               uint32_t product_ls) {
  // Thirteen 32-bit fields. The ones not set below, the subtype and the date, stay zero.
  std::vector<uint8_t> f(52);
  Put(f, 0x00, 0xFEEF04BD, 4);
  Put(f, 0x04, 0x00010000, 4);
  Put(f, 0x08, file_ms, 4);
  Put(f, 0x0C, file_ls, 4);
  Put(f, 0x10, product_ms, 4);
  Put(f, 0x14, product_ls, 4);
  Put(f, 0x18, 0x3F, 4);
  Put(f, 0x1C, 0x02, 4);        // VS_FF_PRERELEASE
  Put(f, 0x20, 0x00040004, 4);  // VOS_NT_WINDOWS32
  Put(f, 0x24, 1, 4);           // VFT_APP
  return f;
}

// The version resource of the fixture, with its string tables' strings
// passed in so that hostile cases can give blocks that lie.
std::vector<uint8_t> VersionResource(const std::vector<std::vector<uint8_t>>& english) {
  // Each pair is a language in the low word and a code page in the high word: 04B00409h is
  // language 0409h with code page 04B0h. The tables' keys write the same pair as text, language
  // first.
  std::vector<uint8_t> translation;
  Put(translation, 0, 0x04B00409, 4);
  Put(translation, 4, 0x04E30419, 4);
  // The versions pack two numbers into each 32-bit value: 00010002h and 00030004h read as 1.2.3.4.
  // Only the first string table comes from the caller; the second is well formed in every case, so
  // a test can see whether reading goes on after a bad first table.
  return Block("VS_VERSION_INFO", FixedInfo(0x00010002, 0x00030004, 0x00050006, 0x00070008), 52, 0,
               {Block("StringFileInfo", {}, 0, 1,
                      {Block("040904B0", {}, 0, 1, english),
                       Block("041904E3", {}, 0, 1,
                             {StringBlock("CompanyName", "Тарвил"), StringBlock("Comments", "")})}),
                Block("VarFileInfo", {}, 0, 1, {Block("Translation", translation, 8, 0)})});
}

std::vector<uint8_t> GoodVersion() {
  return VersionResource({StringBlock("CompanyName", "Tarvil"),
                          StringBlock("FileDescription", "Test of resources"),
                          StringBlock("FileVersion", "1.2.3.4")});
}

// Starts with a byte order mark and mixes CRLF with LF. The manifest's rows are expected without
// the mark and without line ends, as three lines.
const std::string kManifest =
    "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<assembly manifestVersion=\"1.0\">\n</assembly>\n";

std::vector<Resource> FixtureResources(std::vector<uint8_t> version = GoodVersion()) {
  // Listed in tree order, so the leaves of the JSON come out in the same order. The Russian text
  // is stored as UTF-8, 12 bytes for six letters, and its code page is only a number in the
  // record.
  return {
      {std::string("MYTYPE"), 1u, 0x409, Text("hello"), 1252},
      {std::string("MYTYPE"), 1u, 0x419, Text("привет"), 1251},
      {3u, 1u, 0x409, std::vector<uint8_t>(40, 0x11)},
      {3u, 2u, 0x409, std::vector<uint8_t>(24, 0x22)},
      {10u, std::string("CONFIG"), 0, Text("key=value")},
      {16u, 1u, 0x409, std::move(version)},
      {24u, 1u, 0x409, Text(kManifest)},
  };
}

TEST(StructureResources, LeavesAndVersionInJson) {
  for (bool plus : {false, true}) {
    SCOPED_TRACE(plus ? "PE32+" : "PE32");
    ReadImage r(BuildImage(WithResources(FixtureResources(), plus)));
    const json j = r.Json();
    const json& leaves = j["resources"];
    ASSERT_EQ(leaves.size(), 7u) << leaves.dump();
    // Type and name are JSON values because each may be a string or a number.
    struct Leaf {
      json type, name, lang;
      size_t size;
      uint32_t codepage;
      int first;  // the data's first byte, or -1
    };
    const Leaf expected[] = {
        {"MYTYPE", 1, 0x409, 5, 1252, 'h'},
        {"MYTYPE", 1, 0x419, 12, 1251, 0xD0},
        {3, 1, 0x409, 40, 0, 0x11},
        {3, 2, 0x409, 24, 0, 0x22},
        {10, "CONFIG", 0, 9, 0, 'k'},
        {16, 1, 0x409, GoodVersion().size(), 0, -1},
        {24, 1, 0x409, kManifest.size(), 0, 0xEF},
    };
    for (size_t i = 0; i < leaves.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(leaves[i]["type"], expected[i].type);
      EXPECT_EQ(leaves[i]["name"], expected[i].name);
      EXPECT_EQ(leaves[i]["lang"], expected[i].lang);
      EXPECT_EQ(leaves[i]["size"], expected[i].size);
      EXPECT_EQ(leaves[i]["codepage"], expected[i].codepage);
      // Reading the byte at the leaf's RVA shows that the RVA leads to the item's own data and not
      // just to some valid place. The version block is left out with -1.
      if (expected[i].first >= 0) {
        EXPECT_EQ(r.structure->image().ValueAt(leaves[i]["rva"].get<uint32_t>(), 1),
                  static_cast<uint64_t>(expected[i].first));
      }
    }
    const json& v = j["version"];
    ASSERT_TRUE(v.is_object());
    EXPECT_EQ(v["file_version"], "1.2.3.4");
    EXPECT_EQ(v["product_version"], "5.6.7.8");
    // The strings come in file order, table by table. An empty value is kept as an empty string
    // instead of being dropped.
    const json strings = json::array({
        {{"table", "040904B0"}, {"key", "CompanyName"}, {"value", "Tarvil"}},
        {{"table", "040904B0"}, {"key", "FileDescription"}, {"value", "Test of resources"}},
        {{"table", "040904B0"}, {"key", "FileVersion"}, {"value", "1.2.3.4"}},
        {{"table", "041904E3"}, {"key", "CompanyName"}, {"value", "Тарвил"}},
        {{"table", "041904E3"}, {"key", "Comments"}, {"value", ""}},
    });
    EXPECT_EQ(v["strings"], strings);
  }
}

// The loader finds the resources by the directory's RVA alone: a size of 0
// leaves none of them out.
TEST(StructureResources, DirectoryOfSizeZeroIsReadByItsAddress) {
  ImageLayout l = WithResources(FixtureResources());
  l.directories[2].second = 0;
  const json j = ReadImage(BuildImage(l)).Json();
  EXPECT_EQ(j["resources"].size(), 7u) << j["resources"].dump();
  EXPECT_FALSE(j["version"].is_null());
}

TEST(StructureResources, FileWithoutResourcesHasEmptyKeysAndNoNode) {
  ImageLayout l;
  l.sections.push_back({".text", 0x1000, std::vector<uint8_t>(0x10, 0xC3)});
  ReadImage r(BuildImage(l));
  const json j = r.Json();
  // Both keys are present even without resources, one as an empty array and the other as null,
  // while the tree of nodes gets no entry.
  EXPECT_EQ(j["resources"], json::array());
  EXPECT_TRUE(j["version"].is_null());
  EXPECT_EQ(r.Find({"Ресурсы"}), nullptr);
}

TEST(StructureResources, NodeRows) {
  ReadImage r(BuildImage(WithResources(FixtureResources())));
  const std::vector<std::string> mytype = {"Ресурсы", "\"MYTYPE\""};
  const std::vector<std::string> russian = {"Ресурсы", "\"MYTYPE\"", "1", "1049 (0419h, ru-RU)"};
  const std::vector<std::string> version = {"Ресурсы", "Версия"};
  struct Case {
    std::vector<std::string> path;
    std::string name;
    std::string value;
  };
  const Case cases[] = {
      {{"Ресурсы"}, "NumberOfNamedEntries", "0001"},
      {{"Ресурсы"}, "NumberOfIdEntries", "0004"},
      {{"Ресурсы"}, "RT_ICON (3)", "00000003, 80000050"},
      {mytype, "NumberOfNamedEntries", "0000"},
      {mytype, "NumberOfIdEntries", "0001"},
      {{"Ресурсы", "\"MYTYPE\"", "1"}, "1049 (0419h, ru-RU)", "00000419, 00000160"},
      {russian, "Size", "0000000C"},
      {russian, "CodePage", "000004E3"},
      {{"Ресурсы", "RT_RCDATA (10)"}, "\"CONFIG\"", "800001CE, 80000108"},
      {{"Ресурсы", "RT_RCDATA (10)", "\"CONFIG\"", "0 (0000h)"}, "Size", "00000009"},
      {version, "wValueLength", "0034"},
      {version, "szKey", "VS_VERSION_INFO"},
      {version, "dwSignature", "FEEF04BD"},
      {version, "dwFileVersionMS", "00010002"},
      {version, "Версия файла", "1.2.3.4"},
      {version, "Версия продукта", "5.6.7.8"},
      {version, "dwFileOS", "00040004"},
      {{"Ресурсы", "Версия", "StringFileInfo 040904B0"}, "FileDescription", "Test of resources"},
      {{"Ресурсы", "Версия", "StringFileInfo 041904E3"}, "CompanyName", "Тарвил"},
      {{"Ресурсы", "Версия", "VarFileInfo"}, "Translation", "040904B0"},
      {{"Ресурсы", "Манифест"}, "1", "<?xml version=\"1.0\"?>"},
      {{"Ресурсы", "Манифест"}, "3", "</assembly>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.back() + " / " + c.name);
    EXPECT_EQ(r.Value(c.path, c.name), c.value);
  }
  // Counts beside the titles: 5 types, then the version and the manifest nodes.
  const pe::Node* root = r.Find({"Ресурсы"});
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->entries, 5u);
  ASSERT_EQ(root->children.size(), 7u);
  EXPECT_EQ(root->children[5].title, "Версия");
  EXPECT_EQ(root->children[6].title, "Манифест");
  EXPECT_EQ(r.Find({"Ресурсы", "RT_ICON (3)"})->entries, 2u);
  EXPECT_EQ(r.Find({"Ресурсы", "Версия", "StringFileInfo 040904B0"})->entries, 3u);
  // The data row gives the data's file offset and RVA; the record rows theirs.
  const json leaf = r.Json()["resources"][1];
  const uint32_t rva = leaf["rva"];
  const auto rows = r.Rows(russian);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[4][2], "Данные");
  EXPECT_EQ(rows[4][0], pe::OffsetCell(*r.structure->image().OffsetOf(rva)));
  EXPECT_EQ(rows[4][1], pe::OffsetCell(rva));
  // The data's place and size, both hexadecimal with "h", so neither reads as decimal.
  const uint64_t size = leaf["size"];
  EXPECT_EQ(rows[4][3], rows[4][0] + " +" + pe::OffsetCell(size));
  EXPECT_EQ(rows[4][3].back(), 'h');
  EXPECT_EQ(rows[0][1], pe::OffsetCell(0x2010 + 0x160));  // the second data entry record
  // Each row's meaning where it has one: the type's RT_ name and the flags.
  const pe::NodeRows root_rows = root->Rows();
  bool icon_named = false;
  for (size_t i = 0; i < root_rows.rows.size(); ++i) {
    const Meaning* m = root_rows.meanings.Find(i);
    if (root_rows.rows.Cell(i, 2) == "RT_ICON (3)" && m != nullptr) {
      icon_named =
          m->names == std::vector<std::string>{"RT_ICON", "IMAGE_RESOURCE_DATA_IS_DIRECTORY"};
    }
  }
  EXPECT_TRUE(icon_named);
  // The translations name their languages: 0409h en-US, 0419h ru-RU.
  const pe::NodeRows translations = r.Find({"Ресурсы", "Версия", "VarFileInfo"})->Rows();
  ASSERT_EQ(translations.rows.size(), 2u);
  ASSERT_NE(translations.meanings.Find(0), nullptr);
  EXPECT_EQ(translations.meanings.Find(0)->text, "Язык 0409h (en-US), кодовая страница 1200");
  ASSERT_NE(translations.meanings.Find(1), nullptr);
  EXPECT_EQ(translations.meanings.Find(1)->text, "Язык 0419h (ru-RU), кодовая страница 1251");
}

// Entries of a hand-made tree: a directory header, entries, data entries.
struct Tree {
  // The section starts at 2000h and the tree at its first byte, so the methods turn an RVA into an
  // offset from the root by taking 2000h off.
  SectionBytes s{0x2000};
  uint32_t Dir(uint16_t named, uint16_t ids) {
    // The twelve bytes before the counts stay zero. Entries have to be added right after their
    // directory, as nothing here links the two.
    const uint32_t at = s.Zeros(12);
    s.U16(named);
    s.U16(ids);
    return at - 0x2000;
  }
  void Entry(uint32_t name, uint32_t target) {
    s.U32(name);
    s.U32(target);
  }
  uint32_t Data(uint32_t rva, uint32_t size) {
    // Sixteen bytes: the RVA and the size, then zeros for the code page and the reserved field.
    const uint32_t at = s.U32(rva);
    s.U32(size);
    s.Zeros(8);
    return at - 0x2000;
  }
};

ImageLayout TreeImage(const Tree& t, uint32_t virtual_size = 0) {
  ImageLayout l;
  // A virtual size above the data's length maps bytes that the file does not hold, which one of
  // the hostile cases needs.
  l.sections.push_back({".rsrc", 0x2000, t.s.bytes(), virtual_size});
  l.directories[2] = {0x2000, static_cast<uint32_t>(t.s.bytes().size())};
  return l;
}

// A tree of type 3, name 1, language 409h whose data entry is at the
// returned offset; the hostile cases change parts of it.
Tree SmallTree(uint32_t type_target = 0x80000018, uint32_t name_target = 0x80000030,
               uint32_t lang_target = 0x48, uint32_t type_name = 3) {
  Tree t;
  t.Dir(0, 1);                      // 00h
  t.Entry(type_name, type_target);  // 10h
  t.Dir(0, 1);                      // 18h
  t.Entry(1, name_target);          // 28h
  t.Dir(0, 1);                      // 30h
  t.Entry(0x409, lang_target);      // 40h
  t.Data(0x2100, 4);                // 48h
  // Fills from the end of the data entry at 58h up to 100h, so the four data bytes land at RVA
  // 2100h, where the entry points. The gap also gives some cases room for a name at 60h.
  t.s.Zeros(0x100 - 0x58);
  t.s.U32(0x12345678);
  return t;
}

TEST(StructureResources, HostileTreesEndAndSayWhatWasWrong) {
  struct Case {
    const char* what;
    std::function<std::vector<uint8_t>()> build;
    std::vector<std::string> path;
    std::string problem;  // the start of a problem row of the node
    size_t leaves;
    pe::Limits limits = pe::Limits{};
  };
  pe::Limits few;
  few.resource_entries = 10;
  pe::Limits short_names;
  short_names.resource_name_bytes = 8;
  pe::Limits short_manifest;
  short_manifest.manifest_bytes = 2;
  const Case cases[] = {
      {"root entry to the root",
       [] { return BuildImage(TreeImage(SmallTree(0x80000000))); },
       {"Ресурсы"},
       "Запись RT_ICON (3): ведёт в свой же каталог или в каталог выше",
       0},
      {"name entry to its type directory",
       [] { return BuildImage(TreeImage(SmallTree(0x80000018, 0x80000018))); },
       {"Ресурсы", "RT_ICON"},
       "Запись 1: ведёт в свой же каталог",
       0},
      {"language entry to the root",
       [] { return BuildImage(TreeImage(SmallTree(0x80000018, 0x80000030, 0x80000000))); },
       {"Ресурсы", "RT_ICON", "1"},
       "Запись 1033 (0409h, en-US): ведёт в свой же каталог",
       0},
      {"a chain deeper than the limit",
       [] {
         Tree t;
         for (uint32_t i = 0; i < 40; ++i) {
           t.Dir(0, 1);
           t.Entry(i + 1, 0x80000000 | ((i + 1) * 0x18));
         }
         t.Dir(0, 0);
         return BuildImage(TreeImage(t));
       },
       {"Ресурсы", "RT_CURSOR", "2", "3", "4", "5", "6", "7", "8"},
       "Запись 9: каталог глубже предела вложенности",
       0},
      {"65535 entries against a cap of 10",
       [] {
         Tree t;
         t.Dir(0xFFFF, 0xFFFF);
         for (int i = 0; i < 20; ++i) t.Entry(static_cast<uint32_t>(i), 0x7FFF0000);
         return BuildImage(TreeImage(t));
       },
       {"Ресурсы"},
       "Не показано записей: 131060 (предел чтения)",
       0,
       few},
      {"a name past the end",
       [] { return BuildImage(TreeImage(SmallTree(0x80000018, 0x80000030, 0x48, 0xFFFFFF00))); },
       {"Ресурсы"},
       "Запись \"?\": имя лежит за пределами образа",
       1},
      {"names past the cap of all names' bytes",
       [] {
         Tree t = SmallTree(0x80000018, 0x80000030, 0x48, 0x80000060);
         t.s.Set16(0x2060, 6);
         for (uint32_t i = 0; i < 6; ++i) t.s.Set16(0x2062 + 2 * i, static_cast<uint16_t>('A' + i));
         return BuildImage(TreeImage(t));
       },
       {"Ресурсы"},
       "Запись \"ABCD\": имя обрезано концом образа или пределом чтения",
       1,
       short_names},
      {"a manifest longer than its cap",
       [] { return BuildImage(TreeImage(SmallTree(0x80000018, 0x80000030, 0x48, 24))); },
       {"Ресурсы", "Манифест"},
       "Показаны первые 2 байт манифеста из 4 (предел чтения)",
       1,
       short_manifest},
      {"a data entry outside the image",
       [] { return BuildImage(TreeImage(SmallTree(0x80000018, 0x80000030, 0x7FF00000))); },
       {"Ресурсы", "RT_ICON", "1"},
       "Запись 1033 (0409h, en-US): ведёт за пределы образа",
       0},
      {"data outside the image",
       [] {
         Tree t = SmallTree();
         t.s.Set32(0x2048, 0x00F00000);
         return BuildImage(TreeImage(t));
       },
       {"Ресурсы", "RT_ICON", "1", "1033"},
       "Данные по F00000h вне образа",
       1},
      {"data past the file's end",
       [] {
         Tree t = SmallTree();
         t.s.Set32(0x2048, 0x2F00);
         t.s.Set32(0x204C, 0x200);
         return BuildImage(TreeImage(t, 0x2000));
       },
       {"Ресурсы", "RT_ICON", "1", "1033"},
       "Данные лежат за концом файла: в файле 0 из 512",
       1},
      {"a directory whose entries pass the image's end",
       [] {
         Tree t;
         t.Dir(0, 0x1000);
         t.Entry(3, 0x18);
         t.Data(0x2000, 4);
         return BuildImage(TreeImage(t));
       },
       // The zeros the section maps after the tree read as 508 entries more,
       // each a data entry at the root.
       {"Ресурсы"},
       "Записей за пределами образа: 3586",
       510},
      {"the root outside the image",
       [] {
         ImageLayout l = TreeImage(SmallTree());
         l.directories[2] = {0x90000, 0x10};
         return BuildImage(l);
       },
       {"Ресурсы"},
       "Корневой каталог ресурсов по 90000h вне образа",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReadImage r(c.build(), c.limits);
    const json j = r.Json();
    EXPECT_EQ(j["resources"].size(), c.leaves);
    bool found = false;
    for (const auto& row : r.Rows(c.path)) {
      if ((row[2] == pe::kProblemName || row[2] == pe::kLeftOutName) &&
          row[3].rfind(c.problem, 0) == 0) {
        found = true;
      }
    }
    EXPECT_TRUE(found) << "no row \"" << c.problem << "\" in " << c.path.back();
  }
}

// A type's name of six units at 60h, in the zeros before the data of the
// small tree: "ЖABCDE".
Tree NamedTypeTree(uint32_t type_target = 0x80000018) {
  Tree t = SmallTree(type_target, 0x80000030, 0x48, 0x80000060);
  t.s.Set16(0x2060, 6);
  t.s.Set16(0x2062, 0x0416);
  for (uint32_t i = 1; i < 6; ++i) t.s.Set16(0x2062 + 2 * i, static_cast<uint16_t>('A' + i - 1));
  return t;
}

// Each problem row gives a warning of its problem's id on its row, in the
// node of each kind: a directory (names cut by the longest name read and by
// the bytes of all names, also where the entry leads back up the tree), a
// data entry, the version and the manifest (cut by its cap).
TEST(StructureResources, ProblemRowsGiveWarningsOnTheirRows) {
  pe::Limits short_name;
  short_name.name_bytes = 8;
  pe::Limits short_names;
  short_names.resource_name_bytes = 8;
  pe::Limits short_manifest;
  short_manifest.manifest_bytes = 2;
  std::vector<uint8_t> no_signature = GoodVersion();
  no_signature[40] = 0;
  std::vector<uint8_t> odd = StringBlock("CompanyName", "Tarvil");
  Put(odd, 0, static_cast<uint32_t>(odd.size() - 1), 2);
  const std::string cut = "Запись \"ЖABC\": имя обрезано концом образа или пределом чтения";
  const std::vector<std::string> version = {"Ресурсы", "Версия"};
  struct Case {
    const char* what;
    std::vector<uint8_t> image;
    pe::Limits limits;
    std::vector<std::string> path;  // the node's titles
    // The problem rows of the node, in order: the start of each one's text
    // and its warning's id.
    std::vector<std::pair<std::string, std::string>> problems;
  };
  const Case cases[] = {
      {"a name past the longest name read",
       BuildImage(TreeImage(NamedTypeTree())),
       short_name,
       {"Ресурсы"},
       {{cut, "resources-name-cut"}}},
      {"a name past the bytes of all names",
       BuildImage(TreeImage(NamedTypeTree())),
       short_names,
       {"Ресурсы"},
       {{cut, "resources-name-cut"}}},
      {"a cut name whose entry leads back to the root",
       BuildImage(TreeImage(NamedTypeTree(0x80000000))),
       short_name,
       {"Ресурсы"},
       {{"Запись \"ЖABC\": ведёт в свой же каталог или в каталог выше: не пройден",
         "resources-entry-loop"},
        {cut, "resources-name-cut"}}},
      {"data outside the image",
       [] {
         Tree t = SmallTree();
         t.s.Set32(0x2048, 0x00F00000);
         return BuildImage(TreeImage(t));
       }(),
       {},
       {"Ресурсы", "RT_ICON (3)", "1", "1033 (0409h, en-US)"},
       {{"Данные по F00000h вне образа", "resources-data-outside"}}},
      {"a fixed information without its signature",
       BuildImage(WithResources(FixtureResources(no_signature))),
       {},
       version,
       {{"Сигнатура VS_FIXEDFILEINFO не FEEF04BD", "resources-version-fixed-signature"}}},
      {"a string of odd wLength",
       BuildImage(WithResources(FixtureResources(VersionResource({odd, StringBlock("A", "b")})))),
       {},
       version,
       {{"String по ", "resources-version-block-odd"}}},
      {"a manifest longer than its cap",
       BuildImage(TreeImage(SmallTree(0x80000018, 0x80000030, 0x48, 24))),
       short_manifest,
       {"Ресурсы", "Манифест"},
       {{"Показаны первые 2 байт манифеста из 4 (предел чтения)", "resources-manifest-capped"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReadImage r(c.image, c.limits);
    const json j = r.Json();
    const auto rows = r.Rows(c.path);
    std::vector<size_t> at;
    for (size_t i = 0; i < rows.size(); ++i) {
      if (rows[i][2] == pe::kProblemName) at.push_back(i);
    }
    ASSERT_EQ(at.size(), c.problems.size());
    for (size_t k = 0; k < at.size(); ++k) {
      const auto& [start, id] = c.problems[k];
      const std::string& text = rows[at[k]][3];
      EXPECT_EQ(text.rfind(start, 0), 0u) << text;
      const auto w = std::find_if(j["warnings"].begin(), j["warnings"].end(), [&](const json& w) {
        return w["id"] == id && w["text"] == text && w["row"] == at[k] && w["node"] == c.path;
      });
      EXPECT_NE(w, j["warnings"].end())
          << "no warning " << id << " on row " << at[k] << " in " << j["warnings"].dump(1);
    }
  }
  // The cut name is the one the JSON and the tree give.
  ReadImage r(BuildImage(TreeImage(NamedTypeTree())), short_name);
  EXPECT_EQ(r.Json()["resources"][0]["type"], "ЖABC");
  EXPECT_NE(r.Find({"Ресурсы", "\"ЖABC\""}), nullptr);
}

// The text of the warning of the resources' caps, or "" (the test has failed then).
std::string CapWarning(const ReadImage& r) {
  const json warnings = r.Json()["warnings"];
  for (const json& w : warnings) {
    if (w["id"] == "resources-capped") {
      EXPECT_EQ(w["node"], json::array({"Ресурсы"}));
      return w["text"].get<std::string>();
    }
  }
  ADD_FAILURE() << "no warning resources-capped in " << warnings.dump(1);
  return "";
}

// A directory two paths share is read for each: two types (RT_ICON and
// RT_VERSION) whose entries lead to one name directory each list its leaf, and
// the version block reached through it is read. Paths that share much stay
// bounded by the cap on the entries read, and say so.
TEST(StructureResources, DirectoriesThatPathsShareAreReadOnEach) {
  const std::vector<uint8_t> version = GoodVersion();
  Tree t;
  t.Dir(0, 2);                                            // 00h: the types
  t.Entry(3, 0x80000020);                                 // 10h
  t.Entry(16, 0x80000020);                                // 18h: the same name directory
  t.Dir(0, 1);                                            // 20h: the names
  t.Entry(1, 0x80000038);                                 // 30h
  t.Dir(0, 1);                                            // 38h: the languages
  t.Entry(0x409, 0x50);                                   // 48h
  t.Data(0x2060, static_cast<uint32_t>(version.size()));  // 50h
  t.s.Bytes(version);                                     // 60h
  ReadImage r(BuildImage(TreeImage(t)));
  const json j = r.Json();
  ASSERT_EQ(j["resources"].size(), 2u) << j["resources"].dump();
  EXPECT_EQ(j["resources"][0]["type"], 3);
  EXPECT_EQ(j["resources"][1]["type"], 16);
  for (const json& leaf : j["resources"]) {
    EXPECT_EQ(leaf["name"], 1);
    EXPECT_EQ(leaf["lang"], 0x409);
    EXPECT_EQ(leaf["rva"], 0x2060);
  }
  ASSERT_TRUE(j["version"].is_object()) << j["version"];
  EXPECT_EQ(j["version"]["file_version"], "1.2.3.4");
  EXPECT_EQ(j["version"]["strings"].size(), 5u);
  EXPECT_NE(r.Find({"Ресурсы", "RT_VERSION", "1", "1033"}), nullptr);
  for (const auto& row : r.Rows({"Ресурсы"})) EXPECT_NE(row[2], pe::kProblemName) << row[3];

  // Each directory of a chain of eight lists two entries that both lead to
  // the next: 2^8 paths to the last one, cut where the entries read reach the cap.
  Tree chain;
  for (uint32_t i = 0; i < 8; ++i) {
    chain.Dir(0, 2);
    chain.Entry(1, 0x80000000 | ((i + 1) * 0x20));
    chain.Entry(2, 0x80000000 | ((i + 1) * 0x20));
  }
  chain.Dir(0, 1);
  chain.Entry(0x409, 0x120);
  chain.Data(0x2000, 4);
  pe::Limits few;
  few.resource_entries = 40;
  ReadImage bounded(BuildImage(TreeImage(chain)), few);
  size_t entries = 0;
  for (const auto& d : bounded.structure->resources().directories()) {
    entries += d.entry_count + d.left_out;
    EXPECT_LE(d.entry_count, 2u);
  }
  EXPECT_EQ(bounded.structure->resources().entries().size(), 40u);
  EXPECT_GT(entries, 40u);
  EXPECT_NE(CapWarning(bounded).find("не прочитано записей"), std::string::npos);
}

// The version's strings past their cap are left out, the last table's node
// says how many, and so does the warning of the resources' caps.
TEST(StructureResources, VersionStringsPastTheirCapAreSaid) {
  pe::Limits two;
  two.version_strings = 2;
  ReadImage r(BuildImage(WithResources(FixtureResources())), two);
  const json j = r.Json();
  ASSERT_TRUE(j["version"].is_object());
  EXPECT_EQ(j["version"]["strings"].size(), 2u);
  bool said = false;
  for (const auto& row : r.Rows({"Ресурсы", "Версия", "StringFileInfo 041904E3"})) {
    said |= row[2] == pe::kLeftOutName && row[3].find("3") != std::string::npos;
  }
  EXPECT_TRUE(said);
  EXPECT_NE(CapWarning(r).find("строк версии: 3"), std::string::npos);
}

TEST(StructureResources, NamesAreUtf16WithLoneSurrogatesReplaced) {
  Tree t = SmallTree(0x80000018, 0x80000030, 0x48, 0x80000060);
  // The name at 60h (inside the zeros before the data): "Ж", a lone high
  // surrogate, then a pair for U+1F600.
  const uint16_t units[] = {0x0416, 0xD800, 0x0041, 0xD83D, 0xDE00};
  // The length counts units, so the surrogate pair counts as two: five units for four characters.
  t.s.Set16(0x2060, 5);
  for (uint32_t i = 0; i < 5; ++i) t.s.Set16(0x2062 + 2 * i, units[i]);
  ReadImage r(BuildImage(TreeImage(t)));
  // The lone D800h becomes U+FFFD and the "A" after it is kept. The pair D83Dh DE00h gives 10000h
  // + (3Dh << 10) + 200h = 1F600h.
  EXPECT_EQ(r.Json()["resources"][0]["type"],
            "Ж\xEF\xBF\xBD"
            "A\xF0\x9F\x98\x80");
}

TEST(StructureResources, VersionBlocksThatLie) {
  std::vector<uint8_t> zero = StringBlock("CompanyName", "Tarvil");
  // With length 0 there is no way to step to the next block, so the rest of this table is lost.
  Put(zero, 0, 0, 2);
  // A value without its NUL whose lengths both run past the table: it ends
  // where the table ends, not in the next table's bytes.
  std::vector<uint8_t> longer = Block("CompanyName", U16("Tarvil"), 0x200, 1);
  Put(longer, 0, 0x400, 2);
  std::vector<uint8_t> odd = StringBlock("CompanyName", "Tarvil");
  // The block has 6 header bytes, 24 of key, 2 of padding and 14 of value, 46 in all, so the
  // length becomes 45.
  Put(odd, 0, static_cast<uint32_t>(odd.size() - 1), 2);
  std::vector<uint8_t> no_signature = GoodVersion();
  // The root's header and key take 38 bytes and are padded to 40, so this is the first byte of the
  // signature.
  no_signature[40] = 0;
  std::vector<uint8_t> wrong_key = GoodVersion();
  // Taken before the key is changed, and shorter than the 6 bytes of a block's header. The key
  // starts at byte 6.
  const std::vector<uint8_t> cut(wrong_key.begin(), wrong_key.begin() + 4);
  wrong_key[6] = 'X';
  struct Case {
    const char* what;
    std::vector<uint8_t> version;
    std::string problem;
    size_t strings;
  };
  // The Russian table adds two strings to each count that is not 0. Length 0 costs the whole
  // English table, the overlong and the odd block are still read, and a bad signature loses no
  // strings. A wrong root key or a cut header leaves none.
  const Case cases[] = {
      {"wLength 0", VersionResource({zero, StringBlock("A", "b")}), "String по ", 2},
      {"wLength past the table", VersionResource({longer}), "String по ", 3},
      {"odd wLength", VersionResource({odd, StringBlock("A", "b")}), "String по ", 4},
      {"no signature", no_signature, "Сигнатура VS_FIXEDFILEINFO не FEEF04BD", 5},
      {"not VS_VERSION_INFO", wrong_key, "Ключ корневого блока «XS_VERSION_INFO»", 0},
      {"cut short", cut, "VS_VERSIONINFO по ", 0},
  };
  // Matched to the cases by index, so the two lists have to change together. The message has the
  // block's address between its beginning and this part, which is why the two are checked
  // separately.
  const char* says[] = {": wLength = 0",
                        ": wLength = 1024 выходит за конец родителя",
                        ": нечётная wLength = 45",
                        "",
                        "",
                        ": заголовок блока обрезан"};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    ReadImage r(BuildImage(WithResources(FixtureResources(c.version))));
    const json j = r.Json();
    EXPECT_EQ(j["resources"].size(), 7u);
    if (c.strings > 0) {
      EXPECT_EQ(j["version"]["strings"].size(), c.strings) << j["version"].dump();
      // The last string of the second table shows that the walk went on past the damaged one.
      EXPECT_EQ(j["version"]["strings"].back()["key"], "Comments");
      // Index 1 is the overlong block. Its value has no NUL, so the exact text proves that reading
      // stopped at the table's end.
      if (i == 1) {
        EXPECT_EQ(j["version"]["strings"][0]["value"], "Tarvil");
      }
    }
    bool found = false;
    for (const auto& row : r.Rows({"Ресурсы", "Версия"})) {
      if (row[2] == pe::kProblemName && row[3].rfind(c.problem, 0) == 0 &&
          row[3].find(says[i]) != std::string::npos) {
        found = true;
      }
    }
    EXPECT_TRUE(found) << c.problem << "…" << says[i];
  }
}

// The built fixture as pefile reads it: the leaves, the version's string
// tables and the fixed information's versions.
TEST(StructureResources, FixtureAgreesWithPefile) {
  const std::string python = TARVIL_PYTHON3;
  if (python.empty() || access(python.c_str(), X_OK) != 0 ||
      std::system(("'" + python + "' -c 'import pefile' 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "pefile (Debian package python3-pefile) is not available";
  }
  TempDir dir;
  const std::string exe = dir.File("resources.exe");
  const std::string script = dir.File("resources.py");
  const std::string out = dir.File("pefile.json");
  const std::vector<uint8_t> bytes = BuildImage(WithResources(FixtureResources(), true));
  WriteFile(exe, bytes);
  const std::string code = R"(import json, sys, pefile
pe = pefile.PE(sys.argv[1])
def key(e):
    return str(e.name) if e.name is not None else e.id
leaves = []
for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
    for n in t.directory.entries:
        for l in n.directory.entries:
            d = l.data.struct
            leaves.append({"type": key(t), "name": key(n), "lang": key(l),
                           "rva": d.OffsetToData, "size": d.Size, "codepage": d.CodePage})
strings = []
for info in pe.FileInfo[0]:
    for table in getattr(info, "StringTable", []):
        for k, v in table.entries.items():
            strings.append({"table": table.LangID.decode(), "key": k.decode(), "value": v.decode()})
f = pe.VS_FIXEDFILEINFO[0]
def ver(ms, ls):
    return "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
json.dump({"resources": leaves, "version": {
    "file_version": ver(f.FileVersionMS, f.FileVersionLS),
    "product_version": ver(f.ProductVersionMS, f.ProductVersionLS),
    "strings": strings}}, open(sys.argv[2], "w"))
)";
  WriteFile(script, std::vector<uint8_t>(code.begin(), code.end()));
  ASSERT_EQ(std::system(("'" + python + "' '" + script + "' '" + exe + "' '" + out + "'").c_str()),
            0);
  const json expected = json::parse(Slurp(out));
  ReadImage r(bytes);
  const json j = r.Json();
  // pefile names no languages and decodes no contents: those keys are ours.
  json ours = j["resources"];
  for (json& leaf : ours) {
    leaf.erase("lang_name");
    leaf.erase("content");
  }
  EXPECT_EQ(ours, expected["resources"]);
  EXPECT_EQ(j["version"], expected["version"]);
}

}  // namespace
}  // namespace tarvil::testing
