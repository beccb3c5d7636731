// Five directories of the reader of the whole file: base relocations, debug,
// TLS, load configuration and exceptions, on built PE32 and PE32+ images, on
// hostile ones, and against pefile.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>

#include "files.h"
#include "image_builder.h"
#include "structure_support.h"

namespace tarvil::testing {
namespace {

using nlohmann::json;

constexpr uint32_t kSectionRva = 0x1000;
constexpr uint32_t kRaw = 0x200;  // where the section's bytes lie in the file
constexpr uint32_t kSectionSize = 0x2000;

// An image with all five directories in one section, and where each lies.
struct Built {
  ImageLayout layout;
  uint32_t relocations = 0;
  uint32_t debug = 0;
  uint32_t rsds = 0;
  uint32_t repro = 0;
  uint32_t tls = 0;
  uint32_t callbacks = 0;
  uint32_t load_config = 0;
  uint32_t exceptions = 0;

  uint64_t Va(uint32_t rva) const { return layout.image_base + rva; }
  static uint32_t Offset(uint32_t rva) { return kRaw + rva - kSectionRva; }
  // Overwrites bytes of the section at rva.
  void Poke(uint32_t rva, uint64_t value, int width) {
    std::vector<uint8_t>& d = layout.sections[0].data;
    for (int i = 0; i < width; ++i) {
      d.at(rva - kSectionRva + static_cast<uint32_t>(i)) = static_cast<uint8_t>(value >> (8 * i));
    }
  }
  std::vector<uint8_t> Bytes() const { return BuildImage(layout); }
};

const std::vector<uint8_t> kGuid = {0x78, 0x56, 0x34, 0x12, 0xBC, 0x9A, 0xF0, 0xDE,
                                    0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
constexpr const char* kGuidText = "12345678-9ABC-DEF0-0123-456789ABCDEF";
constexpr uint32_t kGuardFlags =
    0x10000500;  // CF_INSTRUMENTED, CF_FUNCTION_TABLE_PRESENT, stride 1

Built Build(bool plus, uint16_t machine = 0) {
  Built b;
  ImageLayout& l = b.layout;
  l.pe32plus = plus;
  l.machine = machine;
  l.image_base = plus ? 0x140000000ull : 0x400000;
  SectionBytes d(kSectionRva);

  // Two relocation blocks; HIGHADJ's parameter and the ABSOLUTE padding are entries too.
  const uint16_t address_type = plus ? 10 : 3;  // DIR64 or HIGHLOW
  b.relocations = d.U32(0x1000);
  d.U32(20);
  for (int e : {address_type << 12 | 0x010, address_type << 12 | 0x020, 4 << 12 | 0x030, 0x8000, 0,
                address_type << 12 | 0x040}) {
    d.U16(static_cast<uint16_t>(e));
  }
  d.U32(0x2000);
  d.U32(12);
  d.U16(static_cast<uint16_t>(address_type << 12 | 0x100));
  d.U16(0);
  l.directories[5] = {b.relocations, 32};

  // Debug: CodeView RSDS, REPRO and CodeView NB10 entries, then their data.
  b.debug = d.Zeros(3 * 28);
  b.rsds = d.U32(0x53445352);
  d.Bytes(kGuid);
  d.U32(7);
  d.String("C:\\b\\app.pdb");
  d.Align(4);
  b.repro = d.U32(32);
  for (uint8_t i = 0; i < 32; ++i) d.U8(i);
  const uint32_t nb10 = d.U32(0x3031424E);
  d.U32(0);
  d.U32(0x3A2B1C0D);
  d.U32(3);
  d.String("old.pdb");
  d.Align(8);
  const auto entry = [&](int i, uint32_t type, uint32_t data, uint32_t size) {
    const uint32_t at = b.debug + static_cast<uint32_t>(i) * 28;
    d.Set32(at + 4, 0x60000000 + static_cast<uint32_t>(i));
    d.Set32(at + 12, type);
    d.Set32(at + 16, size);
    d.Set32(at + 20, data);
    d.Set32(at + 24, Built::Offset(data));
  };
  entry(0, 2, b.rsds, 24 + 13);
  entry(1, 16, b.repro, 36);
  entry(2, 2, nb10, 16 + 8);
  l.directories[6] = {b.debug, 3 * 28};

  // TLS: raw data, the index, two callbacks and the zero that ends them.
  const uint32_t raw = d.Zeros(16);
  const uint32_t index = d.U32(0);
  b.callbacks = d.Here();
  for (uint64_t va : {b.Va(0x1800), b.Va(0x1900), uint64_t{0}})
    plus ? d.U64(va) : d.U32(uint32_t(va));
  b.tls = d.Here();
  for (uint64_t va : {b.Va(raw), b.Va(raw + 16), b.Va(index), b.Va(b.callbacks)}) {
    plus ? d.U64(va) : d.U32(static_cast<uint32_t>(va));
  }
  d.U32(0x20);
  d.U32(0x00300000);
  l.directories[9] = {b.tls, plus ? 40u : 24u};

  // Load configuration up to GuardFlags. A PE32 file keeps the old directory size 40h.
  const uint32_t lc_size = plus ? 0x94 : 0x5C;
  b.load_config = d.Zeros(lc_size);
  d.Set32(b.load_config, lc_size);
  if (plus) {
    d.Set64(b.load_config + 0x58, b.Va(0x1F00));
    d.Set32(b.load_config + 0x90, kGuardFlags);
  } else {
    d.Set32(b.load_config + 0x3C, static_cast<uint32_t>(b.Va(0x1F00)));
    d.Set32(b.load_config + 0x40, 0x1E00);
    d.Set32(b.load_config + 0x44, 2);
    d.Set32(b.load_config + 0x58, kGuardFlags);
  }
  l.directories[10] = {b.load_config, plus ? lc_size : 0x40};

  // Exceptions: three x64 entries, the second chained (bit 0), and their unwind information.
  d.Align(4);
  b.exceptions = d.Here();
  for (uint32_t v :
       {0x1100u, 0x1150u, 0x1A00u, 0x1150u, 0x1200u, 0x1A01u, 0x1200u, 0x1300u, 0x1A00u}) {
    d.U32(v);
  }
  l.directories[3] = {b.exceptions, 36};
  d.Zeros(0x1A00 - d.Here());
  d.U32(0x00000001);  // UNWIND_INFO version 1, no codes
  l.sections.push_back({".rdata", kSectionRva, d.bytes(), kSectionSize, 0x40000040, kRaw});
  return b;
}

// The meaning of the first row named name: its text and names.
std::string MeaningOf(const ReadImage& r, const std::vector<std::string>& path,
                      const std::string& name) {
  const pe::Node* node = r.Find(path);
  if (node == nullptr) return "no node";
  const pe::NodeRows rows = node->Rows();
  for (size_t i = 0; i < rows.rows.size(); ++i) {
    if (rows.rows.Cell(i, 2) != name) continue;
    const Meaning* m = rows.meanings.Find(i);
    if (m == nullptr) return "";
    std::string s = m->text;
    for (const std::string& n : m->names) s += " " + n;
    return s;
  }
  return "no row";
}

// The rows of a node whose name is name.
std::vector<std::array<std::string, 4>> RowsNamed(const ReadImage& r,
                                                  const std::vector<std::string>& path,
                                                  const std::string& name) {
  std::vector<std::array<std::string, 4>> out;
  for (const auto& row : r.Rows(path)) {
    if (row[2] == name) out.push_back(row);
  }
  return out;
}

std::string Hex(uint64_t v) {
  char text[20];
  std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(v));
  return text;
}

const std::string kRelocations = "Перемещения";
const std::string kDebug = "Отладочная информация";
const std::string kTls = "Локальная память потоков (TLS)";
const std::string kLoadConfig = "Конфигурация загрузки";
const std::string kExceptions = "Исключения";

TEST(StructureDirectories, RowsOfEachNode) {
  struct Case {
    std::vector<std::string> path;
    std::string name;
    std::string pe32;  // the value on PE32; "-" where there is no such row
    std::string pe32plus;
  };
  const Built b32 = Build(false);
  const Built b64 = Build(true);
  const std::vector<Case> cases = {
      {{kRelocations}, "Блок 1", "страница 00001000, записей 6", "страница 00001000, записей 6"},
      {{kRelocations}, "Блок 2", "страница 00002000, записей 2", "страница 00002000, записей 2"},
      {{kRelocations, "1: страница 00001000"}, "SizeOfBlock", "00000014", "00000014"},
      {{kRelocations, "1: страница 00001000"}, "HIGHLOW", "00001010", "-"},
      {{kRelocations, "1: страница 00001000"}, "DIR64", "-", "00001010"},
      {{kRelocations, "1: страница 00001000"}, "HIGHADJ", "00001030", "00001030"},
      {{kRelocations, "1: страница 00001000"}, "параметр", "8000", "8000"},
      {{kRelocations, "1: страница 00001000"}, "ABSOLUTE", "00001000", "00001000"},
      {{kRelocations, "2: страница 00002000"}, "DIR64", "-", "00002100"},
      {{kDebug}, "1", "CODEVIEW, 37 байт, C:\\b\\app.pdb", "CODEVIEW, 37 байт, C:\\b\\app.pdb"},
      {{kDebug}, "2", "REPRO, 36 байт", "REPRO, 36 байт"},
      {{kDebug, "1: CODEVIEW"}, "Type", "00000002", "00000002"},
      {{kDebug, "1: CODEVIEW"}, "TimeDateStamp", "60000000", "60000000"},
      {{kDebug, "1: CODEVIEW"}, "CvSignature", "RSDS", "RSDS"},
      {{kDebug, "1: CODEVIEW"}, "Signature", kGuidText, kGuidText},
      {{kDebug, "1: CODEVIEW"}, "Age", "00000007", "00000007"},
      {{kDebug, "1: CODEVIEW"}, "PdbFileName", "C:\\b\\app.pdb", "C:\\b\\app.pdb"},
      {{kDebug, "2: REPRO"}, "Длина хэша", "32", "32"},
      {{kDebug, "2: REPRO"},
       "Хэш",
       "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F",
       "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F"},
      {{kDebug, "3: CODEVIEW"}, "CvSignature", "NB10", "NB10"},
      {{kDebug, "3: CODEVIEW"}, "Signature", "3A2B1C0D", "3A2B1C0D"},
      {{kDebug, "3: CODEVIEW"}, "Age", "00000003", "00000003"},
      {{kDebug, "3: CODEVIEW"}, "PdbFileName", "old.pdb", "old.pdb"},
      {{kTls}, "SizeOfZeroFill", "00000020", "00000020"},
      {{kTls}, "Characteristics", "00300000", "00300000"},
      {{kTls},
       "AddressOfCallBacks",
       "0040" + Hex(b32.callbacks),
       "000000014000" + Hex(b64.callbacks)},
      {{kTls, "Обратные вызовы TLS"},
       "Функция 1",
       "VA 00401800, RVA 00001800, файл A00h",
       "VA 0000000140001800, RVA 00001800, файл A00h"},
      {{kTls, "Обратные вызовы TLS"},
       "Функция 2",
       "VA 00401900, RVA 00001900, файл B00h",
       "VA 0000000140001900, RVA 00001900, файл B00h"},
      {{kLoadConfig}, "Size", "0000005C", "00000094"},
      {{kLoadConfig}, "SecurityCookie", "00401F00", "0000000140001F00"},
      {{kLoadConfig}, "SEHandlerTable", "00001E00", "0000000000000000"},
      {{kLoadConfig}, "SEHandlerCount", "00000002", "0000000000000000"},
      {{kLoadConfig}, "GuardFlags", "10000500", "10000500"},
      {{kLoadConfig}, "CodeIntegrity.Flags", "-", "-"},  // past Size
      {{kExceptions},
       pe::kProblemName,
       "Записи каталога исключений для машины 014Ch программа не читает (читает x64, IA-64 и "
       "ARM64)",
       "-"},
      {{kExceptions}, "1", "-", "00001100-00001150, раскрутка 00001A00"},
      {{kExceptions}, "2", "-", "00001150-00001200, раскрутка 00001A01"},
      {{kExceptions}, "3", "-", "00001200-00001300, раскрутка 00001A00"},
  };
  const ReadImage r32(b32.Bytes());
  const ReadImage r64(b64.Bytes());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.back() + " / " + c.name);
    EXPECT_EQ(r32.Value(c.path, c.name).value_or("-"), c.pe32);
    EXPECT_EQ(r64.Value(c.path, c.name).value_or("-"), c.pe32plus);
  }
}

TEST(StructureDirectories, MeaningsAndPlaces) {
  for (bool plus : {false, true}) {
    SCOPED_TRACE(plus ? "PE32+" : "PE32");
    const Built b = Build(plus);
    const ReadImage r(b.Bytes());
    const std::vector<std::string> block = {kRelocations, "1: страница 00001000"};
    EXPECT_EQ(
        MeaningOf(r, block, plus ? "DIR64" : "HIGHLOW"),
        plus ? "64-битный адрес IMAGE_REL_BASED_DIR64" : "32-битный адрес IMAGE_REL_BASED_HIGHLOW");
    // An entry row lies where its 16 bits lie: after the block's 8-byte header.
    const auto entries = r.Rows(block);
    ASSERT_GE(entries.size(), 3u);
    EXPECT_EQ(entries[2][0], Hex(Built::Offset(b.relocations + 8)) + "h");
    EXPECT_EQ(entries[2][1], Hex(b.relocations + 8) + "h");
    EXPECT_EQ(MeaningOf(r, {kDebug, "1: CODEVIEW"}, "Type"),
              "Запись CodeView: где лежит PDB IMAGE_DEBUG_TYPE_CODEVIEW");
    EXPECT_EQ(MeaningOf(r, {kDebug, "2: REPRO"}, "Type"),
              "Воспроизводимая сборка: TimeDateStamp — хэш IMAGE_DEBUG_TYPE_REPRO");
    // The CodeView rows lie at PointerToRawData.
    const auto signature = RowsNamed(r, {kDebug, "1: CODEVIEW"}, "Signature");
    ASSERT_EQ(signature.size(), 1u);
    EXPECT_EQ(signature[0][0], Hex(Built::Offset(b.rsds) + 4) + "h");
    EXPECT_EQ(MeaningOf(r, {kLoadConfig}, "GuardFlags"),
              "Флаги защиты потока управления; записи GuardCFFunctionTable длиннее на 1 байт "
              "IMAGE_GUARD_CF_INSTRUMENTED IMAGE_GUARD_CF_FUNCTION_TABLE_PRESENT");
    const auto callback = RowsNamed(r, {kTls, "Обратные вызовы TLS"}, "Функция 2");
    ASSERT_EQ(callback.size(), 1u);
    const uint32_t slot = b.callbacks + (plus ? 8 : 4);
    EXPECT_EQ(callback[0][0], Hex(Built::Offset(slot)) + "h");
    EXPECT_EQ(callback[0][1], Hex(slot) + "h");
  }
}

// A face that shows no meanings fills one NodeRows node after node without
// them: the rows must be those Rows() gives, and none of the meanings (nor of
// an earlier node's rows) may be left in it; asked with meanings again, the
// same NodeRows gives Rows()'s meanings too.
TEST(StructureDirectories, RowsFilledAgainWithOrWithoutMeanings) {
  const auto texts = [](const pe::NodeRows& rows) {
    std::vector<std::string> out;
    for (size_t i = 0; i < rows.rows.size(); ++i) {
      std::string line;
      for (int c = 0; c < 4; ++c) line += std::string(rows.rows.Cell(i, c)) + '|';
      if (const Meaning* m = rows.meanings.Find(i)) {
        line += m->text;
        for (const std::string& n : m->names) line += " " + n;
      }
      out.push_back(line);
    }
    return out;
  };
  for (bool plus : {false, true}) {
    SCOPED_TRACE(plus ? "PE32+" : "PE32");
    const ReadImage r(Build(plus).Bytes());
    const std::vector<pe::Node> nodes = r.structure->Nodes();
    pe::NodeRows reused;
    size_t with_meanings = 0;
    std::function<void(const std::vector<pe::Node>&)> walk = [&](const auto& level) {
      for (const pe::Node& node : level) {
        SCOPED_TRACE(node.title);
        const pe::NodeRows fresh = node.Rows();
        with_meanings += fresh.meanings.size();
        node.FillRows(reused, false);
        EXPECT_EQ(reused.meanings.size(), 0u);
        pe::NodeRows bare = node.Rows();
        bare.meanings.clear();
        EXPECT_EQ(texts(reused), texts(bare));
        node.FillRows(reused, true);
        EXPECT_EQ(texts(reused), texts(fresh));
        EXPECT_EQ(reused.meanings.size(), fresh.meanings.size());
        walk(node.children);
      }
    };
    walk(nodes);
    // The walk went through rows with meanings (the relocation entries among them).
    EXPECT_GT(with_meanings, 20u);
  }
}

TEST(StructureDirectories, JsonKeys) {
  for (bool plus : {false, true}) {
    SCOPED_TRACE(plus ? "PE32+" : "PE32");
    const Built b = Build(plus);
    const json j = ReadImage(b.Bytes()).Json();
    EXPECT_EQ(j["relocations"], json({{"blocks", 2}, {"entries", 8}}));
    ASSERT_EQ(j["debug"].size(), 3u);
    EXPECT_EQ(j["debug"][0], json({{"type", 2},
                                   {"timestamp", 0x60000000},
                                   {"size", 37},
                                   {"rva", b.rsds},
                                   {"offset", Built::Offset(b.rsds)},
                                   {"pdb", "C:\\b\\app.pdb"},
                                   {"guid", kGuidText},
                                   {"age", 7}}));
    EXPECT_EQ(j["debug"][1]["type"], 16);
    EXPECT_TRUE(j["debug"][1]["pdb"].is_null());
    EXPECT_TRUE(j["debug"][1]["guid"].is_null());
    EXPECT_TRUE(j["debug"][1]["age"].is_null());
    EXPECT_EQ(j["debug"][2]["pdb"], "old.pdb");
    EXPECT_TRUE(j["debug"][2]["guid"].is_null());
    EXPECT_EQ(j["debug"][2]["age"], 3);
    EXPECT_EQ(j["tls"]["callbacks_va"].get<uint64_t>(), b.Va(b.callbacks));
    EXPECT_EQ(j["tls"]["callbacks"], json({b.Va(0x1800), b.Va(0x1900)}));
    EXPECT_EQ(j["tls"]["end"].get<uint64_t>() - j["tls"]["start"].get<uint64_t>(), 16u);
    // The fixture points at no guard table, and its SEHandlerTable (1E00h) is
    // no VA of the image: every list is empty.
    EXPECT_EQ(j["load_config"], json({{"size", plus ? 0x94 : 0x5C},
                                      {"security_cookie", b.Va(0x1F00)},
                                      {"guard_flags", kGuardFlags},
                                      {"guard_cf_functions", json::array()},
                                      {"guard_iat_entries", json::array()},
                                      {"guard_long_jump_targets", json::array()},
                                      {"guard_eh_continuations", json::array()},
                                      {"se_handlers", json::array()}}));
    if (plus) {
      EXPECT_EQ(j["exceptions"], json({{"entries", 3}}));
    } else {
      EXPECT_TRUE(j["exceptions"].is_null());  // i386 has no such entries
    }
  }
  // Without the directories: null, or [] for debug.
  ImageLayout empty;
  empty.sections.push_back({".text", 0x1000, std::vector<uint8_t>(16), 0x1000});
  const json j = ReadImage(BuildImage(empty)).Json();
  for (const char* key : {"relocations", "tls", "load_config", "exceptions"}) {
    EXPECT_TRUE(j[key].is_null()) << key;
  }
  EXPECT_EQ(j["debug"], json::array());
}

// A directory of size 0 whose RVA is given: the loader reads TLS by its
// address alone (its callbacks still run); the others stay empty, as before.
TEST(StructureDirectories, SizeZeroLeavesOutAllButTls) {
  struct Case {
    const char* what;
    size_t index;
    std::function<void(const json&)> check;
  };
  const std::vector<Case> cases = {
      {"TLS", 9, [](const json& j) { EXPECT_EQ(j["tls"]["callbacks"].size(), 2u) << j["tls"]; }},
      {"debug", 6, [](const json& j) { EXPECT_EQ(j["debug"], json::array()); }},
      {"relocations", 5, [](const json& j) { EXPECT_TRUE(j["relocations"].is_null()); }},
      {"load configuration", 10, [](const json& j) { EXPECT_TRUE(j["load_config"].is_null()); }},
      {"exceptions", 3, [](const json& j) { EXPECT_TRUE(j["exceptions"].is_null()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Built b = Build(true);
    b.layout.directories[c.index].second = 0;
    const json j = ReadImage(b.Bytes()).Json();
    c.check(j);
    bool said = false;
    for (const json& w : j["warnings"]) said = said || w["id"] == "directory-size-zero";
    EXPECT_EQ(said, c.index == 9) << j["warnings"];
  }
}

// The machine chooses the meaning of relocation types 5-9 and the exception entries' form.
TEST(StructureDirectories, FormsThatDependOnTheMachine) {
  struct Case {
    uint16_t machine;
    bool plus;
    uint16_t type;
    const char* name;
  };
  for (const Case& c :
       {Case{0x1C4, false, 5, "ARM_MOV32"}, Case{0x1C4, false, 7, "THUMB_MOV32"},
        Case{0x166, false, 5, "MIPS_JMPADDR"}, Case{0x166, false, 9, "MIPS_JMPADDR16"},
        Case{0x5064, true, 8, "RISCV_LOW12S"}, Case{0x14C, false, 5, "MACHINE_SPECIFIC_5"},
        Case{0x14C, false, 11, "тип 11"}}) {
    SCOPED_TRACE(c.name);
    Built b = Build(c.plus, c.machine);
    b.Poke(b.relocations + 8, uint64_t{c.type} << 12 | 0x44, 2);
    const ReadImage r(b.Bytes());
    EXPECT_EQ(r.Value({kRelocations, "1: страница 00001000"}, c.name), "00001044");
  }
  // ARM64: 8-byte entries; the length is packed in the entry or read from .xdata.
  Built b = Build(true, 0xAA64);
  b.Poke(b.exceptions, 0x1100, 4);
  b.Poke(b.exceptions + 4, 0x1A00, 4);  // .xdata at 1A00h
  b.Poke(b.exceptions + 8, 0x1200, 4);  // packed: Flag 1, 10h instructions
  b.Poke(b.exceptions + 12, 0x10u << 2 | 1, 4);
  b.Poke(0x1A00, 0x20, 4);  // 20h instructions
  b.layout.directories[3] = {b.exceptions, 16};
  const ReadImage r(b.Bytes());
  EXPECT_EQ(r.Find({kExceptions})->title, "Исключения (ARM64)");
  EXPECT_EQ(r.Value({kExceptions}, "1"), "00001100-00001180, раскрутка 00001A00");
  EXPECT_EQ(r.Value({kExceptions}, "2"), "00001200-00001240, упакованная раскрутка 00000041");
  EXPECT_EQ(r.Json()["exceptions"], json({{"entries", 2}}));
  EXPECT_EQ(r.Value({kExceptions}, pe::kProblemName), std::nullopt);
}

// Hostile directories: each node ends and says what was wrong.
TEST(StructureDirectories, HostileFilesSayWhatWasWrong) {
  struct Case {
    const char* what;
    std::function<void(Built&, pe::Limits&)> spoil;
    std::vector<std::string> path;
    std::string name;  // of the row that says it
    std::string says;  // the start of its value
    std::function<void(const json&)> check;
    // A rule that warns of the fault in the problem row's stead where it applies.
    const char* rule = nullptr;
  };
  const auto none = [](const json&) {};
  const std::vector<Case> cases = {
      {"relocation block of size 0",
       [](Built& b, pe::Limits&) { b.Poke(b.relocations + 4, 0, 4); },
       {kRelocations},
       pe::kProblemName,
       "Блок 1 (RVA 1000h): SizeOfBlock = 0h, меньше заголовка блока (8 байт)",
       [](const json& j) {
         EXPECT_EQ(j["relocations"], json({{"blocks", 0}, {"entries", 0}}));
       }},
      {"relocation block past the directory",
       [](Built& b, pe::Limits&) { b.Poke(b.relocations + 24, 0x100, 4); },
       {kRelocations},
       pe::kProblemName,
       "Блок 2 (RVA 1014h): SizeOfBlock = 100h выходит за конец каталога (остаётся Ch байт)",
       [](const json& j) {
         EXPECT_EQ(j["relocations"], json({{"blocks", 1}, {"entries", 6}}));
       }},
      {"relocation directory with 4 bytes after its blocks",
       [](Built& b, pe::Limits&) { b.layout.directories[5].second = 36; },
       {kRelocations},
       pe::kProblemName,
       "После блока 2 в каталоге остаётся 4 байт",
       none},
      {"relocation block outside the image",
       [](Built& b, pe::Limits&) { b.layout.directories[5].first = 0x90000; },
       {kRelocations},
       pe::kProblemName,
       "Блок 1 (RVA 90000h) лежит вне отображённого образа",
       [](const json& j) {
         EXPECT_EQ(j["relocations"], json({{"blocks", 0}, {"entries", 0}}));
       }},
      {"relocation block past the end of its section",
       [](Built& b, pe::Limits&) {
         b.layout.sections[0].data.resize(kSectionSize);
         const uint32_t last = kSectionRva + kSectionSize - 8;
         b.Poke(last, 0x1000, 4);
         b.Poke(last + 4, 16, 4);
         b.layout.directories[5] = {last, 0x100};
       },
       {kRelocations},
       pe::kProblemName,
       "Блок 1 (RVA 2FF8h) выходит за конец отображённой секции",
       [](const json& j) {
         EXPECT_EQ(j["relocations"], json({{"blocks", 0}, {"entries", 0}}));
       }},
      {"relocation blocks beyond the cap",
       [](Built&, pe::Limits& limits) { limits.relocation_blocks = 1; },
       {kRelocations},
       pe::kLeftOutName,
       "Не прочитано байт каталога: 12 (предел чтения)",
       [](const json& j) {
         EXPECT_EQ(j["relocations"], json({{"blocks", 1}, {"entries", 6}}));
       }},
      {"relocation entries beyond the cap",
       [](Built&, pe::Limits& limits) { limits.relocation_entries = 4; },
       {kRelocations},
       pe::kLeftOutName,
       "Не показано записей: 2 (предел чтения)",
       [](const json& j) {
         EXPECT_EQ(j["relocations"], json({{"blocks", 1}, {"entries", 4}}));
       }},
      {"relocation block longer than its node shows",
       [](Built&, pe::Limits& limits) { limits.relocation_block_entries = 3; },
       {kRelocations, "1: страница 00001000"},
       pe::kLeftOutName,
       "Не показано записей: 3 (предел чтения)",
       [](const json& j) {
         EXPECT_EQ(j["relocations"], json({{"blocks", 2}, {"entries", 8}}));
       }},
      {"debug directory size not a multiple of 28",
       [](Built& b, pe::Limits&) { b.layout.directories[6].second = 3 * 28 + 5; },
       {kDebug},
       pe::kProblemName,
       "Размер каталога 59h не кратен размеру записи (28 байт): лишние 5 байт не прочитаны",
       [](const json& j) { EXPECT_EQ(j["debug"].size(), 3u); }},
      {"debug entries beyond the cap",
       [](Built&, pe::Limits& limits) { limits.debug_entries = 2; },
       {kDebug},
       pe::kLeftOutName,
       "Не показано записей: 1 (предел чтения)",
       [](const json& j) { EXPECT_EQ(j["debug"].size(), 2u); }},
      {"debug directory of FFFFFFFFh bytes",
       [](Built& b, pe::Limits&) { b.layout.directories[6].second = 0xFFFFFFFF; },
       {kDebug},
       pe::kProblemName,
       "Запись ",  // the first entry past the section
       [](const json& j) { EXPECT_GE(j["debug"].size(), 3u); }},
      {"CodeView path without its NUL",
       [](Built& b, pe::Limits&) { b.Poke(b.debug + 16, 24 + 4, 4); },
       {kDebug, "1: CODEVIEW"},
       pe::kProblemName,
       "Путь к PDB не завершён нулём",
       [](const json& j) { EXPECT_EQ(j["debug"][0]["pdb"], "C:\\b"); }},
      {"CodeView path longer than the cap of a name",
       [](Built&, pe::Limits& limits) { limits.name_bytes = 4; },
       {kDebug, "1: CODEVIEW"},
       pe::kProblemName,
       "Путь к PDB длиннее предела чтения: показаны первые 4 байт",
       [](const json& j) { EXPECT_EQ(j["debug"][0]["pdb"], "C:\\b"); }},
      {"callback array that never ends",
       [](Built& b, pe::Limits& limits) {
         limits.tls_callbacks = 100;
         const int w = b.layout.pe32plus ? 8 : 4;
         for (uint32_t i = 0; i < 150; ++i) b.Poke(0x1400 + i * w, b.Va(0x1800), w);
         b.Poke(b.tls + (b.layout.pe32plus ? 24 : 12), b.Va(0x1400), b.layout.pe32plus ? 8 : 4);
       },
       {kTls, "Обратные вызовы TLS"},
       pe::kProblemName,
       "Массив обратных вызовов не завершён нулём в пределах 100 записей",
       [](const json& j) { EXPECT_EQ(j["tls"]["callbacks"].size(), 100u); }},
      {"callback array running to the end of the mapping",
       [](Built& b, pe::Limits&) {
         b.layout.sections[0].data.resize(kSectionSize, 0x11);
         b.Poke(b.tls + (b.layout.pe32plus ? 24 : 12), b.Va(kSectionRva + kSectionSize - 16),
                b.layout.pe32plus ? 8 : 4);
       },
       {kTls, "Обратные вызовы TLS"},
       pe::kProblemName,
       "Массив обратных вызовов обрывается на границе отображения без завершающего нуля",
       [](const json& j) { EXPECT_FALSE(j["tls"]["callbacks"].empty()); }},
      {"callback pointing at its own array",
       [](Built& b, pe::Limits&) {
         b.Poke(b.callbacks, b.Va(b.callbacks), b.layout.pe32plus ? 8 : 4);
       },
       {kTls, "Обратные вызовы TLS"},
       pe::kProblemName,
       "Обратный вызов 1 (",
       [](const json& j) { EXPECT_EQ(j["tls"]["callbacks"].size(), 2u); }},
      {"TLS directory outside the image",
       [](Built& b, pe::Limits&) { b.layout.directories[9].first = 0x90000; },
       {kTls},
       pe::kProblemName,
       "Каталог TLS лежит вне отображённого образа",
       [](const json& j) { EXPECT_TRUE(j["tls"].is_null()); }},
      {"TLS directory cut by the end of the mapping",
       [](Built& b, pe::Limits&) {
         b.layout.directories[9].first = kSectionRva + kSectionSize - 8;
       },
       {kTls},
       pe::kProblemName,
       "Каталог TLS обрывается на границе отображения: прочитано 8 байт из ",
       [](const json& j) { EXPECT_TRUE(j["tls"].is_null()); }},
      {"TLS directory smaller than its record",
       [](Built& b, pe::Limits&) { b.layout.directories[9].second = 8; },
       {kTls},
       pe::kProblemName,
       "Размер каталога 8 байт меньше структуры TLS (",
       [](const json& j) { EXPECT_EQ(j["tls"]["callbacks"].size(), 2u); }},
      {"callback array below ImageBase",
       [](Built& b, pe::Limits&) {
         b.Poke(b.tls + (b.layout.pe32plus ? 24 : 12), 0x10, b.layout.pe32plus ? 8 : 4);
       },
       {kTls, "Обратные вызовы TLS"},
       pe::kProblemName,
       "AddressOfCallBacks 10h ниже ImageBase ",
       [](const json& j) { EXPECT_TRUE(j["tls"]["callbacks"].empty()); }},
      {"callback array outside the image",
       [](Built& b, pe::Limits&) {
         b.Poke(b.tls + (b.layout.pe32plus ? 24 : 12), b.Va(0x90000), b.layout.pe32plus ? 8 : 4);
       },
       {kTls, "Обратные вызовы TLS"},
       pe::kProblemName,
       "Массив обратных вызовов (RVA 90000h) вне отображённого образа",
       [](const json& j) { EXPECT_TRUE(j["tls"]["callbacks"].empty()); }},
      {"load config Size FFFFFFFFh",
       [](Built& b, pe::Limits&) { b.Poke(b.load_config, 0xFFFFFFFF, 4); },
       {kLoadConfig},
       pe::kProblemName,
       "Size = FFFFFFFFh ",
       [](const json& j) { EXPECT_EQ(j["load_config"]["size"], 0xFFFFFFFFu); },
       "load-config-size-past-directory"},
      {"load config Size less than 4",
       [](Built& b, pe::Limits&) { b.Poke(b.load_config, 2, 4); },
       {kLoadConfig},
       pe::kProblemName,
       "Size = 2: меньше самого поля Size (4 байта)",
       [](const json& j) {
         // No field past Size is read, so no guard table is either.
         EXPECT_EQ(j["load_config"], json({{"size", 2},
                                           {"security_cookie", nullptr},
                                           {"guard_flags", nullptr},
                                           {"guard_cf_functions", json::array()},
                                           {"guard_iat_entries", json::array()},
                                           {"guard_long_jump_targets", json::array()},
                                           {"guard_eh_continuations", json::array()},
                                           {"se_handlers", json::array()}}));
       }},
      {"exception directory of 1,000,000,000 bytes",
       [](Built& b, pe::Limits&) { b.layout.directories[3].second = 1'000'000'000; },
       {kExceptions},
       pe::kProblemName,
       "Каталог (83333333 записей) выходит за конец отображённой секции: в ней записей ",
       [](const json& j) {
         if (!j["exceptions"].is_null()) {
           EXPECT_LT(j["exceptions"]["entries"], 700u);
         }
       }},
      {"exception entries beyond the cap",
       [](Built&, pe::Limits& limits) { limits.exception_entries = 2; },
       {kExceptions},
       pe::kLeftOutName,
       "Не показано записей: 1 (предел чтения)",
       none},
  };
  for (bool plus : {false, true}) {
    for (const Case& c : cases) {
      if (c.path[0] == kExceptions && !plus) continue;
      SCOPED_TRACE(std::string(c.what) + (plus ? ", PE32+" : ", PE32"));
      Built b = Build(plus);
      pe::Limits limits;
      c.spoil(b, limits);
      const ReadImage r(b.Bytes(), limits);
      const auto rows = RowsNamed(r, c.path, c.name);
      ASSERT_FALSE(rows.empty()) << "no row " << c.name;
      std::string said;
      bool found = false;
      for (const auto& row : rows) {
        said += row[3] + "\n";
        found = found || row[3].rfind(c.says, 0) == 0;
      }
      EXPECT_TRUE(found) << "no row starts with: " << c.says << "\nrows:\n" << said;
      const json j = r.Json();
      c.check(j);
      // Each problem gives its warning on its row; where it gives none, the
      // rule that warns of its fault does.
      if (!ExpectProblemsWarn(r, c.path).empty() && c.rule != nullptr) {
        EXPECT_TRUE(std::any_of(j["warnings"].begin(), j["warnings"].end(), [&](const json& w) {
          return w["id"] == c.rule;
        })) << c.rule;
      }
    }
  }
}

// The built fixtures as pefile reads them.
constexpr const char* kPefileScript = R"(
import json, sys, uuid, pefile
pe = pefile.PE(sys.argv[1])
o = {}
b = getattr(pe, "DIRECTORY_ENTRY_BASERELOC", None)
o["relocations"] = {"blocks": len(b), "entries": sum(len(x.entries) for x in b)} if b else None
o["debug"] = []
for d in getattr(pe, "DIRECTORY_ENTRY_DEBUG", []):
    e = {"type": d.struct.Type, "timestamp": d.struct.TimeDateStamp, "size": d.struct.SizeOfData,
         "rva": d.struct.AddressOfRawData, "offset": d.struct.PointerToRawData,
         "pdb": None, "guid": None, "age": None}
    if d.struct.Type == 2 and d.entry is not None:
        e["pdb"] = d.entry.PdbFileName.split(b"\0")[0].decode("latin1")
        e["age"] = d.entry.Age
        if hasattr(d.entry, "Signature_Data1"):
            e["guid"] = str(uuid.UUID(fields=(d.entry.Signature_Data1, d.entry.Signature_Data2,
                d.entry.Signature_Data3, d.entry.Signature_Data4, d.entry.Signature_Data5,
                d.entry.Signature_Data6_value))).upper()
    o["debug"].append(e)
t = getattr(pe, "DIRECTORY_ENTRY_TLS", None)
if t:
    t = t.struct
    w = 8 if pe.PE_TYPE == pefile.OPTIONAL_HEADER_MAGIC_PE_PLUS else 4
    calls = []
    at = t.AddressOfCallBacks - pe.OPTIONAL_HEADER.ImageBase
    while t.AddressOfCallBacks:
        v = int.from_bytes(pe.get_data(at + w * len(calls), w), "little")
        if v == 0:
            break
        calls.append(v)
    o["tls"] = {"start": t.StartAddressOfRawData, "end": t.EndAddressOfRawData,
                "index": t.AddressOfIndex, "callbacks_va": t.AddressOfCallBacks, "callbacks": calls}
else:
    o["tls"] = None
c = getattr(pe, "DIRECTORY_ENTRY_LOAD_CONFIG", None)
o["load_config"] = {"size": c.struct.Size, "security_cookie": c.struct.SecurityCookie,
                    "guard_flags": c.struct.GuardFlags} if c else None
def guard_list(table, count, size, objects):
    va = getattr(c.struct, table, 0) or 0
    n = getattr(c.struct, count, 0) or 0
    base = pe.OPTIONAL_HEADER.ImageBase
    if not va or not n or va < base:
        return []
    out = []
    for i in range(n):
        b = pe.get_data(va - base + i * size, size)
        rva = int.from_bytes(b[:4], "little")
        out.append({"rva": rva, "flags": int.from_bytes(b[4:], "little")} if objects else rva)
    return out
if c:
    stride = (getattr(c.struct, "GuardFlags", 0) or 0) >> 28
    lc = o["load_config"]
    for key, table, count in (
            ("guard_cf_functions", "GuardCFFunctionTable", "GuardCFFunctionCount"),
            ("guard_iat_entries", "GuardAddressTakenIatEntryTable", "GuardAddressTakenIatEntryCount"),
            ("guard_long_jump_targets", "GuardLongJumpTargetTable", "GuardLongJumpTargetCount"),
            ("guard_eh_continuations", "GuardEHContinuationTable", "GuardEHContinuationCount")):
        lc[key] = guard_list(table, count, 4 + stride, True)
    lc["se_handlers"] = [] if pe.PE_TYPE == pefile.OPTIONAL_HEADER_MAGIC_PE_PLUS else \
        guard_list("SEHandlerTable", "SEHandlerCount", 4, False)
x = getattr(pe, "DIRECTORY_ENTRY_EXCEPTION", None)
o["exceptions"] = {"entries": len(x)} if x else None
print(json.dumps(o))
)";

TEST(StructureDirectories, AgreeWithPefile) {
  const std::string python = TARVIL_PYTHON3;
  if (python.empty() || access(python.c_str(), X_OK) != 0 ||
      std::system(("'" + python + "' -c 'import pefile' 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "pefile (Debian package python3-pefile) is not available";
  }
  TempDir dir;
  WriteFile(dir.File("check.py"),
            std::vector<uint8_t>(kPefileScript, kPefileScript + std::strlen(kPefileScript)));
  for (bool plus : {false, true}) {
    SCOPED_TRACE(plus ? "PE32+" : "PE32");
    const Built b = Build(plus);
    const std::string path = dir.File(plus ? "plus.exe" : "pe32.exe");
    WriteFile(path, b.Bytes());
    const std::string out = dir.File("out.json");
    ASSERT_EQ(std::system(
                  ("'" + python + "' '" + dir.File("check.py") + "' '" + path + "' > '" + out + "'")
                      .c_str()),
              0);
    const json expected = json::parse(Slurp(out));
    const json ours = ReadImage(b.Bytes()).Json();
    for (const char* key : {"relocations", "debug", "tls", "load_config", "exceptions"}) {
      EXPECT_EQ(ours[key], expected[key]) << key;
    }
  }
}

}  // namespace
}  // namespace tarvil::testing
