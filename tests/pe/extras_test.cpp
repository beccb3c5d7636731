// The Rich header, the CLR header, the certificate table and the overlay of the
// reader of the whole file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "files.h"
#include "image_builder.h"
#include "pe/present/certificates.h"
#include "pe/present/clr.h"
#include "structure_support.h"

namespace tarvil::testing {
namespace {

using Cells = std::array<std::string, 4>;

void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  if (out.size() < at + 4) out.resize(at + 4);
  for (int i = 0; i < 4; ++i) out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

void Append32(std::vector<uint8_t>& out, uint32_t v) {
  Put32(out, out.size(), v);
}

// The meaning's text and names of the first row named name in a node.
std::pair<std::string, std::vector<std::string>> MeaningOf(const ReadImage& r,
                                                           const std::vector<std::string>& path,
                                                           const std::string& name) {
  const pe::Node* node = r.Find(path);
  if (node == nullptr) return {};
  const pe::NodeRows rows = node->Rows();
  for (size_t i = 0; i < rows.rows.size(); ++i) {
    if (rows.rows.Cell(i, 2) != name) continue;
    const Meaning* m = rows.meanings.Find(i);
    if (m == nullptr) return {};
    return {m->text, m->names};
  }
  return {};
}

// --- The Rich header ---

uint32_t Rol(uint32_t value, uint32_t by) {
  const uint64_t wide = uint64_t{value} << (by % 32);
  return static_cast<uint32_t>(wide) | static_cast<uint32_t>(wide >> 32);
}

// The linker's checksum of a file whose Rich header starts at dans: dans, each
// byte before it but those of e_lfanew rotated by its offset, each entry's
// comp.id rotated by its count.
uint32_t LinkerChecksum(const std::vector<uint8_t>& file, uint32_t dans,
                        const std::vector<RichRecord>& entries) {
  uint32_t sum = dans;
  for (uint32_t i = 0; i < dans; ++i) {
    if (i / 4 == 0x3C / 4) continue;
    sum += Rol(file[i], i);
  }
  for (const RichRecord& e : entries) sum += Rol((uint32_t{e.product} << 16) | e.build, e.count);
  return sum;
}

ImageLayout Plain(bool plus = false) {
  ImageLayout l;
  l.pe32plus = plus;
  SectionBytes text(0x1000);
  text.String("code");
  l.sections.push_back({".text", 0x1000, text.bytes(), 0x100, 0x60000020});
  return l;
}

// An image with a Rich header whose key is the right checksum, or that checksum
// with bits flipped.
std::vector<uint8_t> RichImage(const std::vector<RichRecord>& entries, uint32_t key_flip,
                               bool plus = false) {
  ImageLayout l = Plain(plus);
  l.stub = RichStub(entries, 0);
  const uint32_t key = LinkerChecksum(BuildImage(l), 0x80, entries) ^ key_flip;
  l.stub = RichStub(entries, key);
  return BuildImage(l);
}

const std::vector<RichRecord> kMsvcEntries = {
    {0x0103, 31415, 7}, {0x0105, 30729, 42}, {0x0001, 0, 131}, {0x0102, 27412, 1}};

TEST(StructureRich, KeyEntriesAndChecksum) {
  struct Case {
    const char* what;
    uint32_t key_flip;
    bool plus;
    bool ok;
  };
  for (const Case& c : {Case{"right key", 0, false, true}, Case{"right key, PE32+", 0, true, true},
                        Case{"key off by one bit", 0x100, false, false}}) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> bytes = RichImage(kMsvcEntries, c.key_flip, c.plus);
    const uint32_t key = static_cast<uint32_t>(bytes[0xB4]) | (bytes[0xB5] << 8) |
                         (bytes[0xB6] << 16) | (static_cast<uint32_t>(bytes[0xB7]) << 24);
    ReadImage r(bytes);
    const nlohmann::json rich = r.Json()["rich"];
    ASSERT_TRUE(rich.is_object());
    EXPECT_EQ(rich["key"], key);
    EXPECT_EQ(rich["checksum_ok"], c.ok);
    ASSERT_EQ(rich["entries"].size(), kMsvcEntries.size());
    for (size_t i = 0; i < kMsvcEntries.size(); ++i) {
      EXPECT_EQ(rich["entries"][i]["product"], kMsvcEntries[i].product);
      EXPECT_EQ(rich["entries"][i]["build"], kMsvcEntries[i].build);
      EXPECT_EQ(rich["entries"][i]["count"], kMsvcEntries[i].count);
    }
    // DanS at 80h, the padding, four entries from 90h, "Rich" at B0h and the key.
    const std::vector<Cells> expected = {
        {"80h", "", "DanS", "536E6144"},
        {"84h", "", "Заполнение", "00000000 00000000 00000000"},
        {"90h", "", "Запись 1",
         "продукт 259 (0103h), сборка 31415, объектов 7; Masm1400, ассемблер MASM, "
         "Visual Studio 2022 (14.3x)"},
        {"98h", "", "Запись 2",
         "продукт 261 (0105h), сборка 30729, объектов 42; Utc1900_CPP, компилятор C++, "
         "Visual Studio 2022 (14.3x)"},
        {"A0h", "", "Запись 3", "продукт 1 (0001h), сборка 0, объектов 131; Import0, импорт"},
        {"A8h", "", "Запись 4",
         "продукт 258 (0102h), сборка 27412, объектов 1; Linker1400, компоновщик, "
         "Visual Studio 2017 (14.1x)"},
        {"B0h", "", "Rich", "68636952"},
        {"B4h", "", "Ключ", pe::HexCell(key, 8)},
        {"", "", "Контрольная сумма", pe::HexCell(key ^ c.key_flip, 8)},
    };
    EXPECT_EQ(r.Rows({"Заголовок Rich"}), expected);
    EXPECT_EQ(r.Find({"Заголовок Rich"})->entries, 4u);
    EXPECT_EQ(MeaningOf(r, {"Заголовок Rich"}, "Контрольная сумма")
                  .first.rfind(c.ok ? "Совпадает" : "Не совпадает", 0),
              0u);
    // It stands between the DOS stub and the file header.
    const nlohmann::json nodes = r.Json()["nodes"];
    ASSERT_GE(nodes.size(), 4u);
    EXPECT_EQ(nodes[1]["title"], "Заглушка DOS");
    EXPECT_EQ(nodes[2]["title"], "Заголовок Rich");
    EXPECT_EQ(nodes[3]["title"], "Заголовок файла");
  }
}

TEST(StructureRich, FilesWithoutOneHaveNoNode) {
  ReadImage r(BuildImage(Plain()));
  EXPECT_TRUE(r.Json()["rich"].is_null());
  EXPECT_EQ(r.Find({"Заголовок Rich"}), nullptr);
}

// --- The CLR header ---

struct ClrImage {
  std::vector<uint8_t> bytes;
  uint32_t root = 0;
};

// A .NET image: the CLR header at 1000h, its metadata root after it with the
// version string and the five usual streams.
ClrImage BuildClr(uint32_t flags, uint16_t streams_field = 5, uint32_t metadata_rva = 0,
                  uint32_t virtual_size = 0) {
  ImageLayout l = Plain();
  l.sections.clear();
  SectionBytes text(0x1000);
  const uint32_t header = text.U32(72);
  text.U16(2);
  text.U16(5);
  const uint32_t metadata_at = text.U32(0);
  text.U32(0x200);
  text.U32(flags);
  text.U32(0x06000001);
  text.Zeros(72 - 24);
  const uint32_t root = text.U32(0x424A5342);
  text.U16(1);
  text.U16(1);
  text.U32(0);
  text.U32(12);
  text.Bytes({'v', '4', '.', '0', '.', '3', '0', '3', '1', '9', 0, 0});
  text.U16(0);
  text.U16(streams_field);
  const char* names[] = {"#~", "#Strings", "#US", "#GUID", "#Blob"};
  uint32_t offset = 0x6C;
  for (const char* name : names) {
    text.U32(offset);
    text.U32(0x20);
    text.String(name);
    text.Align(4);
    offset += 0x20;
  }
  text.Set32(metadata_at, metadata_rva != 0 ? metadata_rva : root);
  l.sections.push_back({".text", 0x1000, text.bytes(), virtual_size, 0x60000020});
  l.directories[14] = {header, 72};
  return {BuildImage(l), root};
}

TEST(StructureClr, HeaderFlagsVersionAndStreams) {
  const ClrImage clr = BuildClr(0x9);
  ReadImage r(clr.bytes);
  const nlohmann::json j = r.Json()["clr"];
  ASSERT_TRUE(j.is_object());
  EXPECT_EQ(j["runtime"], "2.5");
  EXPECT_EQ(j["flags"], 9);
  EXPECT_EQ(j["metadata_version"], "v4.0.30319");
  struct Case {
    std::vector<std::string> path;
    Cells row;  // the first row of that name
  };
  // The section's raw data starts at 200h for RVA 1000h.
  for (const Case& c : {
           Case{{"Заголовок CLR"}, {"200h", "1000h", "cb", "00000048"}},
           Case{{"Заголовок CLR"}, {"204h", "1004h", "MajorRuntimeVersion", "0002"}},
           Case{{"Заголовок CLR"}, {"208h", "1008h", "MetaData.VirtualAddress", "00001048"}},
           Case{{"Заголовок CLR"}, {"210h", "1010h", "Flags", "00000009"}},
           Case{{"Заголовок CLR"},
                {"240h", "1040h", "ManagedNativeHeader.VirtualAddress", "00000000"}},
           Case{{"Заголовок CLR", "Метаданные"}, {"248h", "1048h", "Signature", "424A5342"}},
           Case{{"Заголовок CLR", "Метаданные"}, {"258h", "1058h", "Version", "v4.0.30319"}},
           Case{{"Заголовок CLR", "Метаданные"}, {"266h", "1066h", "Streams", "0005"}},
           Case{{"Заголовок CLR", "Метаданные"},
                {"268h", "1068h", "#~", "смещение 0000006C, размер 00000020"}},
           Case{{"Заголовок CLR", "Метаданные"},
                {"274h", "1074h", "#Strings", "смещение 0000008C, размер 00000020"}},
           Case{{"Заголовок CLR", "Метаданные"},
                {"288h", "1088h", "#US", "смещение 000000AC, размер 00000020"}},
           Case{{"Заголовок CLR", "Метаданные"},
                {"294h", "1094h", "#GUID", "смещение 000000CC, размер 00000020"}},
           Case{{"Заголовок CLR", "Метаданные"},
                {"2A4h", "10A4h", "#Blob", "смещение 000000EC, размер 00000020"}},
       }) {
    SCOPED_TRACE(c.row[2]);
    bool seen = false;
    for (const Cells& row : r.Rows(c.path)) {
      if (row[2] != c.row[2]) continue;
      EXPECT_EQ(row, c.row);
      seen = true;
      break;
    }
    EXPECT_TRUE(seen);
  }
  EXPECT_EQ(r.Find({"Заголовок CLR", "Метаданные"})->entries, 5u);
  const auto flags = MeaningOf(r, {"Заголовок CLR"}, "Flags");
  EXPECT_EQ(flags.second,
            (std::vector<std::string>{"COMIMAGE_FLAGS_ILONLY", "COMIMAGE_FLAGS_STRONGNAMESIGNED"}));
  EXPECT_EQ(MeaningOf(r, {"Заголовок CLR"}, "EntryPointToken").first,
            "Маркер метаданных: таблица 06h (MethodDef), строка 1");
  EXPECT_NE(MeaningOf(r, {"Заголовок CLR", "Метаданные"}, "#US").first.find("RVA 10F4h"),
            std::string::npos);
}

TEST(StructureClr, EveryFlagHasItsName) {
  struct Case {
    uint32_t flags;
    std::vector<std::string> names;
  };
  for (const Case& c : {
           Case{0x1, {"COMIMAGE_FLAGS_ILONLY"}},
           Case{0x2, {"COMIMAGE_FLAGS_32BITREQUIRED"}},
           Case{0x4, {"COMIMAGE_FLAGS_IL_LIBRARY"}},
           Case{0x8, {"COMIMAGE_FLAGS_STRONGNAMESIGNED"}},
           Case{0x10, {"COMIMAGE_FLAGS_NATIVE_ENTRYPOINT"}},
           Case{0x10000, {"COMIMAGE_FLAGS_TRACKDEBUGDATA"}},
           Case{0x20000, {"COMIMAGE_FLAGS_32BITPREFERRED"}},
           Case{0x20003,
                {"COMIMAGE_FLAGS_ILONLY", "COMIMAGE_FLAGS_32BITREQUIRED",
                 "COMIMAGE_FLAGS_32BITPREFERRED"}},
           Case{0x100, {}},
       }) {
    SCOPED_TRACE(c.flags);
    const Meaning m = pe::ClrFlagsMeaning(c.flags);
    EXPECT_EQ(m.names, c.names);
    EXPECT_EQ(m.text.find("неизвестные биты") != std::string::npos, c.flags == 0x100);
  }
}

// --- The certificate table ---

// Two entries in the overlay: a PKCS#7 one of 12 bytes (padded to 16, the next
// multiple of 8) and an X.509 one.
ImageLayout WithCertificates() {
  ImageLayout l = Plain();
  std::vector<uint8_t> table;
  Append32(table, 12);
  Append32(table, 0x0002'0200);
  table.insert(table.end(), {0x30, 0x82, 0x01, 0x02, 0, 0, 0, 0});
  Append32(table, 16);
  Append32(table, 0x0001'0100);
  table.resize(table.size() + 8);
  l.overlay = table;
  l.directories[4] = {static_cast<uint32_t>(OverlayOffset(l)), static_cast<uint32_t>(table.size())};
  return l;
}

TEST(StructureCertificates, EntriesAndTheirRows) {
  const ImageLayout l = WithCertificates();
  const uint64_t at = OverlayOffset(l);
  ReadImage r(BuildImage(l));
  const nlohmann::json j = r.Json();
  ASSERT_EQ(j["certificates"].size(), 2u);
  EXPECT_EQ(j["certificates"][0],
            (nlohmann::json{{"offset", at}, {"length", 12}, {"revision", 0x200}, {"type", 2}}));
  EXPECT_EQ(
      j["certificates"][1],
      (nlohmann::json{{"offset", at + 16}, {"length", 16}, {"revision", 0x100}, {"type", 1}}));
  const std::string o = pe::OffsetCell(at);
  const std::vector<Cells> expected = {
      {o, "", "Таблица", "смещение " + o + ", размер 20h"},
      {o, "", "dwLength", "0000000C"},
      {pe::OffsetCell(at + 4), "", "wRevision", "0200"},
      {pe::OffsetCell(at + 6), "", "wCertificateType", "0002"},
      {pe::OffsetCell(at + 16), "", "dwLength", "00000010"},
      {pe::OffsetCell(at + 20), "", "wRevision", "0100"},
      {pe::OffsetCell(at + 22), "", "wCertificateType", "0001"},
  };
  EXPECT_EQ(r.Rows({"Таблица сертификатов"}), expected);
  EXPECT_EQ(r.Find({"Таблица сертификатов"})->entries, 2u);
  EXPECT_EQ(MeaningOf(r, {"Таблица сертификатов"}, "wCertificateType").second,
            std::vector<std::string>{"WIN_CERT_TYPE_PKCS_SIGNED_DATA"});
  EXPECT_EQ(MeaningOf(r, {"Таблица сертификатов"}, "wRevision").second,
            std::vector<std::string>{"WIN_CERT_REVISION_2_0"});
  // The signature lies in the overlay, which starts where the table does.
  EXPECT_EQ(j["overlay"], (nlohmann::json{{"offset", at}, {"size", 32}}));
  EXPECT_EQ(r.Value({"Оверлей"}, "Таблица сертификатов"), "смещение " + o + ", размер 20h");
}

TEST(StructureCertificates, RevisionsAndTypesByName) {
  struct Case {
    uint16_t value;
    bool revision;
    std::vector<std::string> names;
  };
  for (const Case& c :
       {Case{0x100, true, {"WIN_CERT_REVISION_1_0"}}, Case{0x200, true, {"WIN_CERT_REVISION_2_0"}},
        Case{0x300, true, {}}, Case{1, false, {"WIN_CERT_TYPE_X509"}},
        Case{2, false, {"WIN_CERT_TYPE_PKCS_SIGNED_DATA"}},
        Case{3, false, {"WIN_CERT_TYPE_RESERVED_1"}},
        Case{4, false, {"WIN_CERT_TYPE_TS_STACK_SIGNED"}}, Case{5, false, {}}}) {
    SCOPED_TRACE(c.value);
    const Meaning m = c.revision ? pe::present::CertificateRevisionMeaning(c.value)
                                 : pe::present::CertificateTypeMeaning(c.value);
    EXPECT_EQ(m.names, c.names);
  }
}

// --- The overlay ---

struct OverlayCase {
  const char* what;
  std::vector<uint8_t> bytes;
  std::optional<uint64_t> offset;  // nothing: no overlay
};

std::vector<OverlayCase> OverlayCases() {
  std::vector<OverlayCase> cases;
  cases.push_back({"none", BuildImage(Plain()), std::nullopt});
  {
    ImageLayout l = Plain(true);
    const std::string data = "NullsoftInst and the installer's data";
    l.overlay.assign(data.begin(), data.end());
    cases.push_back({"appended data, PE32+", BuildImage(l), OverlayOffset(l)});
  }
  {
    // The debug directory lies in the section's zeros past its raw data, which
    // the loader would read from 200h + 400h: the bytes up to its end are not overlay.
    ImageLayout l = Plain();
    l.sections[0].virtual_size = 0x2000;
    l.directories[6] = {0x1400, 0x1C};
    l.overlay.assign(0x1000, 0xCC);
    cases.push_back({"a directory past the raw data", BuildImage(l), 0x200 + 0x400 + 0x1C});
  }
  {
    // A section whose raw data runs past the file's end does not count.
    ImageLayout l = Plain();
    SectionBytes data(0x2000);
    data.Zeros(0x200);
    l.sections.push_back({".data", 0x2000, data.bytes(), 0x200, 0xC0000040});
    std::vector<uint8_t> bytes = BuildImage(l);
    const size_t second = 0x40 + 24 + 0xE0 + 40;
    Put32(bytes, second + 0x10, 0x100000);
    cases.push_back({"raw data past the end", bytes, 0x400});
  }
  {
    ImageLayout l = WithCertificates();
    cases.push_back({"a signature", BuildImage(l), OverlayOffset(l)});
  }
  return cases;
}

TEST(StructureOverlay, WhereItStartsAndItsRows) {
  for (const OverlayCase& c : OverlayCases()) {
    SCOPED_TRACE(c.what);
    ReadImage r(c.bytes);
    const nlohmann::json overlay = r.Json()["overlay"];
    if (!c.offset) {
      EXPECT_TRUE(overlay.is_null());
      EXPECT_EQ(r.Find({"Оверлей"}), nullptr);
      continue;
    }
    const uint64_t size = c.bytes.size() - *c.offset;
    EXPECT_EQ(overlay, (nlohmann::json{{"offset", *c.offset}, {"size", size}}));
    const std::vector<Cells> rows = r.Rows({"Оверлей"});
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[0], (Cells{pe::OffsetCell(*c.offset), "", "Начало", pe::OffsetCell(*c.offset)}));
    EXPECT_EQ(rows[1],
              (Cells{"", "", "Размер", pe::HexCell(size) + " (" + std::to_string(size) + ")"}));
    std::string hex;
    for (size_t i = 0; i < std::min<uint64_t>(size, 32); ++i) {
      if (!hex.empty()) hex += ' ';
      hex += pe::HexCell(c.bytes[*c.offset + i], 2);
    }
    EXPECT_EQ(rows[2][2], "Первые байты");
    EXPECT_EQ(rows[2][3].substr(0, hex.size()), hex);
  }
}

TEST(StructureOverlay, FirstBytesAsText) {
  ImageLayout l = Plain();
  const std::string data = "Nullsoft\x01";
  l.overlay.assign(data.begin(), data.end());
  ReadImage r(BuildImage(l));
  EXPECT_EQ(r.Value({"Оверлей"}, "Первые байты"), "4E 75 6C 6C 73 6F 66 74 01  Nullsoft.");
}

// --- Hostile files ---

// Each problem row of the node at path gives a warning of its text on its row.
void ExpectProblemRowsWarn(const ReadImage& r, const std::vector<std::string>& path) {
  const nlohmann::json warnings = r.Json()["warnings"];
  const std::vector<Cells> rows = r.Rows(path);
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i][2] != pe::kProblemName) continue;
    bool found = false;
    for (const nlohmann::json& w : warnings) {
      found = found || (w["text"] == rows[i][3] && w["row"] == i);
    }
    EXPECT_TRUE(found) << "no warning on row " << i << ": " << rows[i][3] << "\n" << warnings;
  }
}

// Rich headers broken between "DanS" and "Rich": the node's last row says what
// is wrong, and gives a warning of the problem's id on that row.
TEST(StructureRich, BrokenHeadersWarnOnTheirProblemRows) {
  constexpr uint32_t kKey = 0x12345678;
  constexpr uint32_t kDans = 0x536E6144;
  constexpr uint32_t kCompId = 0x0103'7AB7;
  struct Case {
    const char* what;
    std::vector<uint32_t> words;  // from "DanS" to before "Rich", as XORed back
    const char* id;
    const char* says;
    uint64_t entries;
  };
  const Case cases[] = {
      {"padding not zero",
       {kDans, 0, 1, 0, kCompId, 7},
       "rich-padding-not-zero",
       "Заполнение после «DanS» не нулевое",
       1},
      {"a dword without its pair",
       {kDans, 0, 0, 0, kCompId, 7, 9},
       "rich-odd-dword",
       "Перед «Rich» лишнее слово без пары: записи состоят из двух слов",
       1},
      {"no room for the padding",
       {kDans, 0},
       "rich-no-room-for-padding",
       "Между «DanS» и «Rich» нет места для трёх слов заполнения",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageLayout l = Plain();
    l.stub = DosProgram();
    for (uint32_t w : c.words) Append32(l.stub, w ^ kKey);
    Append32(l.stub, 0x68636952);
    Append32(l.stub, kKey);
    l.stub.resize((l.stub.size() + 15) / 16 * 16);
    ReadImage r(BuildImage(l));
    const std::vector<Cells> rows = r.Rows({"Заголовок Rich"});
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back()[2], pe::kProblemName);
    EXPECT_EQ(rows.back()[3], c.says);
    EXPECT_EQ(r.Find({"Заголовок Rich"})->entries, c.entries);
    const nlohmann::json j = r.Json();
    EXPECT_TRUE(j["rich"].is_object());
    bool warned = false;
    for (const nlohmann::json& w : j["warnings"]) {
      warned = warned || (w["id"] == c.id && w["text"] == c.says && w["row"] == rows.size() - 1 &&
                          w["node"] == nlohmann::json::array({"Заголовок Rich"}));
    }
    EXPECT_TRUE(warned) << j["warnings"];
  }
}

TEST(StructureExtras, HostileFilesEndTheirNodesAndSayWhy) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::vector<std::string> node;
    std::string says;  // the start of its last row's value
    const char* json_key;
    bool json_null;
  };
  std::vector<Case> cases;
  {
    // "Rich" and a key, but no dword before them turns into "DanS".
    ImageLayout l = Plain();
    l.stub = DosProgram();
    for (uint32_t i = 0; i < 6; ++i) Append32(l.stub, 0x11111111 * i);
    Append32(l.stub, 0x68636952);
    Append32(l.stub, 0x12345678);
    cases.push_back({"Rich without DanS",
                     BuildImage(l),
                     {"Заголовок Rich"},
                     "Нет метки «DanS»: ни одно слово заглушки перед «Rich» не даёт её с ключом "
                     "12345678",
                     "rich",
                     true});
  }
  {
    // "Rich" is the stub's last dword: its key would be the PE signature.
    ImageLayout l = Plain();
    l.stub = DosProgram();
    for (uint32_t i = 0; i < 3; ++i) Append32(l.stub, 0x536E6144);
    Append32(l.stub, 0x68636952);
    cases.push_back({"Rich at the stub's end",
                     BuildImage(l),
                     {"Заголовок Rich"},
                     "За меткой «Rich» нет ключа: заглушка кончается в",
                     "rich",
                     true});
  }
  cases.push_back({"metadata past the image",
                   BuildClr(1, 5, 0x9000).bytes,
                   {"Заголовок CLR", "Метаданные"},
                   "Метаданные (RVA 9000h) лежат вне файла",
                   "clr",
                   false});
  cases.push_back({"metadata in zeros past the raw data",
                   BuildClr(1, 5, 0x1800, 0x2000).bytes,
                   {"Заголовок CLR", "Метаданные"},
                   "Метаданные (RVA 1800h) лежат вне файла",
                   "clr",
                   false});
  // 65535 stream headers: zeros past the five real ones read as empty names
  // until the cap, and the last row says how many were left out.
  cases.push_back({"65535 streams",
                   BuildClr(1, 0xFFFF, 0, 0x10000).bytes,
                   {"Заголовок CLR", "Метаданные"},
                   "Не показано записей: 65279",
                   "clr",
                   false});
  {
    ImageLayout l = Plain();
    l.directories[14] = {0x7000, 72};
    cases.push_back({"CLR header mapped nowhere",
                     BuildImage(l),
                     {"Заголовок CLR"},
                     "RVA 7000h не отображается в образ",
                     "clr",
                     true});
  }
  for (uint32_t length : {0u, 0xFFFFFFFFu}) {
    ImageLayout l = Plain();
    l.overlay.resize(16);
    Put32(l.overlay, 0, length);
    Put32(l.overlay, 4, 0x0002'0200);
    l.directories[4] = {static_cast<uint32_t>(OverlayOffset(l)), 16};
    cases.push_back(
        {length == 0 ? "certificate of length 0" : "certificate of length FFFFFFFFh",
         BuildImage(l),
         {"Таблица сертификатов"},
         "Запись в " + pe::OffsetCell(OverlayOffset(l)) + ": dwLength " +
             (length == 0 ? "0 меньше заголовка записи (8 байт)" : "FFFFFFFF выходит за таблицу"),
         nullptr,
         false});
  }
  {
    ImageLayout l = Plain();
    l.directories[4] = {0x100000, 0x100};
    cases.push_back({"certificate table past the file",
                     BuildImage(l),
                     {"Таблица сертификатов"},
                     "Таблица лежит за концом файла",
                     "certificates",
                     false});
  }
  {
    ImageLayout l = Plain();
    l.overlay.resize(8);
    Put32(l.overlay, 0, 8);
    l.directories[4] = {static_cast<uint32_t>(OverlayOffset(l)), 0x1000};
    cases.push_back({"certificate table cut by the file's end",
                     BuildImage(l),
                     {"Таблица сертификатов"},
                     "Таблица обрезана концом файла",
                     nullptr,
                     false});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReadImage r(c.bytes);
    const std::vector<Cells> rows = r.Rows(c.node);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back()[3].substr(0, c.says.size()), c.says) << rows.back()[3];
    if (c.node[0] == "Заголовок Rich") ExpectProblemRowsWarn(r, c.node);
    const nlohmann::json j = r.Json();
    if (c.json_key != nullptr) {
      EXPECT_EQ(j[c.json_key].is_null(), c.json_null);
    }
    // The CLR header's problem rows give their warnings, on their rows.
    if (c.node[0] != "Заголовок CLR" || rows.back()[2] != pe::kProblemName) continue;
    const size_t row = rows.size() - 1;
    EXPECT_TRUE(std::any_of(
        j["warnings"].begin(), j["warnings"].end(),
        [&](const nlohmann::json& w) { return w["text"] == rows.back()[3] && w["row"] == row; }))
        << j["warnings"];
  }
}

// Each fault of the certificate table gives one warning: its problem's, on
// the problem's row, or the rule's that already tells of it, not both.
TEST(StructureCertificates, EachFaultWarnsOnce) {
  struct Case {
    const char* what;
    std::vector<uint8_t> table;  // laid as the overlay; X.509 entries, so no signature
    uint32_t size;               // the directory's size
    std::set<std::string> ids;   // the warnings of the table's faults
  };
  auto entry = [](uint32_t length) {
    std::vector<uint8_t> e(16);
    Put32(e, 0, length);
    Put32(e, 4, 0x0001'0200);
    return e;
  };
  std::vector<uint8_t> short_tail = entry(16);
  short_tail.resize(20);
  const Case cases[] = {
      {"an entry past the table", entry(0x20), 16, {"certificates-entry-past-table"}},
      {"an entry past the file", entry(0x800), 0x1000, {"directory-outside"}},
      {"a table cut by the file's end", entry(16), 0x1000, {"directory-outside"}},
      {"an entry of length 0", entry(0), 16, {"certificate-extra-bytes"}},
      {"4 bytes after the entry", short_tail, 20, {"certificate-extra-bytes"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageLayout l = Plain();
    l.overlay = c.table;
    l.directories[4] = {static_cast<uint32_t>(OverlayOffset(l)), c.size};
    ReadImage r(BuildImage(l));
    const nlohmann::json warnings = r.Json()["warnings"];
    const auto rows = r.Rows({"Таблица сертификатов"});
    ASSERT_FALSE(rows.empty());
    ASSERT_EQ(rows.back()[2], pe::kProblemName);
    std::set<std::string> ids;
    for (const auto& w : warnings) {
      const std::string id = w["id"].get<std::string>();
      if (id.rfind("certificate", 0) != 0 && id != "directory-outside") continue;
      ids.insert(id);
      if (id.rfind("certificates-", 0) != 0) continue;
      // A problem's warning stands on its row and says what the row says.
      ASSERT_TRUE(w["row"].is_number()) << w.dump();
      EXPECT_EQ(w["row"], rows.size() - 1);
      EXPECT_EQ(w["text"], rows.back()[3]);
    }
    EXPECT_EQ(ids, c.ids) << warnings.dump(1);
  }
}

TEST(StructureExtras, ListsStopAtTheirCaps) {
  pe::Limits limits;
  limits.rich_entries = 3;
  limits.certificates = 1;
  limits.metadata_streams = 2;
  {
    ReadImage r(RichImage(kMsvcEntries, 0), limits);
    EXPECT_EQ(r.Json()["rich"]["entries"].size(), 3u);
    // The checksum still counts every entry.
    EXPECT_EQ(r.Json()["rich"]["checksum_ok"], true);
    EXPECT_EQ(r.Value({"Заголовок Rich"}, pe::kLeftOutName),
              "Не показано записей: 1 (предел чтения)");
  }
  {
    ReadImage r(BuildImage(WithCertificates()), limits);
    EXPECT_EQ(r.Json()["certificates"].size(), 1u);
    EXPECT_EQ(r.Find({"Таблица сертификатов"})->entries, 2u);
    EXPECT_EQ(r.Value({"Таблица сертификатов"}, pe::kLeftOutName),
              "Не показано записей: 1 (предел чтения)");
  }
  {
    ReadImage r(BuildClr(1).bytes, limits);
    EXPECT_EQ(r.Value({"Заголовок CLR", "Метаданные"}, pe::kLeftOutName),
              "Не показано записей: 3 (предел чтения)");
  }
  {
    // A version string longer than a name may be: its row and the JSON show
    // its first bytes, a problem row says it was cut, with its warning.
    limits.name_bytes = 4;
    ReadImage r(BuildClr(1).bytes, limits);
    const nlohmann::json j = r.Json();
    EXPECT_EQ(j["clr"]["metadata_version"], "v4.0");
    const std::vector<std::string> node = {"Заголовок CLR", "Метаданные"};
    EXPECT_EQ(r.Value(node, "Version"), "v4.0");
    const std::string says = "Строка версии длиннее предела чтения: показаны первые 4 байт";
    EXPECT_EQ(r.Value(node, pe::kProblemName), says);
    const std::vector<Cells> rows = r.Rows(node);
    const auto row = std::find_if(rows.begin(), rows.end(),
                                  [&](const Cells& c) { return c[2] == pe::kProblemName; });
    ASSERT_NE(row, rows.end());
    EXPECT_TRUE(std::any_of(j["warnings"].begin(), j["warnings"].end(),
                            [&](const nlohmann::json& w) {
                              return w["id"] == "clr-version-capped" && w["text"] == says &&
                                     w["row"] == static_cast<size_t>(row - rows.begin());
                            }))
        << j["warnings"];
  }
}

// --- Against python3-pefile ---

// What pefile says of each file: the Rich header's key, checksum and values,
// the overlay's offset and the certificate table's directory, one JSON line
// each after a line "pefile" that says it could be imported.
std::vector<nlohmann::json> Pefile(const std::vector<std::string>& files) {
  std::string command = std::string(TARVIL_PYTHON3) +
                        " -c \"import sys, json, pefile\n"
                        "print(json.dumps('pefile'))\n"
                        "for f in sys.argv[1:]:\n"
                        "  pe = pefile.PE(f)\n"
                        "  r = pe.RICH_HEADER\n"
                        "  d = pe.OPTIONAL_HEADER.DATA_DIRECTORY[4]\n"
                        "  print(json.dumps({'rich': None if r is None else {'key': "
                        "int.from_bytes(r.key, 'little'), 'checksum': r.checksum, 'values': "
                        "r.values}, 'overlay': pe.get_overlay_data_start_offset(), 'security': "
                        "[d.VirtualAddress, d.Size]}))\" 2>/dev/null";
  for (const std::string& f : files) command += " '" + f + "'";
  std::vector<nlohmann::json> out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  std::string text;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
  pclose(pipe);
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    out.push_back(nlohmann::json::parse(text.substr(at, end - at), nullptr, false));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return out;
}

TEST(StructureExtras, AgreesWithPefile) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> fixtures = {
      {"rich", RichImage(kMsvcEntries, 0)},
      {"rich-wrong-key", RichImage(kMsvcEntries, 0x100)},
      {"rich-plus", RichImage({{0x0104, 30151, 3}}, 0, true)},
      {"certificates", BuildImage(WithCertificates())},
  };
  for (OverlayCase& c : OverlayCases()) fixtures.emplace_back(c.what, std::move(c.bytes));
  TempDir dir;
  std::vector<std::string> files;
  for (size_t i = 0; i < fixtures.size(); ++i) {
    files.push_back(dir.File(std::to_string(i) + ".exe"));
    WriteFile(files.back(), fixtures[i].second);
  }
  const std::vector<nlohmann::json> said = Pefile(files);
  if (said.empty() || said[0] != "pefile") GTEST_SKIP() << "python3 with pefile is not available";
  ASSERT_EQ(said.size(), fixtures.size() + 1);
  for (size_t i = 0; i < fixtures.size(); ++i) {
    SCOPED_TRACE(fixtures[i].first);
    const nlohmann::json& p = said[i + 1];
    ASSERT_FALSE(p.is_discarded());
    ReadImage r(fixtures[i].second);
    const nlohmann::json j = r.Json();
    EXPECT_EQ(j["overlay"].is_null() ? nlohmann::json() : j["overlay"]["offset"], p["overlay"]);
    EXPECT_EQ(j["rich"].is_null(), p["rich"].is_null());
    if (!p["rich"].is_null()) {
      // pefile's "checksum" is the key as it lies, not a sum it works out.
      EXPECT_EQ(j["rich"]["key"], p["rich"]["key"]);
      EXPECT_EQ(j["rich"]["key"], p["rich"]["checksum"]);
      nlohmann::json values = nlohmann::json::array();
      for (const auto& e : j["rich"]["entries"]) {
        values.push_back((e["product"].get<uint32_t>() << 16) | e["build"].get<uint32_t>());
        values.push_back(e["count"]);
      }
      EXPECT_EQ(values, p["rich"]["values"]);
    }
    if (p["security"][1] != 0) {
      ASSERT_FALSE(j["certificates"].empty());
      EXPECT_EQ(j["certificates"][0]["offset"], p["security"][0]);
    }
  }
}

}  // namespace
}  // namespace tarvil::testing
