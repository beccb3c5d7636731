// Demangled names: the demangler itself, its peers c++filt and llvm-undname,
// and the "demangled" keys and rows beside mangled exports and imports.
#include "text/demangle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files.h"
#include "image_builder.h"
#include "import_tables.h"
#include "structure_support.h"

namespace tarvil::testing {
namespace {

// Names of MSVC's scheme as cl.exe writes them: functions, members,
// operators, templates, data, vtables and special names.
const std::vector<std::string> kMsvcNames = {
    "?x@@3HA",
    "?f@@YAHH@Z",
    "?f@@YGXPAD@Z",
    "?push_back@?$vector@HV?$allocator@H@std@@@std@@QEAAXAEBH@Z",
    "??0Widget@ui@@QEAA@XZ",
    "??1Widget@ui@@UEAA@XZ",
    "??_7Widget@ui@@6B@",
    "??2@YAPEAX_K@Z",
    "??3@YAXPEAX@Z",
    "??4Widget@ui@@QEAAAEAV01@AEBV01@@Z",
    "?size@?$basic_string@DU?$char_traits@D@std@@V?$allocator@D@2@@std@@QEBA_KXZ",
    "?get@Box@@QBEPBDXZ",
    "??_GWidget@ui@@UEAAPEAXI@Z",
    "?Run@Task@@SAXP6AXPEAX@Z0@Z",
    "??$Make@H@@YAPEAHXZ",
};

// The lines a tool prints for names fed to its standard input one a line.
std::vector<std::string> RunFilter(const std::string& tool, const std::vector<std::string>& names) {
  TempDir dir;
  const std::string input = dir.File("names.txt");
  {
    std::ofstream out(input);
    for (const std::string& n : names) out << n << '\n';
  }
  std::vector<std::string> lines;
  FILE* pipe = popen((tool + " < '" + input + "' 2>&1").c_str(), "r");
  if (pipe == nullptr) return lines;
  std::string text;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
  pclose(pipe);
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return lines;
}

bool HaveTool(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// What a name reads as: its demangled form, or the name itself.
std::string Shown(const std::string& name) {
  return Demangle(name).value_or(name);
}

TEST(Demangle, ItaniumMsvcAndWhatStaysAsItIs) {
  struct Case {
    const char* name;
    const char* expected;  // null: not demangled
  };
  const Case cases[] = {
      {"_ZNSt6locale5facetD0Ev", "std::locale::facet::~facet()"},
      // i686 MinGW's leading underscore
      {"__ZNSt6locale5facetD0Ev", "std::locale::facet::~facet()"},
      {"_Z3addii", "add(int, int)"},
      {"_ZTVN10__cxxabiv117__class_type_infoE", "vtable for __cxxabiv1::__class_type_info"},
      {"?x@@3HA", "int x"},
      {"?f@@YAHH@Z", "int __cdecl f(int)"},
      // plain C names, which no demangler is asked about
      {"CreateFileW", nullptr},
      {"_start", nullptr},
      {"Z3addii", nullptr},
      {"?", nullptr},
      {"", nullptr},
      // mangled-looking names that do not demangle
      {"_Z", nullptr},
      {"_Zfoo", nullptr},
      {"?bad", nullptr},
      {"??", nullptr},
      // bytes no compiler writes in a name
      {"_Z3add\xE9i", nullptr},
      {"_Z3add ii", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string> d = Demangle(c.name);
    if (c.expected == nullptr) {
      EXPECT_FALSE(d.has_value()) << *d;
    } else {
      EXPECT_EQ(d, std::optional<std::string>(c.expected));
    }
  }
  // A name with a NUL inside, and a very long one, are not taken.
  EXPECT_FALSE(Demangle(std::string_view("_Z3addii\0x", 10)).has_value());
  EXPECT_FALSE(Demangle("_Z" + std::string(100000, 'S')).has_value());
}

TEST(Demangle, MsvcNamesAgreeWithLlvmUndname) {
  if (!HaveTool("llvm-undname-14")) GTEST_SKIP() << "llvm-undname-14 (llvm-14-tools) is absent";
  // llvm-undname prints each name, then its demangled form or an error, then
  // an empty line.
  const std::vector<std::string> lines = RunFilter("llvm-undname-14", kMsvcNames);
  ASSERT_GE(lines.size(), 3 * kMsvcNames.size() - 1);
  for (size_t i = 0; i < kMsvcNames.size(); ++i) {
    SCOPED_TRACE(kMsvcNames[i]);
    ASSERT_EQ(lines[3 * i], kMsvcNames[i]);
    const std::string& theirs = lines[3 * i + 1];
    ASSERT_EQ(theirs.rfind("error:", 0), std::string::npos) << theirs;
    EXPECT_EQ(Shown(kMsvcNames[i]), theirs);
  }
}

// Every mangled export of MinGW's libstdc++-6.dll, read by the reader of the
// whole file, as c++filt -i shows it: "demangled" beside the name where it
// demangles, none where c++filt too leaves the name as it is.
TEST(Demangle, LibstdcxxExportsAgreeWithCxxfilt) {
  if (!HaveTool("c++filt")) GTEST_SKIP() << "c++filt (binutils) is absent";
  std::string dll;
  std::error_code ec;
  for (const auto& entry :
       std::filesystem::directory_iterator("/usr/lib/gcc/x86_64-w64-mingw32", ec)) {
    const std::filesystem::path p = entry.path() / "libstdc++-6.dll";
    if (std::filesystem::exists(p)) dll = p.string();
  }
  if (dll.empty()) GTEST_SKIP() << "no libstdc++-6.dll of g++-mingw-w64-x86-64";
  ReadImage r(ReadFile(dll), pe::Limits{}, pe::Fingerprints::kSkip);
  const nlohmann::json j = r.Json("libstdc++-6.dll", false);
  ASSERT_TRUE(j["exports"].is_object());
  std::vector<std::string> names;
  std::vector<nlohmann::json> functions;
  for (const nlohmann::json& f : j["exports"]["functions"]) {
    if (!f["name"].is_string()) continue;
    const std::string name = f["name"].get<std::string>();
    if (!LooksMangled(name)) {
      EXPECT_FALSE(f.contains("demangled")) << name;
      continue;
    }
    names.push_back(name);
    functions.push_back(f);
  }
  ASSERT_GT(names.size(), 1000u);
  // -i: the standard names as the C++ runtime's demangler writes them
  // ("std::string", not its whole template).
  const std::vector<std::string> theirs = RunFilter("c++filt -i", names);
  ASSERT_EQ(theirs.size(), names.size());
  size_t demangled = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    if (theirs[i] == names[i]) {
      EXPECT_FALSE(functions[i].contains("demangled"));
    } else {
      ASSERT_TRUE(functions[i].contains("demangled"));
      EXPECT_EQ(functions[i]["demangled"], theirs[i]);
      ++demangled;
    }
  }
  EXPECT_GT(demangled, 1000u);
}

// The keys and rows beside mangled names of exports and imports, PE32 and
// PE32+: "demangled" right after "name" and a row "Имя C++" below the name's
// row, only where the name demangles.
TEST(Demangle, ExportAndImportRowsAndKeys) {
  const std::string itanium = "_ZNSt6locale5facetD0Ev";
  const std::string msvc = "?f@@YAHH@Z";
  const std::string broken = "_Zfoo";
  for (bool plus : {false, true}) {
    SCOPED_TRACE(plus ? "PE32+" : "PE32");
    SectionBytes s(0x1000);
    s.Zeros(0x20);
    const BuiltExports e =
        AddExports(s, "cxx.dll", 1, 0, {{0x1100, ""}, {0x1200, ""}, {0x1300, ""}, {0x1400, ""}},
                   {{broken, 0}, {itanium, 1}, {msvc, 2}, {"plain", 3}});
    const BuiltTable t =
        AddImports(s, {{"lib.dll", {{itanium}, {"CloseHandle"}, {msvc}, {broken}}}}, plus);
    ReadImage r(BuildImage(OneSection(plus, s, {{0, {e.rva, e.size}}, {1, {t.rva, t.size}}})));
    const nlohmann::json j = r.Json();
    const nlohmann::json& exported = j["exports"]["functions"];
    ASSERT_EQ(exported.size(), 4u);
    const nlohmann::json& imported = j["imports"][0]["functions"];
    ASSERT_EQ(imported.size(), 4u);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {broken, ""},
        {itanium, "std::locale::facet::~facet()"},
        {msvc, "int __cdecl f(int)"},
        {"plain", ""}};
    for (size_t i = 0; i < 4; ++i) {
      const auto& [name, demangled] = expected[i];
      EXPECT_EQ(exported[i]["name"], name);
      EXPECT_EQ(exported[i].contains("demangled"), !demangled.empty()) << name;
      if (!demangled.empty()) {
        EXPECT_EQ(exported[i]["demangled"], demangled);
      }
    }
    // The key stands right after "name", as the other keys of the imports are written.
    EXPECT_EQ(imported[0].dump(),
              R"j({"demangled":"std::locale::facet::~facet()","hint":0,"iat_rva":)j" +
                  std::to_string(imported[0]["iat_rva"].get<uint32_t>()) + R"(,"name":")" +
                  itanium + R"(","ordinal":null})");
    EXPECT_FALSE(imported[1].contains("demangled"));
    EXPECT_EQ(imported[2]["demangled"], "int __cdecl f(int)");
    EXPECT_FALSE(imported[3].contains("demangled"));
    // The rows: each mangled name that demangles is followed by its form.
    auto follows = [](const std::vector<std::array<std::string, 4>>& rows,
                      const std::string& name) {
      for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i][2] == name) {
          return i + 1 < rows.size() && rows[i + 1][2] == "Имя C++" ? rows[i + 1][3]
                                                                    : std::string();
        }
      }
      return std::string("(no row)");
    };
    const auto export_rows = r.Rows({"Экспорт"});
    const auto import_rows = r.Rows({"Импорт", "lib.dll"});
    for (const auto* rows : {&export_rows, &import_rows}) {
      EXPECT_EQ(follows(*rows, itanium), "std::locale::facet::~facet()");
      EXPECT_EQ(follows(*rows, msvc), "int __cdecl f(int)");
      EXPECT_EQ(follows(*rows, broken), "");
    }
    EXPECT_EQ(follows(export_rows, "plain"), "");
    EXPECT_EQ(follows(import_rows, "CloseHandle"), "");
  }
}

}  // namespace
}  // namespace tarvil::testing
