// The headers and the image mapping of the reader of the whole file.
#include <gtest/gtest.h>

#include "image_builder.h"
#include "import_tables.h"
#include "structure_support.h"

namespace tarvil::testing {
namespace {

ImageLayout TwoSections(bool plus) {
  ImageLayout l;
  l.pe32plus = plus;
  l.image_base = plus ? 0x140000000ull : 0x400000;
  l.entry_rva = 0x1010;
  l.timestamp = 0x5F000000;
  SectionBytes text(0x1000);
  text.String("code");
  SectionBytes data(0x2000);
  data.String("data");
  l.sections.push_back({".text", 0x1000, text.bytes(), 0x100, 0x60000020});
  l.sections.push_back({".data", 0x2000, data.bytes(), 0x3000, 0xC0000040});
  l.directories[1] = {0x2000, 0x28};
  return l;
}

TEST(StructureHeaders, Pe32AndPe32PlusGiveTheirOwnFields) {
  for (bool plus : {false, true}) {
    SCOPED_TRACE(plus ? "PE32+" : "PE32");
    ReadImage r(BuildImage(TwoSections(plus)));
    const nlohmann::json j = r.Json();
    EXPECT_EQ(j["format"], plus ? "PE32+" : "PE32");
    EXPECT_TRUE(j["error"].is_null());
    EXPECT_EQ(j["machine"], plus ? 0x8664 : 0x14C);
    EXPECT_EQ(j["image_base"].get<uint64_t>(), plus ? 0x140000000ull : 0x400000ull);
    EXPECT_EQ(j["entry_rva"], 0x1010);
    EXPECT_EQ(j["timestamp"], 0x5F000000);
    ASSERT_EQ(j["directories"].size(), 16u);
    EXPECT_EQ(j["directories"][1]["name"], "IMPORT");
    EXPECT_EQ(j["directories"][1]["rva"], 0x2000);
    ASSERT_EQ(j["sections"].size(), 2u);
    EXPECT_EQ(j["sections"][1]["name"], ".data");
    EXPECT_EQ(j["sections"][1]["vsize"], 0x3000);
    EXPECT_EQ(j["sections"][1]["flags"], 0xC0000040u);
    // The optional header's rows use the real layout: a PE32+ file has no
    // BaseOfData and a 64-bit ImageBase at 18h.
    const std::string title =
        plus ? "Необязательный заголовок (PE32+)" : "Необязательный заголовок (PE32)";
    ASSERT_NE(r.Find({title}), nullptr);
    EXPECT_EQ(r.Value({title}, "BaseOfData").has_value(), !plus);
    EXPECT_EQ(r.Value({title}, "ImageBase"), plus ? "0000000140000000" : "00400000");
    const auto rows = r.Rows({title});
    // The PE header follows the DOS header at 40h, the optional header at 58h.
    for (const auto& row : rows) {
      if (row[2] == "ImageBase") {
        EXPECT_EQ(row[0], plus ? "70h" : "74h");
      }
    }
    EXPECT_EQ(r.Rows({"Таблица секций"}).size(), 2u);
    EXPECT_EQ(r.Value({"Таблица секций", "2: .data"}, "Characteristics"), "C0000040");
  }
}

TEST(StructureHeaders, NotPeFilesSayWhyAndKeepWhatWasRead) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* error;
    const char* node;  // whose last row says it
  };
  std::vector<uint8_t> mz(64);
  mz[0] = 'M';
  mz[1] = 'Z';
  mz[0x3C] = 0x40;
  std::vector<uint8_t> elf = {0x7F, 'E', 'L', 'F', 2, 1, 1, 0};
  elf.resize(200);
  std::vector<uint8_t> bad_magic = BuildImage(TwoSections(false));
  bad_magic[0x40 + 0x18] = 0x07;
  bad_magic[0x40 + 0x19] = 0x01;
  for (const Case& c : {Case{"empty", {}, "Файл короче заголовка DOS (64 байта)", "Заголовок DOS"},
                        Case{"ELF", elf, "Нет сигнатуры MZ", "Заголовок PE"},
                        Case{"MZ only", mz, "Заголовок PE лежит за концом файла", "Заголовок PE"},
                        Case{"ROM optional header", bad_magic,
                             "Необязательный заголовок ни PE32, ни PE32+ (Magic 263)",
                             "Необязательный заголовок"}}) {
    SCOPED_TRACE(c.what);
    ReadImage r(c.bytes);
    const nlohmann::json j = r.Json();
    EXPECT_EQ(j["error"], c.error);
    EXPECT_TRUE(j["format"].is_null());
    EXPECT_EQ(j["sections"].size(), 0u);
    EXPECT_TRUE(j["nodes"].is_array());
    const auto rows = r.Rows({c.node});
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back()[2], pe::kProblemName);
    EXPECT_EQ(rows.back()[3], c.error);
    // The error says it: its row gives no warning of its own.
    for (const nlohmann::json& w : j["warnings"]) {
      EXPECT_NE(w["id"].get<std::string>().rfind("headers-", 0), 0u) << w.dump();
    }
  }
}

// The warning of the problem row that ends the node at path, on that row.
void ExpectLastRowWarns(const ReadImage& r, const std::vector<std::string>& path,
                        const std::string& id, const std::string& text) {
  const auto rows = r.Rows(path);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.back()[2], pe::kProblemName);
  EXPECT_EQ(rows.back()[3], text);
  const nlohmann::json warnings = r.Json()["warnings"];
  bool found = false;
  for (const nlohmann::json& w : warnings) {
    found = found || (w["id"] == id && w["node"] == path && w["row"] == rows.size() - 1 &&
                      w["text"] == text);
  }
  EXPECT_TRUE(found) << warnings.dump(1);
}

// A section named "/4" takes its long name from the COFF string table after
// the symbols, up to the cap on names: one with no NUL within the cap is not
// read, and its section's node says so.
TEST(StructureHeaders, LongSectionNamesAndTheirCap) {
  const std::string name = ".debug_info_long";  // 16 bytes and a NUL
  struct Case {
    uint32_t cap;
    bool read;
  };
  for (const Case& c : {Case{4096, true}, Case{17, true}, Case{16, false}, Case{8, false}}) {
    SCOPED_TRACE("cap " + std::to_string(c.cap));
    ImageLayout l = TwoSections(false);
    l.sections[0].name = "/4";
    l.pointer_to_symbol_table = static_cast<uint32_t>(OverlayOffset(l));
    SectionBytes strings(0);
    strings.U32(static_cast<uint32_t>(4 + name.size() + 1));
    strings.String(name);
    l.overlay = strings.bytes();
    pe::Limits limits;
    limits.name_bytes = c.cap;
    ReadImage r(BuildImage(l), limits);
    const nlohmann::json j = r.Json();
    if (c.read) {
      EXPECT_EQ(j["sections"][0]["long_name"], name);
      EXPECT_EQ(r.Value({"Таблица секций", "1: /4 (" + name + ")"}, "Длинное имя"), name);
      EXPECT_EQ(r.Value({"Таблица секций", "1: /4"}, pe::kProblemName), std::nullopt);
      continue;
    }
    EXPECT_TRUE(j["sections"][0]["long_name"].is_null());
    ExpectLastRowWarns(r, {"Таблица секций", "1: /4"}, "headers-section-long-name-capped",
                       "Длинное имя в таблице строк COFF не кончается в пределах чтения (" +
                           std::to_string(c.cap) + " байт): не прочитано");
  }
}

// The file ends inside the data directories: the node lists the five it
// holds and says how many NumberOfRvaAndSizes counts, with its warning.
TEST(StructureHeaders, DirectoriesCutByTheFilesEnd) {
  std::vector<uint8_t> bytes = BuildImage(TwoSections(false));
  const size_t directories = 0x40 + 24 + 0x60;
  bytes.resize(directories + 5 * 8 + 4);
  ReadImage r(bytes);
  EXPECT_EQ(r.Json()["directories"].size(), 5u);
  ExpectLastRowWarns(r, {"Каталоги данных"}, "headers-directories-cut",
                     "NumberOfRvaAndSizes = 16, прочитано каталогов: 5");
}

// The mapping rule: raw pointers rounded down to 512, raw sizes rounded up to
// FileAlignment but no further than the section spans, zeros past the file's
// bytes, the header region mapped as is.
TEST(StructureHeaders, RvasMapAsTheLoaderMapsThem) {
  ImageLayout l;
  SectionBytes a(0x1000);
  a.Zeros(0x300);
  l.sections.push_back({"a", 0x1000, a.bytes(), 0x1000});
  l.sections.push_back({"b", 0x3000, std::vector<uint8_t>(0x200, 0xBB), 0x1000, 0x40000040});
  std::vector<uint8_t> bytes = BuildImage(l);
  // Section a's raw data starts at 200h; point it at 210h: the loader reads from 200h.
  const size_t table = 0x40 + 24 + 0xE0;
  bytes[table + 0x14] = 0x10;
  ReadImage r(bytes);
  const pe::Image& image = r.structure->image();
  EXPECT_EQ(image.OffsetOf(0x1000), 0x200u);
  EXPECT_EQ(image.OffsetOf(0x10), 0x10u);             // header region
  EXPECT_EQ(image.OffsetOf(0x1000 + 0x3FF), 0x5FFu);  // last raw byte (size 400h)
  EXPECT_FALSE(image.OffsetOf(0x1000 + 0x400));       // past the raw data: zeros, not the file
  const auto place = image.Locate(0x1400);
  ASSERT_TRUE(place.has_value());
  EXPECT_EQ(place->in_file, 0u);
  EXPECT_EQ(place->zeros, 0xC00u);
  EXPECT_FALSE(image.Locate(0x2000));  // between the sections: nothing is mapped
  uint8_t buffer[4] = {1, 1, 1, 1};
  EXPECT_EQ(image.ReadRva(0x1FFE, buffer, 4), 2u);  // the section ends at 2000h
  EXPECT_EQ(buffer[0] | buffer[1] | buffer[2] | buffer[3], 0);
  EXPECT_EQ(image.OffsetOf(0x3000), 0x600u);
  EXPECT_EQ(image.ValueAt(0x3000, 4), 0xBBBBBBBBu);
  std::string text;
  EXPECT_TRUE(image.ReadString(0x1400, text, 100));  // zeros: the empty string
  EXPECT_EQ(text, "");
}

// The loader maps all the sections NumberOfSections counts: code, entry point
// and imports in section 100 (past the cap of 96 the reader had), or in the
// last of 65,535, are found, with no warning. Each RVA is looked up in a
// sorted index of the sections, and the overlap rules sweep the table, so
// 65,535 sections read in O(n log n).
TEST(StructureHeaders, EverySectionIsMappedAndFound) {
  struct Case {
    uint32_t count;
    uint32_t where;  // the section (from 1) that holds the code and the imports
  };
  for (const Case& c : {Case{120, 100}, Case{65'535, 100}, Case{65'535, 65'535}}) {
    SCOPED_TRACE(std::to_string(c.count) + " sections, code in " + std::to_string(c.where));
    ImageLayout l;
    const uint32_t first = (0x200 + c.count * 40 + 0xFFF) / 0x1000 * 0x1000;
    const uint32_t target = first + (c.where - 1) * 0x1000;
    for (uint32_t i = 0; i < c.count; ++i) {
      l.sections.push_back({"s", first + i * 0x1000, {}, 0x1000, 0x40000040});
    }
    SectionBytes code(target);
    code.U8(0xC3);
    const BuiltTable t = AddImports(code, {{"KERNEL32.dll", {{"ExitProcess"}}}}, false);
    l.sections[c.where - 1] = {".text", target, code.bytes(), 0x1000, 0x60000020};
    l.entry_rva = target;
    l.directories[1] = {t.rva, t.size};
    ReadImage r(BuildImage(l));
    const pe::Image& image = r.structure->image();
    EXPECT_EQ(image.sections().size(), c.count);
    EXPECT_EQ(image.sections_left_out(), 0u);
    EXPECT_EQ(image.SectionIndexOf(target), static_cast<int>(c.where - 1));
    EXPECT_EQ(image.SectionIndexOf(first + c.count * 0x1000 - 1), static_cast<int>(c.count - 1));
    EXPECT_EQ(image.SectionIndexOf(first - 1), -1);
    EXPECT_TRUE(r.structure->warnings().list().empty())
        << r.structure->warnings().list()[0].id << ": " << r.structure->warnings().list()[0].text;
    const auto& imports = r.structure->imports().imports();
    ASSERT_EQ(imports.dlls.size(), 1u);
    EXPECT_EQ(imports.dlls[0].name, "KERNEL32.dll");
    EXPECT_EQ(imports.dlls[0].count, 1u);
    EXPECT_EQ(r.Value({"Каталоги данных"}, "IMPORT")
                  .value_or("")
                  .find(" в секции " + std::to_string(c.where) + " .text"),
              18u);
  }
}

}  // namespace
}  // namespace tarvil::testing
