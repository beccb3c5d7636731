// COFF objects, archives and the symbol tables of images: objects compiled
// now by Debian's MinGW compilers and an import library made by its dlltool,
// each against what objdump says of the same file; and broken objects and
// archives built here, whose counts and sizes run past the file.
#include "pe/present/coff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "coff_builder.h"
#include "files.h"
#include "pe/structure.h"
#include "structure_support.h"

namespace tarvil::testing {
namespace {

using nlohmann::json;

std::string Output(const std::string& command) {
  std::string text;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return text;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
  pclose(pipe);
  return text;
}

bool Have(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// What objdump -h -r -t says of one object: its sections (name, size, file
// offset), each section's relocations (offset, type name, symbol name) and
// its symbols.
struct DumpedSymbol {
  uint64_t index;
  int64_t section;
  uint64_t type;
  uint64_t storage_class;
  uint64_t aux;
  uint64_t value;
  std::string name;
};
struct DumpedRelocation {
  uint64_t offset;
  std::string type;
  std::string symbol;
};
struct DumpedObject {
  std::string name;  // the archive member's, from "NAME:     file format"
  std::vector<std::array<std::string, 3>> sections;
  std::map<std::string, std::vector<DumpedRelocation>> relocations;
  std::vector<DumpedSymbol> symbols;
};

// Reads objdump's lines by their fixed shapes.
std::vector<DumpedObject> ParseObjdump(const std::string& text) {
  std::vector<DumpedObject> out;
  std::string in_relocations;
  std::vector<char> word(text.size() + 1);
  std::vector<char> other(text.size() + 1);
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const char* l = line.c_str();
    unsigned long long a = 0, b = 0, c = 0, d = 0, e = 0;
    long long sec = 0;
    int used = 0;
    // GNU objdump writes spaces before "file format", LLVM's a tab.
    size_t format = line.find(":     file format ");
    if (format == std::string::npos) format = line.find(":\tfile format ");
    if (format != std::string::npos && line[0] != ' ') {
      out.push_back({line.substr(0, format), {}, {}, {}});
      in_relocations.clear();
    } else if (out.empty()) {
      continue;
    } else if (line.starts_with("RELOCATION RECORDS FOR [") && line.ends_with("]:")) {
      in_relocations = line.substr(24, line.size() - 26);
      out.back().relocations[in_relocations];
    } else if (line.empty()) {
      in_relocations.clear();
    } else if (std::sscanf(l, "[%llu](sec%lld)(fl 0x%*x)(ty%llx)(scl%llu) (nx %llu) 0x%llx %n", &a,
                           &sec, &b, &c, &d, &e, &used) == 6 &&
               used > 0) {
      out.back().symbols.push_back({a, sec, b, c, d, e, line.substr(static_cast<size_t>(used))});
    } else if (!in_relocations.empty() &&
               std::sscanf(l, "%llx %s %s", &a, word.data(), other.data()) == 3) {
      out.back().relocations[in_relocations].push_back({a, word.data(), other.data()});
    } else if (std::sscanf(l, "%llu %s %llx %*x %*x %llx 2**%llu", &a, word.data(), &b, &c, &d) ==
               5) {
      char size[32];
      char offset[32];
      std::snprintf(size, sizeof size, "%llx", b);
      std::snprintf(offset, sizeof offset, "%llx", c);
      out.back().sections.push_back({word.data(), size, offset});
    }
  }
  return out;
}

// The name objdump gives a section: its long name where it has one.
std::string SectionName(const json& s) {
  return s["long_name"].is_null() ? s["name"].get<std::string>()
                                  : s["long_name"].get<std::string>();
}

// The plain tree's name of a .file symbol is ".file"; objdump names it by its
// file name, which the tree shows in the auxiliary record's row.
void ExpectSymbolsAgree(const json& sections, const json& symbols, const DumpedObject& dumped,
                        const std::map<uint64_t, std::string>& file_names) {
  ASSERT_EQ(symbols.size(), dumped.symbols.size());
  for (size_t i = 0; i < symbols.size(); ++i) {
    const json& s = symbols[i];
    const DumpedSymbol& d = dumped.symbols[i];
    SCOPED_TRACE(d.name);
    EXPECT_EQ(s["index"], d.index);
    if (s["storage_class"] == 103) {
      ASSERT_EQ(file_names.count(d.index), 1u);
      EXPECT_EQ(file_names.at(d.index), d.name);
    } else {
      EXPECT_EQ(s["name"], d.name);
    }
    EXPECT_EQ(s["value"], d.value);
    EXPECT_EQ(s["section"], d.section);
    EXPECT_EQ(s["type"], d.type);
    EXPECT_EQ(s["storage_class"], d.storage_class);
    EXPECT_EQ(s["aux"], d.aux);
  }
  ASSERT_EQ(sections.size(), dumped.sections.size());
  for (size_t i = 0; i < sections.size(); ++i) {
    const json& s = sections[i];
    const std::string name = SectionName(s);
    SCOPED_TRACE(name);
    EXPECT_EQ(name, dumped.sections[i][0]);
    EXPECT_EQ(s["rawsize"], std::stoull(dumped.sections[i][1], nullptr, 16));
    EXPECT_EQ(s["raw"], std::stoull(dumped.sections[i][2], nullptr, 16));
    const auto found = dumped.relocations.find(name);
    const size_t dumped_count = found == dumped.relocations.end() ? 0 : found->second.size();
    ASSERT_EQ(s["relocations"].size(), dumped_count);
    for (size_t r = 0; r < dumped_count; ++r) {
      const json& ours = s["relocations"][r];
      const DumpedRelocation& theirs = found->second[r];
      EXPECT_EQ(ours["offset"], theirs.offset);
      const uint64_t symbol = ours["symbol"];
      const auto named = std::find_if(symbols.begin(), symbols.end(),
                                      [&](const json& y) { return y["index"] == symbol; });
      ASSERT_NE(named, symbols.end());
      EXPECT_EQ((*named)["name"], theirs.symbol);
    }
  }
}

// The file names the plain tree's auxiliary rows give the .file symbols, by index.
std::map<uint64_t, std::string> FileNames(const ReadImage& r,
                                          const std::vector<std::string>& path) {
  std::map<uint64_t, std::string> names;
  const auto rows = r.Rows(path);
  for (size_t i = 0; i + 1 < rows.size(); ++i) {
    const std::string& value = rows[i][3];
    if (value.rfind(".file:", 0) != 0) continue;
    const std::string& next = rows[i + 1][3];
    const std::string prefix = "Имя файла: ";
    if (next.rfind(prefix, 0) == 0) {
      names[std::stoull(rows[i][2].substr(1))] = next.substr(prefix.size());
    }
  }
  return names;
}

// The rows of a node whose value holds text.
size_t RowsHolding(const std::vector<std::array<std::string, 4>>& rows, const std::string& text) {
  size_t n = 0;
  for (const auto& row : rows) n += row[3].find(text) != std::string::npos ? 1 : 0;
  return n;
}

constexpr const char* kCSource = R"(#include <stdio.h>
int counter = 3;
static int hidden(int x) { return x * counter; }
__attribute__((weak)) int weakfn(void) { return 1; }
extern int other(int);
int a_function_whose_name_is_longer_than_eight(int v) {
  printf("%d\n", hidden(v));
  return other(v) + weakfn();
}
)";
constexpr const char* kCppSource = R"(#include <vector>
template <typename T> T twice(T v) { return v + v; }
inline int shared_inline(int x) { return x * 3; }
int use(std::vector<int>& v) {
  v.push_back(twice(2));
  return shared_inline(static_cast<int>(v.size())) + static_cast<int>(twice<long>(v[0]));
}
)";

struct CompiledCase {
  const char* what;
  const char* compiler;
  const char* objdump;
  const char* source;
  const char* extension;
  const char* flags;
  const char* format;
  const char* relocation_type;  // a relocation type the tree names
};

TEST(Coff, ObjectsAgreeWithObjdump) {
  const CompiledCase cases[] = {
      {"C x86-64, debug sections with long names", "x86_64-w64-mingw32-gcc",
       "x86_64-w64-mingw32-objdump", kCSource, "c", "-g -O1", "COFF", "IMAGE_REL_AMD64_REL32"},
      {"C++ x86-64, COMDAT sections", "x86_64-w64-mingw32-g++", "x86_64-w64-mingw32-objdump",
       kCppSource, "cpp", "-O1", "COFF", "IMAGE_REL_AMD64_ADDR32NB"},
      {"C x86", "i686-w64-mingw32-gcc", "i686-w64-mingw32-objdump", kCSource, "c", "-O1", "COFF",
       "IMAGE_REL_I386_DIR32"},
      {"C++ x86", "i686-w64-mingw32-g++", "i686-w64-mingw32-objdump", kCppSource, "cpp", "-O1",
       "COFF", "IMAGE_REL_I386_REL32"},
      {"C x86-64, big object", "x86_64-w64-mingw32-gcc", "x86_64-w64-mingw32-objdump", kCSource,
       "c", "-g -Wa,-mbig-obj", "COFF bigobj", "IMAGE_REL_AMD64_REL32"},
  };
  TempDir dir;
  size_t ran = 0;
  for (const CompiledCase& c : cases) {
    SCOPED_TRACE(c.what);
    if (!Have(c.compiler) || !Have(c.objdump)) continue;
    const std::string source = dir.File(std::to_string(ran) + "." + c.extension);
    const std::string object = dir.File(std::to_string(ran) + ".o");
    WriteFile(source, std::vector<uint8_t>(c.source, c.source + std::string_view(c.source).size()));
    ASSERT_EQ(std::system((std::string(c.compiler) + " " + c.flags + " -c '" + source + "' -o '" +
                           object + "'")
                              .c_str()),
              0);
    ++ran;
    const std::vector<DumpedObject> dumped =
        ParseObjdump(Output(std::string(c.objdump) + " -h -r -t '" + object + "'"));
    ASSERT_EQ(dumped.size(), 1u);
    const ReadImage r(ReadFile(object));
    const json j = r.Json("x.o");
    EXPECT_TRUE(j["error"].is_null());
    EXPECT_EQ(j["format"], c.format);
    EXPECT_FALSE(j["string_table"].is_null());
    EXPECT_GT(j["symbols"].size(), 5u);
    ExpectSymbolsAgree(j["sections"], j["symbols"], dumped[0], FileNames(r, {"Символы COFF"}));
    // The warnings are none, and the tree names the machine's relocation types.
    EXPECT_EQ(j["warnings"].size(), 0u) << j["warnings"].dump();
    size_t named = 0;
    for (const pe::Node& s : r.Find({"Секции COFF"})->children) {
      named += RowsHolding(r.Rows({"Секции COFF", s.title}), c.relocation_type);
    }
    EXPECT_GT(named, 0u);
  }
  if (ran == 0) GTEST_SKIP() << "no MinGW compiler and objdump (install-deps test installs them)";
}

// The relocation types of each machine by their IMAGE_REL_ names, against
// llvm-objdump on objects clang compiles for the four Windows targets.
TEST(Coff, RelocationTypesAgreeWithLlvmObjdump) {
  if (!Have("clang-14") || !Have("llvm-objdump-14")) {
    GTEST_SKIP()
        << "clang-14 or llvm-objdump-14 is not installed (install-deps test installs them)";
  }
  const char* const targets[] = {"aarch64-pc-windows-msvc", "thumbv7-pc-windows-msvc",
                                 "x86_64-pc-windows-msvc", "i686-pc-windows-msvc"};
  const std::string source_text =
      "extern int other(int);\nint counter = 3;\nstatic int table[4] = {1, 2, 3, 4};\n"
      "int f(int v) { return other(v) + counter + table[v & 3]; }\n";
  TempDir dir;
  const std::string source = dir.File("r.c");
  WriteFile(source, std::vector<uint8_t>(source_text.begin(), source_text.end()));
  for (const char* target : targets) {
    SCOPED_TRACE(target);
    const std::string object = dir.File(std::string(target) + ".o");
    ASSERT_EQ(std::system(("clang-14 --target=" + std::string(target) + " -O1 -c '" + source +
                           "' -o '" + object + "'")
                              .c_str()),
              0);
    const std::vector<DumpedObject> dumped =
        ParseObjdump(Output("llvm-objdump-14 -r '" + object + "'"));
    ASSERT_EQ(dumped.size(), 1u);
    const ReadImage r(ReadFile(object));
    const json j = r.Json("r.o");
    EXPECT_EQ(j["format"], "COFF");
    const auto machine = j["machine"].get<uint16_t>();
    size_t compared = 0;
    for (const json& s : j["sections"]) {
      const auto theirs = dumped[0].relocations.find(SectionName(s));
      const size_t count = theirs == dumped[0].relocations.end() ? 0 : theirs->second.size();
      ASSERT_EQ(s["relocations"].size(), count) << SectionName(s);
      for (size_t i = 0; i < count; ++i) {
        const json& ours = s["relocations"][i];
        const char* name = pe::present::RelocationTypeName(machine, ours["type"].get<uint16_t>());
        ASSERT_NE(name, nullptr) << ours.dump();
        EXPECT_EQ(name, theirs->second[i].type);
        EXPECT_EQ(ours["offset"], theirs->second[i].offset);
        ++compared;
      }
    }
    EXPECT_GE(compared, 3u);
  }
}

// The symbols' auxiliary records, decoded in the tree: a weak external names
// its fallback, a COMDAT section its selection, a function its definition.
TEST(Coff, AuxiliaryRecordsAreDecoded) {
  if (!Have("x86_64-w64-mingw32-g++")) GTEST_SKIP() << "x86_64-w64-mingw32-g++ is not installed";
  TempDir dir;
  const std::string source = dir.File("w.cpp");
  const std::string text = std::string(kCppSource) + kCSource + "\n";
  WriteFile(source, std::vector<uint8_t>(text.begin(), text.end()));
  ASSERT_EQ(
      std::system(
          ("x86_64-w64-mingw32-g++ -O1 -c '" + source + "' -o '" + dir.File("w.o") + "'").c_str()),
      0);
  const ReadImage r(ReadFile(dir.File("w.o")));
  const auto rows = r.Rows({"Символы COFF"});
  EXPECT_GT(RowsHolding(rows, "IMAGE_WEAK_EXTERN_SEARCH_NOLIBRARY"), 0u);
  EXPECT_GT(RowsHolding(rows, "IMAGE_COMDAT_SELECT_ANY"), 0u);
  EXPECT_GT(RowsHolding(rows, "Определение функции"), 0u);
  EXPECT_GT(RowsHolding(rows, "IMAGE_SYM_CLASS_WEAK_EXTERNAL"), 0u);
}

// Every mangled symbol of a C++ object has its demangled form beside its
// name, as the C++ runtime's c++filt gives it; a plain C name has none.
TEST(Coff, MangledSymbolsAreDemangledAsCxxfiltDoes) {
  if (!Have("x86_64-w64-mingw32-g++") || !Have("c++filt")) {
    GTEST_SKIP() << "x86_64-w64-mingw32-g++ or c++filt is not installed";
  }
  TempDir dir;
  const std::string source = dir.File("m.cpp");
  const std::string text = std::string(kCppSource) + kCSource + "\n";
  WriteFile(source, std::vector<uint8_t>(text.begin(), text.end()));
  ASSERT_EQ(
      std::system(
          ("x86_64-w64-mingw32-g++ -O1 -c '" + source + "' -o '" + dir.File("m.o") + "'").c_str()),
      0);
  const ReadImage r(ReadFile(dir.File("m.o")));
  const json j = r.Json("m.o", false);
  size_t mangled = 0;
  for (const json& symbol : j["symbols"]) {
    const std::string name = symbol["name"];
    if (!name.starts_with("_Z")) {
      EXPECT_FALSE(symbol.contains("demangled")) << name;
      continue;
    }
    ASSERT_TRUE(symbol.contains("demangled")) << name;
    std::string theirs = Output("c++filt -i '" + name + "'");
    while (!theirs.empty() && theirs.back() == '\n') theirs.pop_back();
    EXPECT_EQ(symbol["demangled"], theirs) << name;
    ++mangled;
  }
  EXPECT_GE(mangled, 3u);
  // The tree shows each below its symbol.
  EXPECT_EQ(RowsHolding(r.Rows({"Символы COFF"}), "use(std::vector<int, std::allocator<int> >&)"),
            1u);
}

TEST(Coff, ImageSymbolTableAgreesWithObjdump) {
  if (!Have("x86_64-w64-mingw32-gcc") || !Have("x86_64-w64-mingw32-objdump")) {
    GTEST_SKIP() << "x86_64-w64-mingw32-gcc or objdump is not installed";
  }
  TempDir dir;
  const std::string source = dir.File("p.c");
  const std::string text =
      std::string(kCSource) + "int other(int v) { return v; }\n" +
      "int main(void) { return a_function_whose_name_is_longer_than_eight(1); }\n";
  WriteFile(source, std::vector<uint8_t>(text.begin(), text.end()));
  const std::string exe = dir.File("p.exe");
  ASSERT_EQ(std::system(("x86_64-w64-mingw32-gcc -g '" + source + "' -o '" + exe + "'").c_str()),
            0);
  const std::vector<DumpedObject> dumped =
      ParseObjdump(Output("x86_64-w64-mingw32-objdump -t '" + exe + "'"));
  ASSERT_EQ(dumped.size(), 1u);
  ASSERT_GT(dumped[0].symbols.size(), 100u);
  const ReadImage r(ReadFile(exe));
  const json j = r.Json("p.exe");
  EXPECT_EQ(j["format"], "PE32+");
  const json& symbols = j["symbols"];
  ASSERT_EQ(symbols.size(), dumped[0].symbols.size());
  const std::map<uint64_t, std::string> files = FileNames(r, {"Символы COFF"});
  for (size_t i = 0; i < symbols.size(); ++i) {
    const DumpedSymbol& d = dumped[0].symbols[i];
    SCOPED_TRACE(d.name);
    EXPECT_EQ(symbols[i]["index"], d.index);
    if (symbols[i]["storage_class"] != 103) {
      EXPECT_EQ(symbols[i]["name"], d.name);
    }
    EXPECT_EQ(symbols[i]["section"], d.section);
    EXPECT_EQ(symbols[i]["storage_class"], d.storage_class);
    EXPECT_EQ(symbols[i]["aux"], d.aux);
  }
  // The overlay says where the two tables lie.
  EXPECT_TRUE(r.Value({"Оверлей"}, "Таблица символов COFF").has_value());
  EXPECT_TRUE(r.Value({"Оверлей"}, "Таблица строк COFF").has_value());
}

TEST(Coff, ImportLibraryAgreesWithObjdump) {
  if (!Have("x86_64-w64-mingw32-dlltool") || !Have("x86_64-w64-mingw32-objdump")) {
    GTEST_SKIP() << "x86_64-w64-mingw32-dlltool or objdump is not installed";
  }
  TempDir dir;
  const std::string def =
      "LIBRARY foo.dll\nEXPORTS\nalpha @1\nbeta @7 NONAME\ngamma DATA\n"
      "a_name_longer_than_fifteen_bytes\n";
  WriteFile(dir.File("foo.def"), std::vector<uint8_t>(def.begin(), def.end()));
  const std::string lib = dir.File("libfoo.a");
  ASSERT_EQ(std::system(("x86_64-w64-mingw32-dlltool -d '" + dir.File("foo.def") + "' -l '" + lib +
                         "' -D foo.dll")
                            .c_str()),
            0);
  const std::vector<DumpedObject> dumped =
      ParseObjdump(Output("x86_64-w64-mingw32-objdump -h -r -t '" + lib + "'"));
  const ReadImage r(ReadFile(lib));
  const json j = r.Json("libfoo.a");
  EXPECT_EQ(j["format"], "archive");
  EXPECT_TRUE(j["error"].is_null());
  std::vector<json> objects;
  for (const json& m : j["members"]) {
    if (m["kind"] == "object") objects.push_back(m);
  }
  ASSERT_EQ(objects.size(), dumped.size());
  ASSERT_EQ(objects.size(), 6u);  // the head, the tail and one a function
  EXPECT_EQ(j["members"][0]["kind"], "linker");
  for (size_t i = 0; i < objects.size(); ++i) {
    SCOPED_TRACE(dumped[i].name);
    EXPECT_EQ(objects[i]["name"], dumped[i].name);
    EXPECT_EQ(objects[i]["machine"], 0x8664);
    const std::string title = std::to_string(objects[i]["index"].get<uint64_t>() + 1) + ": " +
                              objects[i]["name"].get<std::string>();
    ExpectSymbolsAgree(objects[i]["sections"], objects[i]["symbols"], dumped[i],
                       FileNames(r, {"Архив", title}));
  }
  // nm's names of the whole archive are the members' external symbols.
  const std::string nm = Output("x86_64-w64-mingw32-nm -P '" + lib + "'");
  size_t external = 0;
  for (const json& m : objects) {
    for (const json& s : m["symbols"]) {
      if (s["storage_class"] == 2) {
        ++external;
        EXPECT_NE(nm.find(s["name"].get<std::string>() + " "), std::string::npos) << s["name"];
      }
    }
  }
  EXPECT_GT(external, 4u);
}

// ---- broken files, built here

std::vector<std::string> WarningIds(const json& j) {
  std::vector<std::string> ids;
  for (const json& w : j["warnings"]) ids.push_back(w["id"]);
  return ids;
}

TEST(Coff, SmallObjectReadsWhole) {
  const ReadImage r(CoffObjectBytes());
  const json j = r.Json("x.o");
  EXPECT_EQ(j["format"], "COFF");
  EXPECT_EQ(j["machine"], 0x8664);
  ASSERT_EQ(j["symbols"].size(), 3u);
  EXPECT_EQ(j["symbols"][2]["name"], "target");
  EXPECT_EQ(j["symbols"][2]["index"], 3);
  EXPECT_EQ(j["sections"][0]["relocations"],
            json::parse(R"([{"offset": 0, "symbol": 3, "type": 2}])"));
  EXPECT_EQ(j["string_table"], json::parse(R"({"offset": 184, "size": 4})"));
  EXPECT_TRUE(WarningIds(j).empty()) << j["warnings"].dump();
  EXPECT_EQ(RowsHolding(r.Rows({"Секции COFF", "1: .text"}),
                        "2h (IMAGE_REL_AMD64_ADDR32), символ [3] target"),
            1u);
}

struct BrokenCase {
  const char* what;
  std::vector<uint8_t> bytes;
  std::string warning;
  size_t symbols;                     // as the JSON lists them
  const char* node = "Символы COFF";  // the node that shows the problem
};

TEST(Coff, BrokenObjectsWarnAndReadWhatTheyHold) {
  std::vector<BrokenCase> cases;
  {
    // NumberOfSymbols FFFFFFFFh: the four records the file holds (the
    // string table's dword among them) and no more, nothing allocated for
    // the count.
    std::vector<uint8_t> b = CoffObjectBytes();
    PutLe(b, kCoffSymbolCount, 0xFFFFFFFF, 4);
    cases.push_back({"symbol count FFFFFFFFh", b, "coff-symbols-past-end", 3});
  }
  {
    std::vector<uint8_t> b = CoffObjectBytes();
    PutLe(b, kCoffStrings, 0x10000, 4);
    cases.push_back({"string table past the end", b, "coff-strings-past-end", 3});
  }
  {
    // The last symbol says it has 9 auxiliary records; the table ends after it.
    std::vector<uint8_t> b = CoffObjectBytes();
    PutLe(b, kCoffSymbols + 3 * 18 + 17, 9, 1);
    cases.push_back({"aux records off the table", b, "coff-aux-past-table", 3});
  }
  {
    std::vector<uint8_t> b = CoffObjectBytes();
    PutLe(b, kCoffRelocationCount, 0x7000, 2);
    cases.push_back({"relocations past the end", b, "coff-relocations-past-end", 3, "Секции COFF"});
  }
  {
    // A long name in the string table past its end: the name is empty, no read outside.
    std::vector<uint8_t> b = CoffObjectBytes();
    PutLe(b, kCoffSymbols + 2 * 18, 0, 4);
    PutLe(b, kCoffSymbols + 2 * 18 + 4, 0x7FFFFFFF, 4);
    cases.push_back({"name past the string table", b, "", 3});
  }
  for (const BrokenCase& c : cases) {
    SCOPED_TRACE(c.what);
    const ReadImage r(c.bytes);
    const json j = r.Json("x.o");
    EXPECT_EQ(j["format"], "COFF");
    EXPECT_EQ(j["symbols"].size(), c.symbols);
    const std::vector<std::string> ids = WarningIds(j);
    if (c.warning.empty()) {
      EXPECT_TRUE(ids.empty()) << j["warnings"].dump();
    } else {
      EXPECT_EQ(ids, std::vector<std::string>{c.warning});
    }
    EXPECT_TRUE(ExpectProblemsWarn(r, {c.node}).empty());
    if (!c.warning.empty()) {
      EXPECT_EQ(j["warnings"][0]["node"][0], c.node);
    }
  }
}

// Line numbers (which MinGW does not write): a function's start by its
// symbol, then lines by address, after the section's relocations.
TEST(Coff, LineNumbersFollowTheRelocations) {
  std::vector<uint8_t> b = CoffObjectBytes();
  const size_t lines = b.size();
  PutLe(b, lines, 2, 4);  // the function: symbol 2 ("sym")
  PutLe(b, lines + 4, 0, 2);
  PutLe(b, lines + 6, 0x10, 4);
  PutLe(b, lines + 10, 7, 2);
  PutLe(b, 20 + 28, lines, 4);  // PointerToLinenumbers
  PutLe(b, 20 + 34, 2, 2);      // NumberOfLinenumbers
  const ReadImage r(b);
  const auto rows = r.Rows({"Секции COFF", "1: .text"});
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(rows[rows.size() - 2][2], "Функция: символ [2]");
  EXPECT_EQ(rows.back()[2], "Строка 7");
  EXPECT_EQ(rows.back()[3], "00000010");
  EXPECT_EQ(r.Find({"Секции COFF", "1: .text"})->entries, 3u);  // a relocation, two lines
  // Past the end of the file, they warn and the file's lines are read.
  PutLe(b, 20 + 34, 900, 2);
  const ReadImage cut(b);
  EXPECT_EQ(WarningIds(cut.Json("x.o")), std::vector<std::string>{"coff-lines-past-end"});
}

TEST(Coff, CapsLeaveTheRestOutAndWarn) {
  pe::Limits limits;
  limits.coff_symbols = 2;
  const ReadImage r(CoffObjectBytes(), limits);
  const json j = r.Json("x.o");
  EXPECT_EQ(j["symbols"].size(), 1u);  // ".file" and its aux record
  const auto rows = r.Rows({"Символы COFF"});
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.back()[2], pe::kLeftOutName);
  EXPECT_EQ(WarningIds(j), std::vector<std::string>{"coff-symbols-capped"});
  // And an archive's members past their cap.
  limits.archive_members = 1;
  const ReadImage archive(ArchiveBytes(), limits);
  const json a = archive.Json("x.lib");
  EXPECT_EQ(a["members"].size(), 1u);
  EXPECT_EQ(WarningIds(a), std::vector<std::string>{"archive-members-capped"});
  EXPECT_EQ(archive.Rows({"Архив"}).back()[2], pe::kLeftOutName);
}

TEST(Coff, ArchiveMembersAndImportObjects) {
  const ReadImage r(ArchiveBytes());
  const json j = r.Json("x.lib");
  EXPECT_EQ(j["format"], "archive");
  ASSERT_EQ(j["members"].size(), 3u);
  EXPECT_EQ(j["members"][0]["kind"], "long_names");
  const json& import = j["members"][1];
  EXPECT_EQ(import["kind"], "import");
  EXPECT_EQ(import["name"], "KERNEL32.dll");
  EXPECT_EQ(import["import"], json::parse(R"({"dll": "KERNEL32.dll", "name": "_Beep@8",
      "machine": 332, "ordinal": null, "hint": 42, "type": "IMPORT_OBJECT_CODE",
      "name_type": "IMPORT_OBJECT_NAME_UNDECORATE"})"));
  const json& object = j["members"][2];
  EXPECT_EQ(object["kind"], "object");
  EXPECT_EQ(object["name"], "a_member_name_of_many_bytes.obj");
  EXPECT_EQ(object["symbols"].size(), 3u);
  EXPECT_EQ(object["sections"][0]["relocations"].size(), 1u);
  EXPECT_TRUE(WarningIds(j).empty()) << j["warnings"].dump();
  EXPECT_EQ(r.Value({"Архив", "2: KERNEL32.dll"}, "DLL"), "KERNEL32.dll");
}

TEST(Coff, BrokenArchivesWarn) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::string warning;
    size_t members;
  };
  std::vector<Case> cases;
  {
    std::vector<uint8_t> b = ArchiveBytes();
    b.resize(b.size() - 40);  // the last member's size now runs past the end
    cases.push_back({"member past the end", b, "archive-member-past-end", 3});
  }
  {
    std::vector<uint8_t> b = ArchiveBytes();
    b[8 + 58] = 'x';  // the first header's end mark
    cases.push_back({"header without its end mark", b, "archive-member-header-bad", 0});
  }
  {
    std::vector<uint8_t> b = ArchiveBytes();
    PutText(b, 8 + 48, "12x");
    cases.push_back({"size that is no number", b, "archive-member-header-bad", 0});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ReadImage r(c.bytes);
    const json j = r.Json("x.lib");
    EXPECT_EQ(j["members"].size(), c.members);
    EXPECT_EQ(WarningIds(j), std::vector<std::string>{c.warning});
    ExpectProblemsWarn(r, {"Архив"});
  }
}

}  // namespace
}  // namespace tarvil::testing
