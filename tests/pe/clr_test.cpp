// The .NET metadata tables of the reader of the whole file, on assemblies
// built here: a small one read right, with 2- and 4-byte heap indexes, and
// hostile ones that each end in a problem with its warning.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "image_builder.h"
#include "structure_support.h"

namespace tarvil::testing {
namespace {

// The choices a case makes in the assembly Build writes.
struct Fixture {
  bool wide = false;                  // HeapSizes 07h: 4-byte #Strings, #GUID and #Blob indexes
  std::string tables_name = "#~";     // "#-": unoptimised, with a MethodPtr table
  bool tables_stream = true;          // false: no tables stream at all
  uint32_t typedef_rows_claimed = 0;  // a TypeDef count larger than the rows written
  uint32_t program_name = 0;          // a #Strings index for Program's name
  uint32_t typeref_scope = 0;         // a ResolutionScope for TypeRef 1
  uint32_t memberref_class = 0;       // a MemberRefParent for MemberRef 1
  bool duplicate_strings = false;     // a first "#Strings" of other names before the right one
  bool unknown_table = false;         // a row of table 2Dh after ManifestResource
  uint32_t tables_size = 0;           // a size for the tables stream's header
  uint32_t more_types = 0;            // TypeDefs "T" with empty lists after Native
  bool nesting_loop = false;          // Demo.Program within Native too
  uint32_t more_fields = 0;           // Fields "f" of Native after "count"
};

class Heap {
 public:
  explicit Heap(std::vector<uint8_t> start) : bytes_(std::move(start)) {}
  uint32_t Add(const std::vector<uint8_t>& b) {
    const auto at = static_cast<uint32_t>(bytes_.size());
    bytes_.insert(bytes_.end(), b.begin(), b.end());
    return at;
  }
  uint32_t String(const std::string& s) {
    std::vector<uint8_t> b(s.begin(), s.end());
    b.push_back(0);
    return Add(b);
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// A row's bytes from (width, value) pairs.
std::vector<uint8_t> Row(std::initializer_list<std::pair<int, uint32_t>> cells) {
  std::vector<uint8_t> out;
  for (const auto& [width, v] : cells) {
    for (int i = 0; i < width; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  return out;
}

void Put(std::vector<uint8_t>& out, uint64_t v, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The key whose token is b77a5c561934e089, as the ECMA's standard public key.
const std::vector<uint8_t> kEcmaKey = {0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0};
const std::vector<uint8_t> kToken = {0xb0, 0x3f, 0x5f, 0x7f, 0x11, 0xd5, 0x0a, 0x3a};

// An assembly "Test" 1.2.3.4 of module test.dll: types <Module>,
// Demo.Program (extends System.Object, field "count", methods Main and
// .ctor) and Native within it (method MessageBoxW, a P/Invoke of user32.dll); a
// reference to mscorlib, a MemberRef System.Console::WriteLine and an
// embedded resource.
std::vector<uint8_t> Build(const Fixture& f) {
  Heap strings({0});
  const uint32_t s_module = strings.String("test.dll");
  const uint32_t s_mod_type = strings.String("<Module>");
  const uint32_t s_program = strings.String("Program");
  const uint32_t s_demo = strings.String("Demo");
  const uint32_t s_object = strings.String("Object");
  const uint32_t s_system = strings.String("System");
  const uint32_t s_console = strings.String("Console");
  const uint32_t s_native = strings.String("Native");
  const uint32_t s_count = strings.String("count");
  const uint32_t s_main = strings.String("Main");
  const uint32_t s_ctor = strings.String(".ctor");
  const uint32_t s_box = strings.String("MessageBoxW");
  const uint32_t s_user32 = strings.String("user32.dll");
  const uint32_t s_writeline = strings.String("WriteLine");
  const uint32_t s_test = strings.String("Test");
  const uint32_t s_mscorlib = strings.String("mscorlib");
  const uint32_t s_resource = strings.String("Demo.Strings.resources");
  Heap guids({});
  const uint32_t g_mvid = 1;
  guids.Add({0x57, 0x1A, 0x5C, 0xA8, 0x9A, 0x0F, 0x9F, 0x4F, 0x9C, 0x3D, 0x2C, 0xFA, 0x55, 0x04,
             0xE3, 0x4F});
  Heap blobs({0});
  std::vector<uint8_t> key = {static_cast<uint8_t>(kEcmaKey.size())};
  key.insert(key.end(), kEcmaKey.begin(), kEcmaKey.end());
  const uint32_t b_key = blobs.Add(key);
  std::vector<uint8_t> token = {8};
  token.insert(token.end(), kToken.begin(), kToken.end());
  const uint32_t b_token = blobs.Add(token);

  const int h = f.wide ? 4 : 2;  // a heap index
  // Coded indexes that may name a TypeDef take 4 bytes where TypeDef's rows
  // need more than the bits their tag leaves: TypeDefOrRef 2, MemberRefParent 3.
  const uint32_t types = 3 + f.more_types;
  const int extends = types < (1u << 14) ? 2 : 4;
  const int parent = types < (1u << 13) ? 2 : 4;
  const uint32_t s_t = strings.String("T");
  const uint32_t s_f = strings.String("f");
  // A Field index takes 4 bytes past 65,535 Fields, MemberForwarded (1 bit
  // of tag) past 32,767.
  const uint32_t fields = 1 + f.more_fields;
  const int field_list = fields < (1u << 16) ? 2 : 4;
  const int forwarded = fields < (1u << 15) ? 2 : 4;
  const bool through_ptr = f.tables_name == "#-";
  std::map<uint8_t, std::vector<std::vector<uint8_t>>> t;
  t[0x00] = {Row({{2, 0}, {h, s_module}, {h, g_mvid}, {h, 0}, {h, 0}})};
  t[0x01] = {Row({{2, f.typeref_scope != 0 ? f.typeref_scope : (1u << 2) | 2},
                  {h, s_object},
                  {h, s_system}}),
             Row({{2, (1u << 2) | 2}, {h, s_console}, {h, s_system}})};
  t[0x02] = {Row({{4, 0}, {h, s_mod_type}, {h, 0}, {extends, 0}, {field_list, 1}, {2, 1}}),
             Row({{4, 0x100001},
                  {h, f.program_name != 0 ? f.program_name : s_program},
                  {h, s_demo},
                  {extends, (1u << 2) | 1},
                  {field_list, 1},
                  {2, 1}}),
             Row({{4, 0x100181},
                  {h, s_native},
                  {h, 0},
                  {extends, (1u << 2) | 1},
                  {field_list, 2},
                  {2, 3}})};
  for (uint32_t i = 0; i < f.more_types; ++i) {
    t[0x02].push_back(
        Row({{4, 0}, {h, s_t}, {h, 0}, {extends, (1u << 2) | 1}, {field_list, 2}, {2, 4}}));
  }
  t[0x04] = {Row({{2, 0x0001}, {h, s_count}, {h, 0}})};
  for (uint32_t i = 0; i < f.more_fields; ++i)
    t[0x04].push_back(Row({{2, 0x0011}, {h, s_f}, {h, 0}}));
  if (through_ptr) t[0x05] = {Row({{2, 2}}), Row({{2, 1}}), Row({{2, 3}})};
  t[0x06] = {Row({{4, 0x2050}, {2, 0}, {2, 0x0096}, {h, s_main}, {h, 0}, {2, 1}}),
             Row({{4, 0x2058}, {2, 0}, {2, 0x1886}, {h, s_ctor}, {h, 0}, {2, 1}}),
             Row({{4, 0}, {2, 0x0080}, {2, 0x2096}, {h, s_box}, {h, 0}, {2, 1}})};
  t[0x0A] = {Row({{parent, f.memberref_class != 0 ? f.memberref_class : (2u << 3) | 1},
                  {h, s_writeline},
                  {h, 0}})};
  t[0x1A] = {Row({{h, s_user32}})};
  t[0x1C] = {Row({{2, 0x0140}, {forwarded, (3u << 1) | 1}, {h, s_box}, {2, 1}})};
  t[0x20] = {
      Row({{4, 0x8004}, {2, 1}, {2, 2}, {2, 3}, {2, 4}, {4, 1}, {h, b_key}, {h, s_test}, {h, 0}})};
  t[0x23] = {
      Row({{2, 4}, {2, 0}, {2, 0}, {2, 0}, {4, 0}, {h, b_token}, {h, s_mscorlib}, {h, 0}, {h, 0}})};
  t[0x28] = {Row({{4, 0}, {4, 1}, {h, s_resource}, {2, 0}})};
  t[0x29] = {Row({{2, 3}, {2, 2}})};  // Native within Demo.Program
  if (f.nesting_loop) t[0x29].insert(t[0x29].begin(), Row({{2, 2}, {2, 3}}));
  if (f.unknown_table) t[0x2D] = {Row({{4, 0}})};

  std::vector<uint8_t> tables;
  uint64_t valid = 0;
  for (const auto& [number, rows] : t) valid |= uint64_t{1} << number;
  Put(tables, 0, 4);
  tables.push_back(2);
  tables.push_back(0);
  tables.push_back(f.wide ? 0x07 : 0x00);
  tables.push_back(1);
  Put(tables, valid, 8);
  Put(tables, 0x0000'1600'0000'0000, 8);
  for (const auto& [number, rows] : t) {
    const bool claim = number == 0x02 && f.typedef_rows_claimed != 0;
    Put(tables, claim ? f.typedef_rows_claimed : rows.size(), 4);
  }
  for (const auto& [number, rows] : t) {
    for (const auto& r : rows) tables.insert(tables.end(), r.begin(), r.end());
  }

  struct Stream {
    std::string name;
    std::vector<uint8_t> bytes;
    uint32_t size;
  };
  std::vector<Stream> streams;
  if (f.tables_stream) {
    streams.push_back({f.tables_name, tables,
                       f.tables_size != 0 ? f.tables_size : static_cast<uint32_t>(tables.size())});
  }
  if (f.duplicate_strings) {
    std::vector<uint8_t> other(strings.bytes().size(), 'X');
    other[0] = 0;
    streams.push_back({"#Strings", other, static_cast<uint32_t>(other.size())});
  }
  streams.push_back({"#Strings", strings.bytes(), static_cast<uint32_t>(strings.bytes().size())});
  streams.push_back({"#US", {0}, 1});
  streams.push_back({"#GUID", guids.bytes(), static_cast<uint32_t>(guids.bytes().size())});
  streams.push_back({"#Blob", blobs.bytes(), static_cast<uint32_t>(blobs.bytes().size())});

  SectionBytes text(0x1000);
  const uint32_t header = text.U32(72);
  text.U16(2);
  text.U16(5);
  const uint32_t metadata_at = text.U32(0);
  const uint32_t metadata_size = text.U32(0);
  text.U32(1);  // COMIMAGE_FLAGS_ILONLY
  text.U32(0x06000002);
  text.Zeros(72 - 24);
  const uint32_t root = text.U32(0x424A5342);
  text.U16(1);
  text.U16(1);
  text.U32(0);
  text.U32(12);
  text.Bytes({'v', '4', '.', '0', '.', '3', '0', '3', '1', '9', 0, 0});
  text.U16(0);
  text.U16(static_cast<uint16_t>(streams.size()));
  uint32_t headers = 0;
  for (const Stream& s : streams) headers += 8 + static_cast<uint32_t>((s.name.size() + 4) / 4 * 4);
  uint32_t offset = text.Here() - root + headers;
  for (const Stream& s : streams) {
    text.U32(offset);
    text.U32(s.size);
    text.String(s.name);
    text.Align(4);
    offset += static_cast<uint32_t>((s.bytes.size() + 3) / 4 * 4);
  }
  for (const Stream& s : streams) {
    text.Bytes(s.bytes);
    text.Align(4);
  }
  text.Set32(metadata_at, root);
  text.Set32(metadata_size, text.Here() - root);
  ImageLayout l;
  l.entry_rva = 0x1000;
  l.sections.push_back({".text", 0x1000, text.bytes(), 0, 0x60000020});
  l.directories[14] = {header, 72};
  return BuildImage(l);
}

const std::vector<std::string> kTables = {"Заголовок CLR", "Метаданные", "Таблицы метаданных"};

std::vector<std::string> Path(const std::string& table) {
  std::vector<std::string> p = kTables;
  p.push_back(table);
  return p;
}

std::vector<std::string> Values(const ReadImage& r, const std::string& table) {
  std::vector<std::string> values;
  for (const auto& row : r.Rows(Path(table))) values.push_back(row[3]);
  return values;
}

std::vector<std::string> Ids(const nlohmann::json& warnings) {
  std::vector<std::string> ids;
  for (const auto& w : warnings) ids.push_back(w["id"].get<std::string>());
  return ids;
}

TEST(StructureClrMetadata, TablesOfASmallAssembly) {
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "4-byte heap indexes" : "2-byte heap indexes");
    Fixture f;
    f.wide = wide;
    ReadImage r(Build(f));
    const nlohmann::json j = r.Json();
    const nlohmann::json m = j["clr"]["metadata"];
    ASSERT_TRUE(m.is_object()) << j["clr"];
    EXPECT_EQ(m["stream"], "#~");
    EXPECT_EQ(m["version"], "2.0");
    EXPECT_EQ(m["heap_sizes"], wide ? 7 : 0);
    EXPECT_EQ(m["heaps"]["guid"], 16);
    EXPECT_EQ(m["heaps"]["us"], 1);
    EXPECT_EQ(m["module"],
              nlohmann::json::parse(
                  R"({"name": "test.dll", "mvid": "A85C1A57-0F9A-4F9F-9C3D-2CFA5504E34F"})"));
    EXPECT_EQ(m["tables"], nlohmann::json::parse(R"({"Module": 1, "TypeRef": 2, "TypeDef": 3,
        "Field": 1, "MethodDef": 3, "MemberRef": 1, "ModuleRef": 1, "ImplMap": 1, "Assembly": 1,
        "AssemblyRef": 1, "ManifestResource": 1, "NestedClass": 1})"));
    EXPECT_EQ(m["assembly"], nlohmann::json::parse(R"({"name": "Test", "version": "1.2.3.4",
        "culture": null, "public_key_token": "b77a5c561934e089", "flags": 1,
        "hash_algorithm": 32772})"));
    EXPECT_EQ(m["assembly_refs"], nlohmann::json::parse(R"([{"name": "mscorlib",
        "version": "4.0.0.0", "culture": null, "public_key_token": "b03f5f7f11d50a3a",
        "flags": 0}])"));
    EXPECT_EQ(m["types"], nlohmann::json::parse(R"([
        {"namespace": "", "name": "<Module>", "flags": 0, "extends": null, "enclosing": null},
        {"namespace": "Demo", "name": "Program", "flags": 1048577, "extends": "System.Object",
         "enclosing": null},
        {"namespace": "", "name": "Native", "flags": 1048961, "extends": "System.Object",
         "enclosing": "Demo.Program"}])"));
    EXPECT_EQ(m["type_refs"], nlohmann::json::parse(R"([
        {"namespace": "System", "name": "Object", "scope": "mscorlib", "enclosing": null},
        {"namespace": "System", "name": "Console", "scope": "mscorlib", "enclosing": null}])"));
    EXPECT_EQ(m["methods"], nlohmann::json::parse(R"([
        {"type": "Demo.Program", "name": "Main", "rva": 8272, "flags": 150, "impl_flags": 0},
        {"type": "Demo.Program", "name": ".ctor", "rva": 8280, "flags": 6278, "impl_flags": 0},
        {"type": "Demo.Program/Native", "name": "MessageBoxW", "rva": 0, "flags": 8342,
         "impl_flags": 128}])"));
    EXPECT_EQ(m["fields"],
              nlohmann::json::parse(R"([{"type": "Demo.Program", "name": "count", "flags": 1}])"));
    EXPECT_EQ(m["member_refs"],
              nlohmann::json::parse(R"([{"class": "System.Console", "name": "WriteLine"}])"));
    EXPECT_EQ(m["resources"], nlohmann::json::parse(R"([{"name": "Demo.Strings.resources",
        "offset": 0, "flags": 1, "implementation": null}])"));
    EXPECT_EQ(m["pinvoke"], nlohmann::json::parse(R"([{"dll": "user32.dll",
        "entry": "MessageBoxW", "member": "MessageBoxW", "flags": 320}])"));
    EXPECT_TRUE(j["warnings"].empty()) << j["warnings"];

    // The tree shows the same, a node a table under "Таблицы метаданных (#~)".
    const pe::Node* tables = r.Find(kTables);
    ASSERT_NE(tables, nullptr);
    EXPECT_EQ(tables->title, "Таблицы метаданных (#~)");
    EXPECT_EQ(tables->entries, 12u);
    std::vector<std::string> children;
    for (const pe::Node& n : tables->children) children.push_back(n.title);
    EXPECT_EQ(children, (std::vector<std::string>{"Module", "TypeRef", "TypeDef", "Field",
                                                  "MethodDef", "MemberRef", "ModuleRef", "ImplMap",
                                                  "Assembly", "AssemblyRef", "ManifestResource"}));
    EXPECT_EQ(r.Value(kTables, "TypeDef"), "3");
    EXPECT_EQ(r.Value(kTables, "HeapSizes"), wide ? "07" : "00");
    EXPECT_EQ(Values(r, "TypeDef"),
              (std::vector<std::string>{"<Module>", "Demo.Program", "Demo.Program/Native"}));
    EXPECT_EQ(Values(r, "MethodDef"),
              (std::vector<std::string>{"Demo.Program::Main", "Demo.Program::.ctor",
                                        "Demo.Program/Native::MessageBoxW"}));
    EXPECT_EQ(Values(r, "ImplMap"), (std::vector<std::string>{"user32.dll!MessageBoxW"}));
    EXPECT_EQ(Values(r, "MemberRef"), (std::vector<std::string>{"System.Console::WriteLine"}));
    EXPECT_EQ(Values(r, "AssemblyRef"),
              (std::vector<std::string>{
                  "mscorlib, Version=4.0.0.0, Culture=neutral, PublicKeyToken=b03f5f7f11d50a3a"}));
    EXPECT_EQ(r.Value(Path("Assembly"), "PublicKeyToken"), "b77a5c561934e089");
    // Each field of Assembly's row where its column lies: Name after HashAlgId,
    // the four version numbers, Flags and PublicKey.
    const auto assembly = r.Rows(Path("Assembly"));
    ASSERT_EQ(assembly.size(), 7u);
    EXPECT_EQ(assembly[5][2], "Name");
    EXPECT_EQ(std::stoul(assembly[5][1], nullptr, 16),
              std::stoul(assembly[0][1], nullptr, 16) + 16 + (wide ? 4 : 2));
    EXPECT_EQ(r.Value(Path("Module"), "Mvid"), "A85C1A57-0F9A-4F9F-9C3D-2CFA5504E34F");
    // Each row of a table lies where its table says: TypeDef's first row
    // after Module's and the two TypeRefs.
    const auto typedefs = r.Rows(Path("TypeDef"));
    const auto typerefs = r.Rows(Path("TypeRef"));
    ASSERT_EQ(typedefs.size(), 3u);
    ASSERT_EQ(typerefs.size(), 2u);
    const uint32_t typeref_size = 2 + 2 * (wide ? 4 : 2);
    EXPECT_EQ(std::stoul(typedefs[0][1], nullptr, 16),
              std::stoul(typerefs[0][1], nullptr, 16) + 2 * typeref_size);
  }
}

// The unoptimised stream lists the methods through MethodPtr: the first
// place of the list names MethodDef 2.
TEST(StructureClrMetadata, UnoptimisedStreamListsThroughPtrTables) {
  Fixture f;
  f.tables_name = "#-";
  ReadImage r(Build(f));
  const nlohmann::json j = r.Json();
  const nlohmann::json m = j["clr"]["metadata"];
  ASSERT_TRUE(m.is_object());
  EXPECT_EQ(m["stream"], "#-");
  EXPECT_EQ(m["tables"]["MethodPtr"], 3);
  std::vector<std::string> names;
  for (const auto& e : m["methods"]) names.push_back(e["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{".ctor", "Main", "MessageBoxW"}));
  EXPECT_EQ(r.Rows(Path("MethodDef"))[0][2], "2");
  EXPECT_EQ(Ids(j["warnings"]), std::vector<std::string>{"clr-tables-unoptimised"});
  ExpectProblemsWarn(r, kTables);
}

TEST(StructureClrMetadata, HostileTablesEndInProblems) {
  struct Case {
    const char* what;
    Fixture f;
    const char* id;
    std::string says;  // the start of its problem's text
    pe::Limits limits = {};
  };
  std::vector<Case> cases;
  {
    Fixture f;
    f.typedef_rows_claimed = 0x10000000;
    cases.push_back({"TypeDef claims 10000000h rows", f, "clr-tables-past-stream",
                     "Таблица TypeDef: 268435456 строк по"});
  }
  {
    Fixture f;
    f.program_name = 0x7FF0;
    cases.push_back({"a name past #Strings", f, "clr-heap-index-past",
                     "TypeDef, строка 2: TypeName = 7FF0h за концом #Strings"});
  }
  {
    Fixture f;
    f.typeref_scope = (9u << 2) | 2;
    cases.push_back({"a ResolutionScope past AssemblyRef", f, "clr-index-out-of-range",
                     "TypeRef, строка 1: ResolutionScope = 26h, строки 9 нет в таблице AssemblyRef "
                     "(строк: 1); таких строк: 1"});
  }
  {
    Fixture f;
    f.memberref_class = (1u << 3) | 7;
    cases.push_back({"a MemberRefParent of tag 7", f, "clr-coded-index-tag",
                     "MemberRef, строка 1: Class = Fh, тег 7 не называет таблицы"});
  }
  {
    Fixture f;
    f.duplicate_strings = true;
    cases.push_back({"#Strings twice", f, "clr-stream-duplicate",
                     "Поток #Strings повторяется (всего 2): читается последний"});
  }
  {
    Fixture f;
    f.unknown_table = true;
    cases.push_back({"a table 2Dh", f, "clr-tables-unknown", "Таблица 2Dh неизвестна"});
  }
  {
    Fixture f;
    f.tables_size = 30;
    cases.push_back({"the counts cut by the stream's size", f, "clr-tables-header-cut",
                     "Заголовок потока таблиц обрезан: в потоке 30 байт, заголовку нужно 72"});
  }
  {
    Fixture f;
    f.tables_stream = false;
    cases.push_back({"no tables stream", f, "clr-tables-missing", "Нет потока таблиц"});
  }
  {
    Case c{"a cap of 2 rows", Fixture{}, "clr-rows-capped",
           "Таблица TypeDef: показано строк 2 из 3"};
    c.limits.metadata_rows = 2;
    cases.push_back(c);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReadImage r(Build(c.f), c.limits);
    const nlohmann::json j = r.Json();
    const pe::Node* tables = r.Find(kTables);
    ASSERT_NE(tables, nullptr);
    std::vector<std::string> texts;
    for (const pe::Problem* p : tables->problems) {
      if (pe::ProblemId(p->code) == c.id) texts.push_back(pe::ProblemText(*p));
    }
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&c](const std::string& t) {
      return t.rfind(c.says, 0) == 0;
    })) << ::testing::PrintToString(texts);
    const std::vector<std::string> ids = Ids(j["warnings"]);
    EXPECT_NE(std::find(ids.begin(), ids.end(), c.id), ids.end()) << j["warnings"];
    ExpectProblemsWarn(r, kTables);
    // Without the header read the node shows its problems alone.
    if (!j["clr"]["metadata"].is_object()) {
      for (const auto& row : r.Rows(kTables)) EXPECT_EQ(row[2], pe::kProblemName);
      EXPECT_FALSE(tables->entries.has_value());
    }
    // Every node's rows can be made, and every list stays within its rows.
    for (const pe::Node& n : tables->children) EXPECT_LE(n.Rows().rows.size(), 64u) << n.title;
  }
}

// 20,000 TypeDefs: the coded indexes that can name one (Extends,
// MemberRef's Class) grow to 4 bytes while plain indexes stay at 2, and the
// tables after them are found where they lie. A cap of 1,000 rows lists no
// more of them.
TEST(StructureClrMetadata, ManyTypesWidenTheirCodedIndexes) {
  Fixture f;
  f.more_types = 20000;
  const std::vector<uint8_t> bytes = Build(f);
  for (const uint32_t cap : {1'000'000u, 1'000u}) {
    SCOPED_TRACE(cap);
    pe::Limits limits;
    limits.metadata_rows = cap;
    ReadImage r(bytes, limits);
    const nlohmann::json m = r.Json("test.exe", false)["clr"]["metadata"];
    ASSERT_TRUE(m.is_object());
    EXPECT_EQ(m["tables"]["TypeDef"], 20003);
    EXPECT_EQ(m["types"].size(), std::min(cap, 20003u));
    EXPECT_EQ(m["types"][2]["name"], "Native");
    EXPECT_EQ(m["types"][3]["extends"], "System.Object");
    EXPECT_EQ(m["member_refs"][0]["class"], "System.Console");
    EXPECT_EQ(m["methods"][2]["type"], "Demo.Program/Native");
    EXPECT_EQ(m["pinvoke"][0]["entry"], "MessageBoxW");
    EXPECT_EQ(r.Find(Path("TypeDef"))->entries, std::min(cap, 20003u));
    EXPECT_EQ(r.Value(kTables, "TypeDef"), "20003");
  }
}

// 70,000 Fields: TypeDef's FieldList and ImplMap's MemberForwarded take 4
// bytes, and the tables after Field lie where they are read.
TEST(StructureClrMetadata, ManyFieldsWidenTheIndexesThatNameThem) {
  Fixture f;
  f.more_fields = 70000;
  ReadImage r(Build(f));
  const nlohmann::json m = r.Json("test.exe", false)["clr"]["metadata"];
  ASSERT_TRUE(m.is_object());
  EXPECT_EQ(m["tables"]["Field"], 70001);
  ASSERT_EQ(m["fields"].size(), 70001u);
  EXPECT_EQ(m["fields"][0]["type"], "Demo.Program");
  EXPECT_EQ(m["fields"][70000],
            nlohmann::json::parse(R"({"type": "Demo.Program/Native", "name": "f", "flags": 17})"));
  EXPECT_EQ(m["types"][2]["name"], "Native");
  EXPECT_EQ(m["methods"][2]["name"], "MessageBoxW");
  EXPECT_EQ(m["pinvoke"][0]["member"], "MessageBoxW");
  EXPECT_TRUE(r.Json("test.exe", false)["warnings"].empty());
}

// Each fault's own effect on what is shown.
TEST(StructureClrMetadata, FaultsShowAsMissingNamesNotGuesses) {
  {
    Fixture f;
    f.program_name = 0x7FF0;
    ReadImage r(Build(f));
    const nlohmann::json types = r.Json()["clr"]["metadata"]["types"];
    ASSERT_EQ(types.size(), 3u);
    EXPECT_TRUE(types[1]["name"].is_null());
    EXPECT_EQ(Values(r, "TypeDef")[1], "Demo.(за концом #Strings)");
  }
  {
    // Two types each within the other: the name stops after 16 enclosing types.
    Fixture f;
    f.nesting_loop = true;
    ReadImage r(Build(f));
    const std::string name = r.Json()["clr"]["metadata"]["types"][2]["enclosing"];
    EXPECT_EQ(std::count(name.begin(), name.end(), '/'), 15) << name;
    EXPECT_EQ(name.substr(name.size() - 20), "/Native/Demo.Program");
  }
  {
    // The last of two #Strings is the one read.
    Fixture f;
    f.duplicate_strings = true;
    ReadImage r(Build(f));
    EXPECT_EQ(r.Json()["clr"]["metadata"]["types"][1]["name"], "Program");
  }
  {
    // A claimed count past the stream: the rows that fit are read, no more.
    Fixture f;
    f.typedef_rows_claimed = 0x10000000;
    ReadImage r(Build(f));
    const nlohmann::json m = r.Json()["clr"]["metadata"];
    EXPECT_EQ(m["tables"]["TypeDef"], 0x10000000);
    EXPECT_LT(m["types"].size(), 100u);
  }
  {
    Fixture f;
    pe::Limits limits;
    limits.metadata_rows = 2;
    ReadImage r(Build(f), limits);
    EXPECT_EQ(r.Json()["clr"]["metadata"]["types"].size(), 2u);
    const auto rows = r.Rows(Path("TypeDef"));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows.back()[2], pe::kLeftOutName);
  }
}

}  // namespace
}  // namespace tarvil::testing
