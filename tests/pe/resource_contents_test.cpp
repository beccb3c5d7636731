// What the resources of the decoded types hold: string tables, texts, dialogs
// (DLGTEMPLATE and DLGTEMPLATEEX), menus (MENU and MENUEX), accelerators and
// icon groups on built trees; language ids named; and hostile contents, each
// a problem with its warning and never a read past the resource.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "image_builder.h"
#include "resource_builder.h"
#include "structure_support.h"
#include "text/lcid_names.h"

namespace tarvil::testing {
namespace {

using nlohmann::json;

// Appends little-endian values and NUL-terminated UTF-16 text.
struct Bytes {
  std::vector<uint8_t> v;
  Bytes& W(uint32_t x) {
    Put(v, v.size(), x, 2);
    return *this;
  }
  Bytes& D(uint32_t x) {
    Put(v, v.size(), x, 4);
    return *this;
  }
  Bytes& B(uint32_t x) {
    v.push_back(static_cast<uint8_t>(x));
    return *this;
  }
  Bytes& Sz(std::string_view utf8) {
    const std::vector<uint8_t> u = U16(utf8);
    v.insert(v.end(), u.begin(), u.end());
    return W(0);
  }
  Bytes& Align() {
    Pad4(v);
    return *this;
  }
};

// A string table block: its sixteen strings, empty where not given.
std::vector<uint8_t> StringBlock(const std::vector<std::pair<int, std::string>>& strings) {
  Bytes b;
  for (int i = 0; i < 16; ++i) {
    std::string text;
    for (const auto& [at, s] : strings) {
      if (at == i) text = s;
    }
    const std::vector<uint8_t> u = U16(text);
    b.W(static_cast<uint32_t>(u.size() / 2));
    b.v.insert(b.v.end(), u.begin(), u.end());
  }
  return b.v;
}

std::vector<uint8_t> AboutDialog() {
  Bytes b;
  b.D(0x80C800C0 | 0x40).D(0).W(2).W(10).W(20).W(200).W(100);  // DS_SETFONT
  b.W(0).W(0).Sz("About Tarvil").W(8).Sz("MS Shell Dlg");
  b.Align().D(0x50010001).D(0).W(140).W(80).W(50).W(14).W(1).W(0xFFFF).W(0x80).Sz("OK").W(0);
  b.Align()
      .D(0x50000000)
      .D(0)
      .W(7)
      .W(7)
      .W(120)
      .W(8)
      .W(0xFFFF)
      .W(0xFFFF)
      .W(0x82)
      .Sz("Версия 1")
      .W(0);
  return b.v;
}

std::vector<uint8_t> ExtendedDialog() {
  Bytes b;
  b.W(1).W(0xFFFF).D(0).D(0).D(0x48).W(1).W(0).W(0).W(100).W(50);  // DS_SHELLFONT
  b.W(0).Sz("MyClass").Sz("Find").W(9).W(400).B(0).B(1).Sz("Segoe UI");
  b.Align().D(0).D(0).D(0x50010000).W(5).W(5).W(60).W(12).D(1001).Sz("SysListView32").Sz("").W(0);
  return b.v;
}

std::vector<uint8_t> FileMenu() {
  Bytes b;
  b.W(0).W(0);
  b.W(0x10).Sz("&File");
  b.W(0).W(100).Sz("&Open");
  b.W(0).W(0).Sz("");
  b.W(0x80 | 0x01).W(101).Sz("E&xit");
  b.W(0x10 | 0x80).Sz("&Help");
  b.W(0x80).W(200).Sz("&About");
  return b.v;
}

std::vector<uint8_t> ExtendedMenu() {
  Bytes b;
  b.W(1).W(4).D(0);
  b.D(0).D(0).D(0).W(0x01 | 0x80).Sz("&View").Align().D(0);
  b.D(0x200).D(0x08).D(300).W(0).Sz("&Large").Align();
  b.D(0x800).D(0).D(0).W(0).Sz("").Align();
  b.D(0).D(0x03).D(301).W(0x80).Sz("&Small").Align();
  return b.v;
}

std::vector<uint8_t> Accelerators() {
  Bytes b;
  b.W(0x01 | 0x08).W('O').W(100).W(0);   // FVIRTKEY | FCONTROL
  b.W(0x01 | 0x04).W(0x74).W(102).W(0);  // Shift+F5
  b.W(0x80).W('a').W(101).W(0);          // the last entry
  return b.v;
}

// A group of icons: each (width, bits, id); a width of 256 is written as 0.
std::vector<uint8_t> IconGroup(const std::vector<std::array<uint32_t, 3>>& entries,
                               uint32_t type = 1) {
  Bytes b;
  b.W(0).W(type).W(static_cast<uint32_t>(entries.size()));
  for (const auto& [width, bits, id] : entries) {
    const uint32_t colors = bits < 8 ? 1u << bits : 0;  // 256 colours are written as 0
    b.B(width & 0xFF)
        .B(width & 0xFF)
        .B(colors)
        .B(0)
        .W(1)
        .W(bits)
        .D(40 + width * width * bits / 8)
        .W(id);
  }
  return b.v;
}

// UTF-16LE text with its byte order mark.
std::vector<uint8_t> Xml16(std::string_view utf8) {
  std::vector<uint8_t> out{0xFF, 0xFE};
  const std::vector<uint8_t> u = U16(utf8);
  out.insert(out.end(), u.begin(), u.end());
  return out;
}

const std::string kHtml = "<html>\r\n<body>Tarvil</body>\n</html>";

std::vector<Resource> Kinds() {
  return {
      {6u, 1u, 0x409, StringBlock({{1, "Hello"}, {5, "Привет"}})},
      {6u, 3u, 0x419, StringBlock({{0, "Third block"}})},
      {5u, 100u, 0x409, AboutDialog()},
      {5u, 101u, 0x409, ExtendedDialog()},
      {4u, 1u, 0x409, FileMenu()},
      {4u, 2u, 0x409, ExtendedMenu()},
      {9u, 1u, 0x409, Accelerators()},
      {3u, 1u, 0x409, std::vector<uint8_t>(40 + 16 * 16 * 4, 0)},
      {3u, 2u, 0x409, std::vector<uint8_t>(40 + 32 * 32 * 4, 0)},
      {3u, 3u, 0x409, std::vector<uint8_t>(40 + 16 * 16 / 2 + 64, 0)},
      {14u, 1u, 0x409, IconGroup({{16, 32, 1}, {32, 32, 2}, {16, 4, 3}})},
      {23u, 1u, 0x409, Text(kHtml)},
      {std::string("XMLDATA"), 7u, 0, Xml16("<?xml version=\"1.0\"?><config/>")},
      {10u, 8u, 0, Text("<?xml version=\"1.0\"?>\n<a/>")},
      {10u, 9u, 0, Text("not xml")},
  };
}

using Row = std::array<std::string, 4>;

std::vector<std::pair<std::string, std::string>> NamesAndValues(const std::vector<Row>& rows) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const Row& r : rows) out.emplace_back(r[2], r[3]);
  return out;
}

TEST(ResourceContents, EachKindAsItsRows) {
  for (bool plus : {false, true}) {
    SCOPED_TRACE(plus ? "PE32+" : "PE32");
    ReadImage r(BuildImage(WithResources(Kinds(), plus)));
    using NV = std::vector<std::pair<std::string, std::string>>;
    struct Case {
      std::vector<std::string> path;
      NV rows;
    };
    const Case cases[] = {
        {{"Ресурсы", "RT_STRING (6)", "1", "1033 (0409h, en-US)", "Строки"},
         {{"1", "Hello"}, {"5", "Привет"}}},
        {{"Ресурсы", "RT_STRING (6)", "3", "1049 (0419h, ru-RU)", "Строки"},
         {{"32", "Third block"}}},
        {{"Ресурсы", "RT_DIALOG (5)", "100", "1033", "Диалог"},
         {{"Шаблон", "DLGTEMPLATE"},
          {"style", "80C800C0"},
          {"Заголовок", "About Tarvil"},
          {"Шрифт", "MS Shell Dlg, 8"},
          {"Прямоугольник", "10, 20, 200, 100"},
          {"1", "Button \"OK\" 140, 80, 50, 14"},
          {"65535", "Static \"Версия 1\" 7, 7, 120, 8"}}},
        {{"Ресурсы", "RT_DIALOG (5)", "101", "1033", "Диалог"},
         {{"Шаблон", "DLGTEMPLATEEX"},
          {"style", "00000048"},
          {"Заголовок", "Find"},
          {"Шрифт", "Segoe UI, 9"},
          {"Класс", "MyClass"},
          {"Прямоугольник", "0, 0, 100, 50"},
          {"1001", "SysListView32 5, 5, 60, 12"}}},
        {{"Ресурсы", "RT_MENU (4)", "1", "1033", "Меню"},
         {{"", "&File (MF_POPUP)"},
          {"100", "    &Open"},
          {"0", "    (MF_SEPARATOR)"},
          {"101", "    E&xit (MF_GRAYED)"},
          {"", "&Help (MF_POPUP)"},
          {"200", "    &About"}}},
        {{"Ресурсы", "RT_MENU (4)", "2", "1033", "Меню"},
         {{"0", "&View (MF_POPUP)"},
          {"300", "    &Large (MFT_RADIOCHECK, MFS_CHECKED)"},
          {"0", "    (MFT_SEPARATOR)"},
          {"301", "    &Small (MFS_GRAYED)"}}},
        {{"Ресурсы", "RT_ACCELERATOR (9)", "1", "1033", "Ускорители"},
         {{"100", "Ctrl+VK_O"}, {"102", "Shift+VK_F5"}, {"101", "\"a\""}}},
        {{"Ресурсы", "RT_GROUP_ICON (14)", "1", "1033", "Значки"},
         {{"1", "16 × 16, 32 бит, 1064 байт"},
          {"2", "32 × 32, 32 бит, 4136 байт"},
          {"3", "16 × 16, 4 бит, цветов 16, 168 байт"}}},
        {{"Ресурсы", "RT_HTML (23)", "1", "1033", "Текст"},
         {{"1", "<html>"}, {"2", "<body>Tarvil</body>"}, {"3", "</html>"}}},
        {{"Ресурсы", "\"XMLDATA\"", "7", "0 (0000h)", "Текст"},
         {{"1", "<?xml version=\"1.0\"?><config/>"}}},
        {{"Ресурсы", "RT_RCDATA (10)", "8", "0 (0000h)", "Текст"},
         {{"1", "<?xml version=\"1.0\"?>"}, {"2", "<a/>"}}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.path[1] + " " + c.path[2]);
      EXPECT_EQ(NamesAndValues(r.Rows(c.path)), c.rows);
      const pe::Node* node = r.Find(c.path);
      ASSERT_NE(node, nullptr);
      EXPECT_TRUE(node->problems.empty());
      EXPECT_GE(node->item, 0);
    }
    // The first row of a string table lies where its string's count does.
    const auto strings = r.Rows({"Ресурсы", "RT_STRING (6)", "1", "1033", "Строки"});
    ASSERT_FALSE(strings.empty());
    EXPECT_FALSE(strings[0][0].empty());
    // Data that does not open as XML has no content node.
    ASSERT_NE(r.Find({"Ресурсы", "RT_RCDATA (10)", "9", "0 (0000h)"}), nullptr);
    EXPECT_TRUE(r.Find({"Ресурсы", "RT_RCDATA (10)", "9", "0 (0000h)"})->children.empty());
    // An RT_ICON is shown as a picture by a face: its node is marked.
    ASSERT_NE(r.Find({"Ресурсы", "RT_ICON (3)", "2", "1033"}), nullptr);
    EXPECT_GE(r.Find({"Ресурсы", "RT_ICON (3)", "2", "1033"})->item, 0);
  }
}

TEST(ResourceContents, JsonContentAndLanguageNames) {
  ReadImage r(BuildImage(WithResources(Kinds())));
  const json j = r.Json();
  std::map<std::string, json> by_kind;
  for (const json& leaf : j["resources"]) {
    if (leaf["content"].is_null()) continue;
    const std::string key =
        leaf["content"]["kind"].get<std::string>() + " " + std::to_string(leaf["name"].get<int>());
    by_kind[key] = leaf;
  }
  EXPECT_EQ(by_kind["strings 3"]["lang_name"], "ru-RU");
  EXPECT_EQ(by_kind["strings 1"]["lang_name"], "en-US");
  EXPECT_EQ(by_kind["strings 1"]["content"]["strings"],
            json::parse(R"([{"id":1,"text":"Hello"},{"id":5,"text":"Привет"}])"));
  const json& dialog = by_kind["dialog 100"]["content"];
  EXPECT_EQ(dialog["title"], "About Tarvil");
  EXPECT_EQ(dialog["font"], "MS Shell Dlg");
  EXPECT_EQ(dialog["point_size"], 8);
  ASSERT_EQ(dialog["items"].size(), 2u);
  EXPECT_EQ(dialog["items"][0]["class"], "Button");
  EXPECT_EQ(dialog["items"][1]["id"], 65535);
  EXPECT_EQ(dialog["items"][1]["cx"], 120);
  EXPECT_EQ(by_kind["dialog 101"]["content"]["template"], "DLGTEMPLATEEX");
  const json& menu = by_kind["menu 1"]["content"]["items"];
  ASSERT_EQ(menu.size(), 6u);
  EXPECT_EQ(menu[0]["id"], nullptr);
  EXPECT_EQ(menu[0]["popup"], true);
  EXPECT_EQ(menu[5]["level"], 1);
  EXPECT_EQ(menu[5]["text"], "&About");
  EXPECT_EQ(by_kind["menu 2"]["content"]["items"][3]["state"], 3);
  EXPECT_EQ(by_kind["accelerators 1"]["content"]["entries"][0],
            json::parse(R"({"id":100,"key":79,"flags":9,"text":"Ctrl+VK_O"})"));
  EXPECT_EQ(by_kind["icon_group 1"]["content"]["entries"],
            json::parse(R"([{"id":1,"width":16,"height":16,"colors":0,"bits":32,"size":1064,
                             "present":true},
                            {"id":2,"width":32,"height":32,"colors":0,"bits":32,"size":4136,
                             "present":true},
                            {"id":3,"width":16,"height":16,"colors":16,"bits":4,"size":168,
                             "present":true}])"));
  EXPECT_EQ(by_kind["text 1"]["content"]["text"], kHtml);
  // The version's translation row names its language.
  EXPECT_EQ(LcidName(0x409), "en-US");
  EXPECT_EQ(LcidName(0x419), "ru-RU");
  EXPECT_EQ(LcidName(0x407), "de-DE");
  EXPECT_EQ(LcidName(0x0007), "de");  // German without a sublanguage
  EXPECT_EQ(LcidName(0x0001), "ar");
  EXPECT_EQ(LcidName(0), "");
  EXPECT_EQ(LcidName(0x10409), "");
}

TEST(ResourceContents, HostileContentsAreProblemsWithWarnings) {
  std::vector<uint8_t> long_string = StringBlock({{0, "ok"}});
  Put(long_string, 2 + 4, 0x7FFF, 2);  // the second string says 32767 units
  std::vector<uint8_t> open_title = AboutDialog();
  open_title.resize(18 + 4 + 2 * 5);  // the title cut before its NUL
  std::vector<uint8_t> many_items = AboutDialog();
  Put(many_items, 8, 0xFFFF, 2);  // cdit 65535 for the two items there are
  Bytes accelerators;
  for (int i = 0; i < 5000; ++i) accelerators.W(0).W('a').W(static_cast<uint32_t>(i)).W(0);
  std::vector<uint8_t> open_menu = FileMenu();
  open_menu.resize(open_menu.size() - 4);  // the last item's text has no NUL
  std::vector<uint8_t> long_group = IconGroup({{16, 32, 9}});
  Put(long_group, 4, 3, 2);  // three entries said, one there
  std::vector<uint8_t> dialog_v2 = ExtendedDialog();
  Put(dialog_v2, 0, 2, 2);
  Bytes old_menu;
  old_menu.W(7).W(0);
  struct Case {
    const char* what;
    Resource resource;
    std::vector<std::string> path;
    std::string problem_id;
  };
  const Case cases[] = {
      {"string past the resource",
       {6u, 1u, 0x409, long_string},
       {"RT_STRING (6)"},
       "resources-content-cut"},
      {"dialog title without NUL",
       {5u, 1u, 0x409, open_title},
       {"RT_DIALOG (5)"},
       "resources-content-open"},
      {"dialog item count that lies",
       {5u, 1u, 0x409, many_items},
       {"RT_DIALOG (5)"},
       "resources-content-cut"},
      {"accelerators without a last entry",
       {9u, 1u, 0x409, accelerators.v},
       {"RT_ACCELERATOR (9)"},
       "resources-content-capped"},
      {"menu text without NUL",
       {4u, 1u, 0x409, open_menu},
       {"RT_MENU (4)"},
       "resources-content-open"},
      {"menu of an unknown version",
       {4u, 1u, 0x409, old_menu.v},
       {"RT_MENU (4)"},
       "resources-content-header"},
      {"icon group of a wrong type",
       {14u, 1u, 0x409, IconGroup({{16, 32, 1}}, 7)},
       {"RT_GROUP_ICON (14)"},
       "resources-content-header"},
      {"icon group entry without its icon",
       {14u, 1u, 0x409, IconGroup({{16, 32, 9}})},
       {"RT_GROUP_ICON (14)"},
       "resources-icon-missing"},
      {"group whose count runs past it",
       {14u, 1u, 0x409, long_group},
       {"RT_GROUP_ICON (14)"},
       "resources-content-cut"},
      {"empty dialog", {5u, 1u, 0x409, {}}, {"RT_DIALOG (5)"}, "resources-content-cut"},
      {"extended dialog of version 2",
       {5u, 1u, 0x409, dialog_v2},
       {"RT_DIALOG (5)"},
       "resources-content-header"},
      {"text past its cap",
       {23u, 1u, 0x409, std::vector<uint8_t>(70000, 'a')},
       {"RT_HTML (23)"},
       "resources-text-capped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReadImage r(BuildImage(WithResources({c.resource})));
    std::vector<std::string> path = {"Ресурсы", c.path[0], "1", "1033 (0409h, en-US)"};
    const pe::Node* leaf = r.Find(path);
    ASSERT_NE(leaf, nullptr);
    ASSERT_EQ(leaf->children.size(), 1u);
    path.push_back(leaf->children[0].title);
    const pe::Node* node = r.Find(path);
    ASSERT_NE(node, nullptr);
    ASSERT_FALSE(node->problems.empty());
    bool found = false;
    for (const pe::Problem* p : node->problems) found |= pe::ProblemId(p->code) == c.problem_id;
    EXPECT_TRUE(found) << c.problem_id;
    EXPECT_TRUE(ExpectProblemsWarn(r, path).empty());
  }
}

// The lists' caps hold whatever the counts say, and what was read before a
// fault is kept.
TEST(ResourceContents, CapsAndWhatWasReadBeforeAFault) {
  Bytes accelerators;
  for (int i = 0; i < 5000; ++i) accelerators.W(0).W('a').W(static_cast<uint32_t>(i)).W(0);
  std::vector<uint8_t> many_items = AboutDialog();
  Put(many_items, 8, 0xFFFF, 2);
  ReadImage r(
      BuildImage(WithResources({{9u, 1u, 0x409, accelerators.v}, {5u, 1u, 0x409, many_items}})));
  const json j = r.Json();
  ASSERT_EQ(j["resources"].size(), 2u);
  for (const json& leaf : j["resources"]) {
    const json& c = leaf["content"];
    if (c["kind"] == "accelerators") {
      EXPECT_EQ(c["entries"].size(), pe::Limits{}.resource_items);
    } else {
      EXPECT_EQ(c["items"].size(), 2u);
      EXPECT_EQ(c["title"], "About Tarvil");
    }
  }
}

}  // namespace
}  // namespace tarvil::testing
