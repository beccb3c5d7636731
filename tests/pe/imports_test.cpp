// The imports, delay-load imports and bound imports of the reader of the whole file.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "image_builder.h"
#include "import_tables.h"
#include "structure_support.h"

namespace tarvil::testing {
namespace {

using Rows = std::vector<std::array<std::string, 4>>;

// The first row of rows named name whose value holds text, or null.
const std::array<std::string, 4>* RowWith(const Rows& rows, const std::string& name,
                                          const std::string& text) {
  // The name must match the whole of row[2], while text may lie anywhere in row[3]. An empty text
  // is found at position 0 of every string, so RowWith(rows, "Ошибка", "") asks for a problem row
  // with whatever value. The result points into rows and lives no longer than it does; calls that
  // pass a temporary only compare the result with null.
  for (const auto& row : rows) {
    if (row[2] == name && row[3].find(text) != std::string::npos) return &row;
  }
  return nullptr;
}

// Upper-case digits without leading zeros and an h, so 0x1000 gives 1000h and 0 gives 0h. The
// longest result, 16 digits with the h and the NUL, takes 18 of the 20 bytes. Expected cells are
// compared as text, so this form has to stay the same as the one the reader's rows use.
std::string Hex(uint64_t v) {
  char text[20];
  std::snprintf(text, sizeof text, "%llXh", static_cast<unsigned long long>(v));
  return text;
}

// The three DLLs differ in what their thunks need: names mixed with an ordinal, ordinals alone,
// and no lookup table, so that the names stand in the IAT only. An entry such as {"", 17} is an
// import by ordinal 17; a name with ordinal -1 is an import by name with the hint after it.
const std::vector<ImportedDll> kDlls = {
    {"KERNEL32.dll", {{"ExitProcess", -1, 0x120}, {"", 17}, {"GetLastError", -1, 0x1F0}}},
    {"WS2_32.dll", {{"", 115}, {"", 3}}},
    {"USER32.dll", {{"MessageBoxA", -1, 7}}, false},
};

// Each function by name (hint and name) or by ordinal from 32- or 64-bit
// thunks, its thunk's place in the rows, its IAT slot, and the lookup table
// taken from FirstThunk where OriginalFirstThunk is 0.
TEST(StructureImports, FunctionsByNameAndOrdinalWithTheirIatSlots) {
  for (bool plus : {false, true}) {
    SCOPED_TRACE(plus ? "PE32+" : "PE32");
    const uint32_t width = plus ? 8 : 4;
    SectionBytes s(0x1000);
    // Moves the table off the section's first byte, so that the directory's RVA is not the
    // section's own and a reader that mixed the two up would fail here.
    s.Zeros(0x10);
    const BuiltTable t = AddImports(s, kDlls, plus);
    ReadImage r(BuildImage(OneSection(plus, s, {{1, {t.rva, t.size}}})));
    const nlohmann::json j = r.Json();
    // The section starts at RVA 1000h, so the file offset of a byte in it is its RVA less 1000h
    // plus this pointer. With a raw pointer of 400h, a thunk at RVA 1050h would lie at file offset
    // 450h.
    const uint32_t raw = r.structure->image().sections()[0].raw_pointer;
    ASSERT_EQ(j["imports"].size(), kDlls.size());
    for (size_t d = 0; d < kDlls.size(); ++d) {
      SCOPED_TRACE(kDlls[d].name);
      const nlohmann::json& dll = j["imports"][d];
      EXPECT_EQ(dll["dll"], kDlls[d].name);
      ASSERT_EQ(dll["functions"].size(), kDlls[d].functions.size());
      const Rows rows = r.Rows({"Импорт", kDlls[d].name});
      for (size_t k = 0; k < kDlls[d].functions.size(); ++k) {
        const ImportedFunction& f = kDlls[d].functions[k];
        const nlohmann::json& fn = dll["functions"][k];
        // The slot is counted from the IAT and the thunk from the table the names are read from,
        // in steps of one thunk. For GetLastError, k = 2, the step is 8 bytes in PE32 and 16 in
        // PE32+. For USER32.dll, built without a lookup table, AddImports puts the IAT into
        // lookups too, so slot and thunk are one RVA.
        const uint32_t slot = t.iats[d] + static_cast<uint32_t>(k) * width;
        const uint32_t thunk = t.lookups[d] + static_cast<uint32_t>(k) * width;
        EXPECT_EQ(fn["iat_rva"], slot);
        // The rows show an ordinal import as its number after a #, so ordinal 17 is looked for as
        // #17.
        const std::string shown = f.ordinal >= 0 ? "#" + std::to_string(f.ordinal) : f.name;
        if (f.ordinal >= 0) {
          // An import by ordinal has neither name nor hint, and the JSON must say so with null,
          // not with an empty string or a 0 that could be taken for a real hint. The branch below
          // holds the same for the ordinal of a named import.
          EXPECT_TRUE(fn["name"].is_null());
          EXPECT_TRUE(fn["hint"].is_null());
          EXPECT_EQ(fn["ordinal"], f.ordinal);
        } else {
          EXPECT_EQ(fn["name"], f.name);
          EXPECT_EQ(fn["hint"], f.hint);
          EXPECT_TRUE(fn["ordinal"].is_null());
        }
        // The row of the thunk: its file offset and RVA.
        const auto* row = RowWith(rows, shown, "IAT " + Hex(slot));
        // An assertion, not an expectation, because the next lines read through the pointer.
        ASSERT_NE(row, nullptr) << shown;
        EXPECT_EQ((*row)[0], Hex(thunk - 0x1000 + raw));
        EXPECT_EQ((*row)[1], Hex(thunk));
      }
    }
    const pe::Node* top = r.Find({"Импорт"});
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->entries, kDlls.size());
    EXPECT_EQ(r.Find({"Импорт", "KERNEL32.dll"})->entries, 3u);
    // The node has to tell the user that its names come from the other table, since in a DLL like
    // this one they are gone once a loader fills the IAT.
    EXPECT_NE(RowWith(r.Rows({"Импорт", "USER32.dll"}), "Функции из", "OriginalFirstThunk = 0"),
              nullptr);
  }
}

// The functions' names in the JSON as the DLL's name is written: Windows-1251
// bytes as their letters in UTF-8, quotes, backslashes and control bytes
// escaped, whatever their place in the name; plain names as they are.
TEST(StructureImports, FunctionNamesInJsonAsText) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const std::string long_name(300, 'N');
  // The second string is what the JSON value must be once parsed, so escapes are undone in it. The
  // bytes that need escaping or converting stand at the start, in the middle and at the end, in
  // names from 1 to 300 bytes long. C4h E0h in Windows-1251 are the letters Да, and the last case
  // joins such letters with plain ones and a quote.
  const Case cases[] = {
      {"GetLastError", "GetLastError"},
      {"A", "A"},
      {long_name, long_name},
      {"Say\"Hi\"", "Say\"Hi\""},
      {"back\\slash", "back\\slash"},
      {"\tTab", "\tTab"},
      {"LongEnoughToFillAWord\x01", "LongEnoughToFillAWord\x01"},
      {"\xC4\xE0", "Да"},
      {"Func\xC4\xE0\"", "FuncДа\""},
  };
  std::vector<ImportedFunction> functions;
  for (const Case& c : cases) functions.push_back({c.bytes, -1, 3});
  // One import by ordinal after the named ones, so that a null name is also written correctly when
  // it follows names that were escaped.
  functions.push_back({"", 9});
  for (bool plus : {false, true}) {
    SCOPED_TRACE(plus ? "PE32+" : "PE32");
    SectionBytes s(0x1000);
    const BuiltTable t = AddImports(s, {{"\xC4\xE0.dll", functions}}, plus);
    ReadImage r(BuildImage(OneSection(plus, s, {{1, {t.rva, t.size}}})));
    const nlohmann::json j = r.Json();
    ASSERT_EQ(j["imports"].size(), 1u);
    EXPECT_EQ(j["imports"][0]["dll"], "Да.dll");
    const nlohmann::json& fns = j["imports"][0]["functions"];
    // Nine names and the ordinal after them make ten. The assertion keeps the indexing below
    // inside the array.
    ASSERT_EQ(fns.size(), std::size(cases) + 1);
    for (size_t k = 0; k < std::size(cases); ++k) {
      EXPECT_EQ(fns[k]["name"], cases[k].text) << k;
      EXPECT_EQ(fns[k]["hint"], 3) << k;
      EXPECT_TRUE(fns[k]["ordinal"].is_null()) << k;
    }
    EXPECT_TRUE(fns.back()["name"].is_null());
    EXPECT_EQ(fns.back()["ordinal"], 9);
  }
}

// A PE32+ thunk's ordinal flag is bit 63: 80000000h is no ordinal there but a
// name's RVA beyond 31 bits, while in PE32 it is ordinal 0.
TEST(StructureImports, OrdinalFlagFollowsTheThunkWidth) {
  for (bool plus : {false, true}) {
    SCOPED_TRACE(plus ? "PE32+" : "PE32");
    SectionBytes s(0x1000);
    const uint32_t name = s.String("X.dll");
    s.Align(8);
    const uint32_t lookup = s.Here();
    // The same number goes into 4 or 8 bytes. In PE32 it is the flag in bit 31 with ordinal 0; in
    // PE32+ the upper half is 0, bit 63 is clear, and the value is read as an RVA of 80000000h,
    // which lies outside this small image. Thunk() would set bit 63 for an ordinal in PE32+, so
    // the table is laid by hand.
    PutThunk(s, 0x80000000u, plus);
    PutThunk(s, 0, plus);
    // Room for two descriptors of 20 bytes: the one filled in below and the one of zeros that ends
    // the table.
    const uint32_t desc = s.Zeros(40);
    s.Set32(desc + 0, lookup);
    s.Set32(desc + 12, name);
    s.Set32(desc + 16, lookup);
    ReadImage r(BuildImage(OneSection(plus, s, {{1, {desc, 40}}})));
    const nlohmann::json fn = r.Json()["imports"][0]["functions"][0];
    if (plus) {
      EXPECT_TRUE(fn["ordinal"].is_null());
      EXPECT_TRUE(fn["name"].is_null());
      // The value counts the functions whose names could not be reached, and there is one here.
      EXPECT_NE(RowWith(r.Rows({"Импорт", "X.dll"}), "Ошибка", "вне образа: 1"), nullptr);
    } else {
      EXPECT_EQ(fn["ordinal"], 0);
    }
  }
}

// The descriptor's rows and what its time stamp and forwarder chain mean.
TEST(StructureImports, DescriptorRowsSayHowTheDllIsBound) {
  struct Case {
    uint32_t stamp;
    uint32_t chain;
    const char* binding;
    const char* chain_meaning;
  };
  // A stamp of 0 means not bound, FFFFFFFFh means bound through the bound import directory, and
  // another value is the date of the DLL it was bound to. 5F000000h is 1593835520 seconds from
  // 1970, which falls on 2020-07-04. The strings are only the beginnings of the meanings, so the
  // time that follows the date is not checked.
  for (const Case& c : {Case{0, 0, "Не связан", "Переадресаций нет"},
                        Case{0xFFFFFFFF, 0xFFFFFFFF, "Связан по-новому", "Нет переадресаций"},
                        Case{0x5F000000, 2, "Связан по-старому, дата DLL 2020-07-04 ",
                             "Индекс первой переадресуемой"}}) {
    SCOPED_TRACE(c.binding);
    SectionBytes s(0x1000);
    const BuiltTable t = AddImports(s, {{"A.dll", {{"F", -1, 1}}, true, c.stamp, c.chain}}, false);
    ReadImage r(BuildImage(OneSection(false, s, {{1, {t.rva, t.size}}})));
    const pe::Node* node = r.Find({"Импорт", "A.dll"});
    ASSERT_NE(node, nullptr);
    const pe::NodeRows rows = node->Rows();
    ASSERT_GE(rows.rows.size(), 5u);
    const char* names[] = {"OriginalFirstThunk", "TimeDateStamp", "ForwarderChain", "Name",
                           "FirstThunk"};
    // The first five rows are the descriptor's fields in their order in the file, 4 bytes each, so
    // row i lies at the descriptor's RVA plus 4 * i: FirstThunk, i = 4, at plus 16.
    for (size_t i = 0; i < 5; ++i) {
      EXPECT_EQ(rows.rows.Cell(i, 2), names[i]);
      EXPECT_EQ(rows.rows.Cell(i, 1), Hex(t.descriptors[0] + 4 * i));
    }
    // Meanings are found by row number. Row 1 is TimeDateStamp and row 2 ForwarderChain, as in the
    // list of names above, so a change in the order of the rows has to be followed here.
    const Meaning* stamp = rows.meanings.Find(1);
    ASSERT_NE(stamp, nullptr);
    EXPECT_EQ(stamp->text.rfind(c.binding, 0), 0u) << stamp->text;
    const Meaning* chain = rows.meanings.Find(2);
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->text.rfind(c.chain_meaning, 0), 0u) << chain->text;
  }
}

// Delay-load descriptors: RVAs where Attributes has bit 0, else VAs (the old
// form), the name table's entries then VAs too.
TEST(StructureImports, DelayLoadInNewAndOldForm) {
  struct Case {
    bool plus;
    bool old_style;
  };
  const std::vector<ImportedDll> dlls = {
      {"COMCTL32.dll", {{"InitCommonControlsEx", -1, 9}, {"", 345}}},
      {"SHELL32.dll", {{"ShellExecuteW", -1, 0x1A}}},
  };
  // The old form is tried in PE32 alone: the descriptor's address fields are 32 bits wide, and a
  // VA from 140000000h does not fit in them. AddDelayImports would cut 140001000h to 40001000h.
  for (const Case& c : {Case{false, false}, Case{false, true}, Case{true, false}}) {
    SCOPED_TRACE(std::string(c.plus ? "PE32+" : "PE32") + (c.old_style ? " old" : " new"));
    // Must be the image base OneSection gives the image. The old form's addresses are made by
    // adding it, and the reader can turn them back into RVAs only if the header holds the same
    // number.
    const uint64_t base = c.plus ? 0x140000000ull : 0x400000;
    SectionBytes s(0x1000);
    const BuiltTable t = AddDelayImports(s, dlls, c.plus, c.old_style, base);
    ReadImage r(BuildImage(OneSection(c.plus, s, {{13, {t.rva, t.size}}})));
    const nlohmann::json j = r.Json();
    // Delay-loaded DLLs must not turn up among the ordinary imports, which this image has none of.
    EXPECT_EQ(j["imports"].size(), 0u);
    ASSERT_EQ(j["delay_imports"].size(), 2u);
    const uint32_t width = c.plus ? 8 : 4;
    for (size_t d = 0; d < dlls.size(); ++d) {
      const nlohmann::json& dll = j["delay_imports"][d];
      EXPECT_EQ(dll["dll"], dlls[d].name);
      ASSERT_EQ(dll["functions"].size(), dlls[d].functions.size());
      for (size_t k = 0; k < dlls[d].functions.size(); ++k) {
        const ImportedFunction& f = dlls[d].functions[k];
        const nlohmann::json& fn = dll["functions"][k];
        EXPECT_EQ(fn["iat_rva"], t.iats[d] + k * width);
        if (f.ordinal >= 0) {
          EXPECT_EQ(fn["ordinal"], f.ordinal);
        } else {
          EXPECT_EQ(fn["name"], f.name);
          EXPECT_EQ(fn["hint"], f.hint);
        }
      }
    }
    const Rows rows = r.Rows({"Отложенный импорт", "COMCTL32.dll"});
    EXPECT_EQ(rows[0][2], "Attributes");
    EXPECT_EQ(rows[0][3], c.old_style ? "00000000" : "00000001");
    // The eight fields are 4 bytes each and take the first eight rows, so row 7 is the field at
    // offset 1Ch.
    EXPECT_EQ(rows[7][2], "TimeDateStamp");
    const auto* fn = RowWith(rows, "InitCommonControlsEx", "IAT " + Hex(t.iats[0]));
    ASSERT_NE(fn, nullptr);
    // The row shows an RVA in the old form as well, where the descriptor holds the name table's
    // address as a VA.
    EXPECT_EQ((*fn)[1], Hex(t.lookups[0]));
    EXPECT_EQ(RowWith(rows, "Ошибка", ""), nullptr);
  }
}

// Bound imports in the header region: each DLL's time stamp and its forwarder
// references, the names at offsets from the directory's start.
TEST(StructureImports, BoundImportsWithForwarderReferences) {
  // The directory has five 8-byte entries: a descriptor with two references, a descriptor with
  // none, and the one of zeros. The names therefore start at offset 40, with KERNEL32.dll there
  // and NTDLL.DLL at 53, after 12 letters and a NUL.
  const std::vector<BoundDll> bound = {
      {"KERNEL32.dll", 0x4802BDC5, {{"NTDLL.DLL", 0x4802BE4B}, {"API-MS.dll", 7}}},
      {"USER32.dll", 0x4802A11B, {}},
  };
  ImageLayout l;
  SectionBytes s(0x1000);
  const BuiltTable t =
      AddImports(s, {{"USER32.dll", {{"MessageBoxA", -1, 1}}, true, 0xFFFFFFFF}}, false);
  l = OneSection(false, s, {{1, {t.rva, t.size}}});
  // The stub follows the 64-byte DOS header, so the directory lies at 40h, and the two must change
  // together. Name offsets count from the directory's start, not from the start of the file, so
  // the builder needs no address.
  l.stub = BoundDirectory(bound);
  l.directories[11] = {0x40, static_cast<uint32_t>(l.stub.size())};
  ReadImage r(BuildImage(l));
  const nlohmann::json j = r.Json();
  ASSERT_EQ(j["bound_imports"].size(), 2u);
  EXPECT_EQ(j["bound_imports"][0]["dll"], "KERNEL32.dll");
  EXPECT_EQ(j["bound_imports"][0]["timestamp"], 0x4802BDC5);
  EXPECT_EQ(j["bound_imports"][1]["dll"], "USER32.dll");
  EXPECT_EQ(j["bound_imports"][1]["timestamp"], 0x4802A11B);
  // The top node counts the DLLs and not their forwarder references; the references are counted by
  // the node of their own DLL.
  EXPECT_EQ(r.Find({"Связанный импорт"})->entries, 2u);
  EXPECT_EQ(r.Find({"Связанный импорт", "KERNEL32.dll"})->entries, 2u);
  const Rows rows = r.Rows({"Связанный импорт", "KERNEL32.dll"});
  // The header region: RVA and file offset are the same.
  EXPECT_EQ(rows[0][0], "40h");
  EXPECT_EQ(rows[0][1], "40h");
  EXPECT_NE(RowWith(rows, "Переадресация в", "NTDLL.DLL"), nullptr);
  EXPECT_NE(RowWith(rows, "Переадресация в", "API-MS.dll"), nullptr);
  EXPECT_NE(RowWith(rows, "NumberOfModuleForwarderRefs", "0002"), nullptr);
  EXPECT_EQ(RowWith(rows, "Ошибка", ""), nullptr);
}

// Hostile tables: each node ends and says what was wrong.
TEST(StructureImports, HostileTablesEndAndSayWhy) {
  // One input and one row expected from it. The node is a path of titles from the top, and an
  // empty row name accepts a row of whatever name. Several cases may share the same bytes, each
  // checking another row or another limit.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    pe::Limits limits;
    std::vector<std::string> node;
    std::string row;   // the name of the row that says it
    std::string says;  // a part of its value
  };
  std::vector<Case> cases;
  const pe::Limits defaults;
  {
    // A lookup table that fills its section to the end of the image: no zero thunk.
    SectionBytes s(0x1000);
    const uint32_t name = s.String("A.dll");
    const uint32_t hint = s.U16(1);
    s.String("F");
    s.Align(4);
    const uint32_t desc = s.Zeros(40);
    // Both tables start right after the two descriptors, in the bytes the loop below fills with
    // the same hint/name RVA up to 2000h. The earlier alignment makes the 4-byte steps end exactly
    // at 2000h, with 1011 thunks from RVA 1034h and no zero among them.
    s.Set32(desc + 0, s.Here());
    s.Set32(desc + 12, name);
    s.Set32(desc + 16, s.Here());
    while (s.Here() < 0x2000) s.U32(hint);
    cases.push_back({"lookup table never ends",
                     BuildImage(OneSection(false, s, {{1, {desc, 40}}})),
                     defaults,
                     {"Импорт", "A.dll"},
                     "Ошибка",
                     "Таблица функций не кончается нулём: образ кончился на RVA 2000h"});
  }
  {
    // Descriptors up to the end of the image, no descriptor of zeros.
    SectionBytes s(0x1000);
    const uint32_t name = s.String("B.dll");
    s.Align(4);
    // An empty function table that the descriptors share. Their FirstThunk has to be something
    // other than 0, or the first of them would end the table.
    const uint32_t zero = s.U32(0);
    const uint32_t first = s.Here();
    // From RVA 100Ch to 2000h there are 4084 bytes, which hold 204 descriptors of 20 bytes and
    // leave 4. The cap case below relies on this 204.
    while (s.Here() + 20 <= 0x2000) {
      const uint32_t d = s.Zeros(20);
      s.Set32(d + 12, name);
      s.Set32(d + 16, zero);
    }
    // The 4 bytes left are too few for a descriptor of zeros, so the table still has no end inside
    // the image.
    s.Zeros(0x2000 - s.Here());
    pe::Limits limits;
    // Far above 204, so that the end of the image stops the reading and not the cap. The
    // directory's size is 20 in both cases, one descriptor, and does not stop it either.
    limits.import_dlls = 100'000;
    cases.push_back({"descriptor table runs to the end",
                     BuildImage(OneSection(false, s, {{1, {first, 20}}})),
                     limits,
                     {"Импорт"},
                     "Ошибка",
                     "Таблица дескрипторов не кончается нулевым"});
    // The reader lists 10 DLLs and still counts those it leaves out, so the row must say 194.
    pe::Limits few;
    few.import_dlls = 10;
    cases.push_back({"cap on DLLs",
                     BuildImage(OneSection(false, s, {{1, {first, 20}}})),
                     few,
                     {"Импорт"},
                     "…",
                     "Не показано записей: " + std::to_string(204 - 10)});
  }
  {
    // More functions than the cap.
    SectionBytes s(0x1000);
    std::vector<ImportedFunction> many(50, ImportedFunction{"F", -1, 0});
    const BuiltTable t = AddImports(s, {{"C.dll", many}, {"D.dll", many}}, false);
    pe::Limits limits;
    // The cap is for the whole import table, not for one DLL. C.dll takes 50 of the 70, D.dll gets
    // the 20 left, and 30 of its 50 functions are reported as not shown.
    limits.import_functions = 70;
    const auto bytes = BuildImage(OneSection(false, s, {{1, {t.rva, t.size}}}));
    cases.push_back(
        {"cap on functions", bytes, limits, {"Импорт", "D.dll"}, "…", "Не показано записей: 30"});
  }
  {
    // Names outside the image: the DLL's, a function's hint/name entry.
    SectionBytes s(0x1000);
    s.Align(4);
    // Bit 31 is clear, so PE32 reads this as the RVA of a hint/name entry and not as an ordinal,
    // and no section reaches that far. The DLL's name below is outside too, which is why the node
    // carries the placeholder title.
    const uint32_t lookup = s.U32(0x7FFF0000);
    s.U32(0);
    const uint32_t desc = s.Zeros(40);
    s.Set32(desc + 0, lookup);
    s.Set32(desc + 12, 0x00900000);
    s.Set32(desc + 16, lookup);
    const auto bytes = BuildImage(OneSection(false, s, {{1, {desc, 40}}}));
    cases.push_back({"DLL name outside",
                     bytes,
                     defaults,
                     {"Импорт", "(имя не прочитано)"},
                     "Ошибка",
                     "Имя DLL: RVA 900000h вне образа"});
    cases.push_back({"hint/name outside",
                     bytes,
                     defaults,
                     {"Импорт", "(имя не прочитано)"},
                     "Ошибка",
                     "запись подсказки и имени вне образа: 1"});
    cases.push_back({"its row",
                     bytes,
                     defaults,
                     {"Импорт", "(имя не прочитано)"},
                     "",
                     "имя вне образа: 7FFF0000h"});
  }
  {
    // A thousand thunks at one name of 4 KiB without a NUL: names stop at the
    // budget instead of reading the same bytes a thousand times.
    SectionBytes s(0x1000);
    const uint32_t name = s.String("E.dll");
    const uint32_t hint = s.U16(0);
    // The NUL comes only after 5000 bytes, beyond the 4096 allowed for a name, so a name is cut
    // before reaching it. Reading all 1000 thunks that way would take about 4 MB from the same few
    // pages. The two cases below check both reports: names cut, and names left unread.
    s.Bytes(std::vector<uint8_t>(5000, 'x'));
    s.String("");
    s.Align(4);
    const uint32_t lookup = s.Here();
    for (int i = 0; i < 1000; ++i) s.U32(hint);
    s.U32(0);
    const uint32_t desc = s.Zeros(40);
    s.Set32(desc + 0, lookup);
    s.Set32(desc + 12, name);
    s.Set32(desc + 16, lookup);
    const auto bytes = BuildImage(OneSection(false, s, {{1, {desc, 40}}}));
    cases.push_back({"names over the budget",
                     bytes,
                     defaults,
                     {"Импорт", "E.dll"},
                     "Ошибка",
                     "Имён не прочитано: "});
    cases.push_back({"names cut at the longest name",
                     bytes,
                     defaults,
                     {"Импорт", "E.dll"},
                     "Ошибка",
                     "Имён без NUL в пределах 4096 байт"});
  }
  {
    // A delay-load descriptor of the old form whose addresses lie below the image base.
    SectionBytes s(0x1000);
    // With a base of 0 the VAs equal the RVAs, a little above 1000h, and taking 400000h from them
    // would go below zero.
    const BuiltTable t = AddDelayImports(s, {{"F.dll", {{"G", -1, 0}}}}, false, true, 0);
    const auto bytes = BuildImage(OneSection(false, s, {{13, {t.rva, t.size}}}));
    // The builder's image base is 400000h, the VAs were made from 0.
    cases.push_back({"old delay-load VAs below the base",
                     bytes,
                     defaults,
                     {"Отложенный импорт", "(имя не прочитано)"},
                     "Ошибка",
                     "DllNameRVA = 0000"});
  }
  {
    // A bound import descriptor counting forwarder references past the image's end.
    ImageLayout l = OneSection(false, SectionBytes(0x1000), {});
    l.sections[0].data.resize(16);
    std::vector<uint8_t> dir = BoundDirectory({{"K.dll", 1, {}}});
    // Bytes 6 and 7 of the descriptor are its count of references, low byte first. FFFFh is 65535
    // references of 8 bytes, over 500 KB, far more than this image has after the descriptor.
    dir[6] = 0xFF;
    dir[7] = 0xFF;
    l.stub = dir;
    l.directories[11] = {0x40, 16};
    cases.push_back({"bound forwarder count past the end",
                     BuildImage(l),
                     defaults,
                     {"Связанный импорт"},
                     "Ошибка",
                     "Ссылки на переадресацию выходят за образ"});
    // 256 of them: few enough for the warning to find its row.
    dir[6] = 0x00;
    // Little-endian 0100h, so 256 references, or 2048 bytes, are claimed after the descriptor.
    dir[7] = 0x01;
    // The stub holds its own copy of the bytes, so the changed count has to be assigned again
    // before the next image is built.
    l.stub = dir;
    cases.push_back({"bound forwarders left unread",
                     BuildImage(l),
                     defaults,
                     {"Связанный импорт", "K.dll"},
                     "Ошибка",
                     "Ссылок на переадресацию не прочитано: "});
  }
  {
    // The cap on functions met before a DLL's table: its functions are not read.
    SectionBytes s(0x1000);
    std::vector<ImportedFunction> many(50, ImportedFunction{"F", -1, 0});
    const BuiltTable t = AddImports(s, {{"C.dll", many}, {"D.dll", many}}, false);
    pe::Limits limits;
    // C.dll uses up the whole cap, so D.dll starts with nothing left. The report then differs from
    // that of the cap of 70, which is reached in the middle of D.dll's table.
    limits.import_functions = 50;
    cases.push_back({"cap on functions before a table",
                     BuildImage(OneSection(false, s, {{1, {t.rva, t.size}}})),
                     limits,
                     {"Импорт", "D.dll"},
                     "Ошибка",
                     "Функции не читались: прочитано уже 50 функций"});
  }
  {
    // Delay-load descriptors without a DLL name, and without a name table.
    SectionBytes s(0x1000);
    const BuiltTable t =
        AddDelayImports(s, {{"G.dll", {{"F"}}}, {"H.dll", {{"F"}}}}, false, false, 0);
    // Offset 4 is the DLL name and offset 10h the name table. A missing name does not end the
    // delay-load table: the second descriptor must still be listed as H.dll, unlike in the import
    // table, where a Name of 0 is the end.
    s.Set32(t.descriptors[0] + 0x04, 0);
    s.Set32(t.descriptors[1] + 0x10, 0);
    const auto bytes = BuildImage(OneSection(false, s, {{13, {t.rva, t.size}}}));
    cases.push_back({"delay-load DLL name 0",
                     bytes,
                     defaults,
                     {"Отложенный импорт", "(имя не прочитано)"},
                     "Ошибка",
                     "Имя DLL не задано (RVA 0)"});
    cases.push_back({"delay-load name table 0",
                     bytes,
                     defaults,
                     {"Отложенный импорт", "H.dll"},
                     "Ошибка",
                     "ImportNameTableRVA = 0: имён функций нет"});
  }
  {
    // A name the limit lets be longer than a function keeps: shown cut, and said so.
    SectionBytes s(0x1000);
    const BuiltTable t = AddImports(s, {{"L.dll", {{std::string(9000, 'n')}}}}, false);
    pe::Limits limits;
    // Above the 9000 bytes of the name, so this limit does not cut it and the shorter length kept
    // for a function does.
    limits.name_bytes = 10'000;
    cases.push_back({"name longer than a function keeps",
                     BuildImage(OneSection(false, s, {{1, {t.rva, t.size}}})),
                     limits,
                     {"Импорт", "L.dll"},
                     "Ошибка",
                     "Имён длиннее 8191 байт, показаны их первые 8191 байт: 1"});
  }
  {
    // Bound DLLs: names cut at the limit (the DLL's and a forwarder's), and
    // more entries than the cap.
    ImageLayout l = OneSection(false, SectionBytes(0x1000), {});
    l.stub = BoundDirectory({{"KERNEL32.dll", 1, {{"FORWARDED.dll", 2}}}, {"M.dll", 3, {}}});
    l.directories[11] = {0x40, static_cast<uint32_t>(l.stub.size())};
    const auto bytes = BuildImage(l);
    pe::Limits cut;
    // Eight bytes leave KERNEL32 of KERNEL32.dll, and that cut name is the title by which the
    // cases find the node. FORWARDED.dll is cut as well, while M.dll fits.
    cut.name_bytes = 8;
    cases.push_back({"bound DLL name cut",
                     bytes,
                     cut,
                     {"Связанный импорт", "KERNEL32"},
                     "Ошибка",
                     "Имя DLL по RVA"});
    cases.push_back({"bound forwarder name cut",
                     bytes,
                     cut,
                     {"Связанный импорт", "KERNEL32"},
                     "Ошибка",
                     "Имя DLL переадресации по RVA"});
    pe::Limits few;
    // The descriptor of KERNEL32.dll and its one reference already make 2 entries, so the
    // descriptor of M.dll is the one over the cap.
    few.import_dlls = 2;
    cases.push_back({"cap on bound entries",
                     bytes,
                     few,
                     {"Связанный импорт"},
                     "Ошибка",
                     "Записей больше предела 2 (дескрипторы и ссылки вместе)"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReadImage r(c.bytes, c.limits);
    const nlohmann::json j = r.Json();
    const Rows rows = r.Rows(c.node);
    // Stops here because the message below reads the last row.
    ASSERT_FALSE(rows.empty());
    bool found = false;
    for (const auto& row : rows) {
      if ((c.row.empty() || row[2] == c.row) && row[3].find(c.says) != std::string::npos) {
        found = true;
      }
    }
    EXPECT_TRUE(found) << c.says << "\nlast row: " << rows.back()[2] << " | " << rows.back()[3];
    // Each problem row of the node gives a warning of its text, on its row.
    const std::string title = r.Find(c.node)->title;
    for (size_t i = 0; i < rows.size(); ++i) {
      // Rows that only say how much was left out, named …, are not problems and need no warning.
      if (rows[i][2] != pe::kProblemName) continue;
      bool warned = false;
      for (const auto& w : j["warnings"]) {
        // One warning has to meet all the conditions at once: the last title of its node path, the
        // row's index, the whole text of the row and an id that begins with imports-. Moving a
        // problem row without moving its warning's index fails here.
        warned = warned || (w["node"].back() == title && w["row"] == i && w["text"] == rows[i][3] &&
                            w["id"].get<std::string>().rfind("imports-", 0) == 0);
      }
      EXPECT_TRUE(warned) << "no warning on row " << i << ": " << rows[i][3];
    }
  }
}

// The loader reads the import table by its RVA alone and stops at the first
// descriptor whose Name or FirstThunk is 0; the bytes after it are not
// descriptors, however they look. The delay-load table keeps its own rules:
// a directory of size 0 is empty.
TEST(StructureImports, TableEndsWhereTheLoaderEndsIt) {
  const std::vector<ImportedDll> dlls = {
      {"A.dll", {{"F"}}}, {"B.dll", {{"G"}}}, {"C.dll", {{"H"}}}};
  // Two of the numbers have values set apart. A zeroed of 0 leaves the descriptor alone, so the
  // field at offset 0 cannot be chosen; a size of 0 takes the table's own, and FFFFFFFFh stands
  // for a real Size of 0.
  struct Case {
    const char* what;
    uint32_t zeroed;                 // the field of B.dll's descriptor set to 0, or 0
    uint32_t size;                   // the directory's Size, 0: the table's
    std::vector<std::string> names;  // the DLLs listed
    std::string end;                 // the value of the row that ends the table, "" for none
  };
  const std::vector<Case> cases = {
      {"all three, the size of the table", 0, 0, {"A.dll", "B.dll", "C.dll"}, ""},
      {"all three, size 0", 0, 0xFFFFFFFF, {"A.dll", "B.dll", "C.dll"}, ""},
      {"B's Name 0", 12, 0, {"A.dll"}, "Name = 0"},
      {"B's FirstThunk 0", 16, 0, {"A.dll"}, "FirstThunk = 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SectionBytes s(0x1000);
    const BuiltTable t = AddImports(s, dlls, false);
    // Only B.dll's descriptor changes. C.dll's stays whole behind it and must not be listed.
    if (c.zeroed != 0) s.Set32(t.descriptors[1] + c.zeroed, 0);
    const uint32_t size = c.size == 0 ? t.size : c.size == 0xFFFFFFFF ? 0 : c.size;
    // The delay-load entry points at the same bytes with a size of 0, so a reader that went by the
    // RVA alone there as well would find descriptors to list.
    ReadImage r(BuildImage(OneSection(false, s, {{1, {t.rva, size}}, {13, {t.rva, 0}}})));
    const nlohmann::json j = r.Json();
    std::vector<std::string> names;
    for (const auto& dll : j["imports"]) names.push_back(dll["dll"].get<std::string>());
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(j["delay_imports"], nlohmann::json::array());
    const Rows rows = r.Rows({"Импорт"});
    const auto* end = RowWith(rows, "Конец таблицы", "");
    // A descriptor wholly of zeros is the ordinary end and gets no row. The row appears only where
    // a descriptor with other fields set ends the table, and it must then name the field that was
    // 0 and lie at that descriptor's RVA.
    if (c.end.empty()) {
      EXPECT_EQ(end, nullptr);
    } else if (end == nullptr) {
      ADD_FAILURE() << "no row ends the table";
    } else {
      EXPECT_EQ((*end)[3].rfind(c.end, 0), 0u) << (*end)[3];
      EXPECT_EQ((*end)[1], pe::OffsetCell(t.descriptors[1])) << "the row of the descriptor";
    }
    bool said = false;
    for (const auto& w : j["warnings"]) said = said || w["id"] == "directory-size-zero";
    // The warning is due only when the import directory has the size 0. The delay-load directory
    // has it in each case and must not give one.
    EXPECT_EQ(said, c.size == 0xFFFFFFFF) << j["warnings"];
  }
}

// The keys of one built file against pefile run on it.
TEST(StructureImports, AgreeWithPefileOnABuiltFile) {
  // The script prints one JSON object with the same keys and the same nulls as the reader's, since
  // whole values are compared below. pefile gives an IAT slot as a VA, so the image base is taken
  // off. Exports are sorted by ordinal, then by name with none as an empty string, and the sort in
  // C++ has to use the same key.
  const std::string script =
      "import sys, json\n"
      "try:\n"
      "  import pefile\n"
      "except ImportError:\n"
      "  print('no pefile'); sys.exit(0)\n"
      "pe = pefile.PE(sys.argv[1])\n"
      "base = pe.OPTIONAL_HEADER.ImageBase\n"
      "def imps(entries):\n"
      "  return [{'dll': e.dll.decode(), 'functions': [{\n"
      "    'name': None if i.import_by_ordinal else i.name.decode(),\n"
      "    'hint': None if i.import_by_ordinal else i.hint,\n"
      "    'ordinal': i.ordinal if i.import_by_ordinal else None,\n"
      "    'iat_rva': i.address - base} for i in e.imports]} for e in entries]\n"
      "ex = pe.DIRECTORY_ENTRY_EXPORT\n"
      "print(json.dumps({\n"
      "  'imports': imps(getattr(pe, 'DIRECTORY_ENTRY_IMPORT', [])),\n"
      "  'delay_imports': imps(getattr(pe, 'DIRECTORY_ENTRY_DELAY_IMPORT', [])),\n"
      "  'bound_imports': [{'dll': b.name.decode(), 'timestamp': b.struct.TimeDateStamp}\n"
      "                    for b in getattr(pe, 'DIRECTORY_ENTRY_BOUND_IMPORT', [])],\n"
      "  'exports': {'dll': ex.name.decode(), 'timestamp': ex.struct.TimeDateStamp,\n"
      "    'base': ex.struct.Base, 'functions': sorted([{'ordinal': s.ordinal, 'rva': s.address,\n"
      "      'name': s.name and s.name.decode(), 'forwarder': s.forwarder and "
      "s.forwarder.decode()}\n"
      "      for s in ex.symbols], key=lambda f: (f['ordinal'], f['name'] or ''))}}))\n";
  for (bool plus : {false, true}) {
    SCOPED_TRACE(plus ? "PE32+" : "PE32");
    const uint64_t base = plus ? 0x140000000ull : 0x400000;
    SectionBytes s(0x1000);
    const BuiltTable imports = AddImports(s, kDlls, plus);
    const BuiltTable delay = AddDelayImports(
        s, {{"COMCTL32.dll", {{"InitCommonControlsEx", -1, 9}, {"", 345}}}}, plus, false, base);
    // Ordinals count from base 5: ordinal 5 has two names, 6 is empty, 7 has no name, 8 is a
    // forwarder and 9 is Zeta. The second number of each name is an index into the entries and not
    // an ordinal, so HeapAlloc with 3 is ordinal 8.
    const BuiltExports exports = AddExports(
        s, "lib.dll", 5, 0x61000000,
        {{0x1010, ""}, {0, ""}, {0x1020, ""}, {0, "NTDLL.RtlAllocateHeap"}, {0x1030, ""}},
        {{"Alloc", 0}, {"AllocAlias", 0}, {"HeapAlloc", 3}, {"Zeta", 4}});
    ImageLayout l = OneSection(plus, s,
                               {{0, {exports.rva, exports.size}},
                                {1, {imports.rva, imports.size}},
                                {13, {delay.rva, delay.size}}});
    l.stub = BoundDirectory({{"KERNEL32.dll", 0x4802BDC5, {{"NTDLL.DLL", 0x4802BE4B}}}});
    l.directories[11] = {0x40, static_cast<uint32_t>(l.stub.size())};
    const std::vector<uint8_t> bytes = BuildImage(l);
    const std::string path = ::testing::TempDir() + "imports_pefile.exe";
    const std::string script_path = ::testing::TempDir() + "imports_pefile.py";
    // The stream is a temporary and is closed at the end of the statement, so the bytes are on
    // disk before Python opens the file. The script is written in the same way.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    std::ofstream(script_path) << script;
    FILE* pipe = popen((std::string(TARVIL_PYTHON3) + " " + script_path + " " + path).c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, got);
    pclose(pipe);
    if (out.empty() || out.rfind("no pefile", 0) == 0)
      GTEST_SKIP() << "python3 with pefile is missing";
    // With exceptions turned off, text that is not JSON gives a discarded value, and the assertion
    // after it shows what the script printed.
    const nlohmann::json theirs = nlohmann::json::parse(out, nullptr, false);
    ASSERT_FALSE(theirs.is_discarded()) << out;
    ReadImage r(bytes);
    nlohmann::json mine = r.Json();
    auto& functions = mine["exports"]["functions"];
    // Puts the reader's exports in the script's order, by ordinal and then by name, because arrays
    // are compared element by element. The two names of ordinal 5 are where the name decides:
    // Alloc comes before AllocAlias.
    std::stable_sort(functions.begin(), functions.end(), [](const auto& a, const auto& b) {
      const std::string an = a["name"].is_null() ? "" : a["name"].template get<std::string>();
      const std::string bn = b["name"].is_null() ? "" : b["name"].template get<std::string>();
      return std::make_pair(a["ordinal"].template get<uint64_t>(), an) <
             std::make_pair(b["ordinal"].template get<uint64_t>(), bn);
    });
    for (const char* key : {"imports", "delay_imports", "bound_imports", "exports"}) {
      EXPECT_EQ(mine[key], theirs[key]) << key;
    }
    // Ordinal 5 counts twice, the empty ordinal 6 not at all, and 7, 8 and 9 once each. The check
    // keeps the comparison above from passing on two empty lists.
    EXPECT_EQ(theirs["exports"]["functions"].size(), 5u);  // two names for ordinal 5
    std::remove(path.c_str());
    std::remove(script_path.c_str());
  }
}

}  // namespace
}  // namespace tarvil::testing
