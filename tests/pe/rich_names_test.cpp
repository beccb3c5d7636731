// The Rich header's entries named: each product id's name, tool and Visual
// Studio version, from the generated table, in the rows and the JSON.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image_builder.h"
#include "import_tables.h"
#include "pe/rich_products.h"
#include "structure_support.h"

namespace tarvil::testing {
namespace {

struct Named {
  RichRecord entry;
  const char* name;     // null: not in the table
  const char* tool;     // null: none known
  const char* version;  // null: none known
  const char* row;      // what the row's value says after the entry's numbers ("" nothing)
};

const std::vector<Named> kNamed = {
    {{0x0105, 24215, 3},
     "Utc1900_CPP",
     "cpp_compiler",
     "Visual Studio 2015 (14.0)",
     "; Utc1900_CPP, компилятор C++, Visual Studio 2015 (14.0)"},
    {{0x0104, 26715, 2},
     "Utc1900_C",
     "c_compiler",
     "Visual Studio 2017 (14.1x)",
     "; Utc1900_C, компилятор C, Visual Studio 2017 (14.1x)"},
    {{0x0102, 29913, 1},
     "Linker1400",
     "linker",
     "Visual Studio 2019 (14.2x)",
     "; Linker1400, компоновщик, Visual Studio 2019 (14.2x)"},
    {{0x0103, 33523, 9},
     "Masm1400",
     "assembler",
     "Visual Studio 2022 (14.3x)",
     "; Masm1400, ассемблер MASM, Visual Studio 2022 (14.3x)"},
    {{0x00FF, 30795, 1},
     "Cvtres1400",
     "resource_compiler",
     "Visual Studio 2022 (14.3x)",
     "; Cvtres1400, компилятор ресурсов (cvtres), Visual Studio 2022 (14.3x)"},
    {{0x0101, 27508, 40},
     "Implib1400",
     "import_library",
     "Visual Studio 2019 (14.2x)",
     "; Implib1400, библиотека импорта, Visual Studio 2019 (14.2x)"},
    {{0x0100, 24210, 1},
     "Export1400",
     "export",
     "Visual Studio 2015 (14.0)",
     "; Export1400, экспорт, Visual Studio 2015 (14.0)"},
    {{0x0109, 30133, 4},
     "Utc1900_LTCG_CPP",
     "ltcg_cpp",
     "Visual Studio 2019 (14.2x)",
     "; Utc1900_LTCG_CPP, генерация кода при компоновке, C++, Visual Studio 2019 (14.2x)"},
    // Older ids carry their version in the id, whatever the build.
    {{0x0084, 30729, 12},
     "Utc1500_CPP",
     "cpp_compiler",
     "Visual Studio 2008 (9.0)",
     "; Utc1500_CPP, компилятор C++, Visual Studio 2008 (9.0)"},
    {{0x0093, 30729, 7},
     "Implib900",
     "import_library",
     "Visual Studio 2008 (9.0)",
     "; Implib900, библиотека импорта, Visual Studio 2008 (9.0)"},
    {{0x00E3, 21005, 1},
     "Utc1800_CVTCIL_CPP",
     "cil_cpp",
     "Visual Studio 2013 (12.0)",
     "; Utc1800_CVTCIL_CPP, компилятор C++ в CIL, Visual Studio 2013 (12.0)"},
    {{0x005D, 3077, 2},
     "Implib710",
     "import_library",
     "Visual Studio .NET 2003 (7.1)",
     "; Implib710, библиотека импорта, Visual Studio .NET 2003 (7.1)"},
    // Imports of objects without comp.id: a tool, no version.
    {{0x0001, 0, 131}, "Import0", "import", nullptr, "; Import0, импорт"},
    // Older ids: the version their name carries; none for an assembler's.
    {{0x0004, 8447, 1},
     "Linker600",
     "linker",
     "Visual C++ 6.0",
     "; Linker600, компоновщик, Visual C++ 6.0"},
    {{0x000A, 8047, 9},
     "Utc12_C",
     "c_compiler",
     "Visual C++ 6.0",
     "; Utc12_C, компилятор C, Visual C++ 6.0"},
    {{0x001D, 9466, 2},
     "Utc13_CPP",
     "cpp_compiler",
     "Visual Studio .NET 2002 (7.0)",
     "; Utc13_CPP, компилятор C++, Visual Studio .NET 2002 (7.0)"},
    {{0x000E, 7299, 30}, "Masm613", "assembler", nullptr, "; Masm613, ассемблер MASM"},
    // An unknown product: 0, and one past the table.
    {{0x0000, 0, 5}, "Unknown", nullptr, nullptr, "; Unknown"},
    {{0x010F, 30000, 1}, nullptr, nullptr, nullptr, ""},
    {{0xFFFF, 0xFFFF, 1}, nullptr, nullptr, nullptr, ""},
};

std::vector<uint8_t> Image(const std::vector<RichRecord>& entries) {
  SectionBytes s(0x1000);
  s.Zeros(16);
  ImageLayout layout = OneSection(false, s, {});
  layout.stub = RichStub(entries, 0x1234ABCD);
  return BuildImage(layout);
}

TEST(RichNames, EntriesNamedInRowsAndJson) {
  std::vector<RichRecord> entries;
  for (const Named& n : kNamed) entries.push_back(n.entry);
  ReadImage r(Image(entries));
  const nlohmann::json j = r.Json()["rich"]["entries"];
  ASSERT_EQ(j.size(), kNamed.size());
  const auto rows = r.Rows({"Заголовок Rich"});
  for (size_t i = 0; i < kNamed.size(); ++i) {
    const Named& n = kNamed[i];
    SCOPED_TRACE(n.name == nullptr ? "unknown" : n.name);
    auto string_or_null = [](const char* text) {
      return text == nullptr ? nlohmann::json(nullptr) : nlohmann::json(text);
    };
    EXPECT_EQ(j[i]["product"], n.entry.product);
    EXPECT_EQ(j[i]["product_name"], string_or_null(n.name));
    EXPECT_EQ(j[i]["tool"], string_or_null(n.tool));
    EXPECT_EQ(j[i]["vs_version"], string_or_null(n.version));
    // The entry's row: "Запись N" after DanS and the padding.
    const auto& row = rows.at(2 + i);
    ASSERT_EQ(row[2], "Запись " + std::to_string(i + 1));
    const std::string numbers = "объектов " + std::to_string(n.entry.count);
    const size_t at = row[3].find(numbers);
    ASSERT_NE(at, std::string::npos) << row[3];
    EXPECT_EQ(row[3].substr(at + numbers.size()), n.row);
  }
}

// The generated table: every id from 0 stands at its own place, and the
// tools of the ids that name a compiler of C or C++ say so.
TEST(RichNames, TableIsWholeAndItsToolsFollowTheNames) {
  uint16_t id = 0;
  for (; pe::FindRichProduct(id) != nullptr; ++id) {
    const pe::RichProduct& p = *pe::FindRichProduct(id);
    SCOPED_TRACE(p.name);
    EXPECT_EQ(p.id, id);
    const std::string name = p.name;
    if (name.starts_with("Utc") && name.ends_with("_CPP") &&
        name.find("_LTCG") == std::string::npos && name.find("_POGO") == std::string::npos &&
        name.find("_CVTCIL") == std::string::npos) {
      EXPECT_EQ(p.tool, pe::RichTool::kCppCompiler);
    }
    if (name.starts_with("Linker")) {
      EXPECT_EQ(p.tool, pe::RichTool::kLinker);
    }
    if (name.starts_with("Masm")) {
      EXPECT_EQ(p.tool, pe::RichTool::kAssembler);
    }
  }
  EXPECT_EQ(id, 0x010F);
}

}  // namespace
}  // namespace tarvil::testing
