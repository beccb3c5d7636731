// The printable strings of the whole file (--strings): where each lies, its
// encoding and text, the shortest run, the cap, and GNU strings as the peer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "files.h"
#include "image_builder.h"
#include "import_tables.h"
#include "memory_files.h"
#include "pe/structure.h"
#include "structure_support.h"

namespace tarvil::testing {
namespace {

struct Read {
  Read(std::vector<uint8_t> bytes, uint32_t min_length = 4, pe::Limits limits = pe::Limits{})
      : stream(std::make_unique<MemoryStream>(std::move(bytes))),
        structure(std::make_unique<pe::Structure>(*stream, limits, pe::Reading::kWhole,
                                                  pe::Fingerprints::kSkip,
                                                  pe::StringsReading{true, min_length})) {}
  nlohmann::json Json() const {
    std::string text;
    {
      JsonWriter json([&text](std::string_view piece) { text += piece; });
      structure->WriteJson(json, "test.exe");
    }
    return nlohmann::json::parse(text);
  }
  const pe::Node* Node() const {
    for (const pe::Node& n : nodes) {
      if (n.id == "strings") return &n;
    }
    return nullptr;
  }
  std::unique_ptr<MemoryStream> stream;
  std::unique_ptr<pe::Structure> structure;
  std::vector<pe::Node> nodes = structure->Nodes();
};

// One found string as "offset encoding section text", the section "-" for null.
std::vector<std::string> Found(const nlohmann::json& strings) {
  std::vector<std::string> out;
  for (const nlohmann::json& s : strings) {
    out.push_back(std::to_string(s["offset"].get<uint64_t>()) + " " +
                  s["encoding"].get<std::string>() + " " +
                  (s["section"].is_null() ? "-" : s["section"].get<std::string>()) + " " +
                  s["text"].get<std::string>());
  }
  return out;
}

// The text of one of Found's lines.
std::string TextPart(const std::string& line) {
  size_t at = 0;
  for (int i = 0; i < 3; ++i) at = line.find(' ', at) + 1;
  return line.substr(at);
}

// A file with strings in a section, the headers and the overlay.
struct Fixture {
  std::vector<uint8_t> bytes;
  uint32_t data_offset = 0;  // the file offset of the section's data
};

Fixture Build() {
  SectionBytes s(0x1000);
  s.Zeros(16);
  s.String("Hello, world");  // 10h
  s.String("abc");           // 1Dh: too short for 4
  s.String("tab\there");     // 21h: a tab belongs to a string
  s.Zeros(3);
  s.Utf16("Wide text");  // 2Dh
  // A byte before UTF-16 units: the pair it makes with the first is no
  // character, and the next try starts one byte on, at "Shifted".
  s.U8('x');                                  // 41h
  s.Utf16("Shifted");                         // 42h
  s.Bytes({0xE9, 'A', 'B', 'C', 'D', 0x80});  // 52h: bytes of 80h and up end a run
  s.Zeros(16);
  ImageLayout l = OneSection(false, s, {});
  l.overlay = {'O', 'V', 'E', 'R', 'L', 'A', 'Y', 0, 'e', 0, 'n', 0, 'd', 0, '!', 0};
  Fixture f;
  f.bytes = BuildImage(l);
  for (size_t i = 0; i + 12 <= f.bytes.size(); ++i) {
    if (std::string(f.bytes.begin() + i, f.bytes.begin() + i + 12) == "Hello, world") {
      f.data_offset = static_cast<uint32_t>(i - 0x10);
      break;
    }
  }
  return f;
}

TEST(Strings, WhereTheyLieTheirEncodingAndText) {
  const Fixture f = Build();
  ASSERT_NE(f.data_offset, 0u);
  const uint32_t d = f.data_offset;
  const uint64_t overlay = f.bytes.size() - 16;
  Read r(f.bytes);
  const nlohmann::json j = r.Json();
  ASSERT_TRUE(j["strings"].is_array());
  const std::vector<std::string> found = Found(j["strings"]);
  auto has = [&found](const std::string& s) {
    return std::find(found.begin(), found.end(), s) != found.end();
  };
  const std::vector<std::string> expected = {
      std::to_string(d + 0x10) + " ascii .data Hello, world",
      std::to_string(d + 0x21) + " ascii .data tab\there",
      std::to_string(d + 0x2D) + " utf16le .data Wide text",
      std::to_string(d + 0x42) + " utf16le .data Shifted",
      std::to_string(d + 0x53) + " ascii .data ABCD",
      std::to_string(overlay) + " ascii - OVERLAY",
      std::to_string(overlay + 6) + " utf16le - Yend!",
  };
  for (const std::string& e : expected) EXPECT_TRUE(has(e)) << e;
  // Too short, or split by a byte that is not 7-bit printable.
  for (const std::string& s : found) {
    EXPECT_NE(TextPart(s), "abc");
    EXPECT_NE(TextPart(s), "xS");
  }
  // The section names of the section table lie in the headers, before any section.
  EXPECT_TRUE(std::any_of(found.begin(), found.end(),
                          [](const std::string& s) { return s.ends_with(" ascii - .data"); }));
  // By offset, ASCII first where both start at one offset.
  for (size_t i = 1; i < j["strings"].size(); ++i) {
    EXPECT_LE(j["strings"][i - 1]["offset"].get<uint64_t>(),
              j["strings"][i]["offset"].get<uint64_t>());
  }
  // The node: a row a string, with its offset, its RVA in a section, where it
  // lies and its encoding, and the text with its tab written \t.
  const pe::Node* node = r.Node();
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->entries, j["strings"].size());
  const pe::NodeRows rows = node->Rows();
  ASSERT_EQ(rows.rows.size(), j["strings"].size());
  bool saw_tab = false, saw_overlay = false, saw_headers = false;
  for (size_t i = 0; i < rows.rows.size(); ++i) {
    const std::string name(rows.rows.Cell(i, 2));
    const std::string value(rows.rows.Cell(i, 3));
    if (value == "tab\\there") {
      saw_tab = true;
      EXPECT_EQ(name, ".data: ASCII");
      EXPECT_EQ(rows.rows.Cell(i, 0), pe::OffsetCell(d + 0x21));
      EXPECT_EQ(rows.rows.Cell(i, 1), pe::OffsetCell(0x1021));
    }
    if (value == "Yend!") {
      saw_overlay = true;
      EXPECT_EQ(name, "оверлей: UTF-16LE");
      EXPECT_EQ(rows.rows.Cell(i, 1), "");
    }
    if (value == ".data") {
      saw_headers = true;
      EXPECT_EQ(name, "заголовки: ASCII");
    }
  }
  EXPECT_TRUE(saw_tab);
  EXPECT_TRUE(saw_overlay);
  EXPECT_TRUE(saw_headers);
}

TEST(Strings, ShortestRunAndCap) {
  const Fixture f = Build();
  {
    Read r(f.bytes, 3);
    const std::vector<std::string> found = Found(r.Json()["strings"]);
    EXPECT_TRUE(std::find(found.begin(), found.end(),
                          std::to_string(f.data_offset + 0x1D) + " ascii .data abc") !=
                found.end());
  }
  {
    Read r(f.bytes, 10);
    const std::vector<std::string> found = Found(r.Json()["strings"]);
    EXPECT_FALSE(found.empty());
    for (const std::string& s : found) EXPECT_GE(TextPart(s).size(), 10u) << s;
  }
  // Past the cap: the first strings, a problem that says from where, and the
  // left-out row; the node counts them all.
  pe::Limits limits;
  limits.strings = 2;
  Read all(f.bytes);
  const size_t total = all.Json()["strings"].size();
  ASSERT_GT(total, 2u);
  Read r(f.bytes, 4, limits);
  const nlohmann::json j = r.Json();
  ASSERT_EQ(j["strings"].size(), 2u);
  EXPECT_EQ(j["strings"][0], all.Json()["strings"][0]);
  const pe::Node* node = r.Node();
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->entries, total);
  const pe::NodeRows rows = node->Rows();
  ASSERT_EQ(rows.rows.size(), 4u);
  EXPECT_EQ(rows.rows.Cell(2, 2), "Ошибка");
  EXPECT_EQ(rows.rows.Cell(2, 3),
            "Строк больше предела чтения (2): не показаны строки с " +
                pe::OffsetCell(all.Json()["strings"][2]["offset"].get<uint64_t>()));
  EXPECT_EQ(rows.rows.Cell(3, 2), pe::kLeftOutName);
  bool warned = false;
  for (const nlohmann::json& w : j["warnings"]) warned = warned || w["id"] == "strings-capped";
  EXPECT_TRUE(warned);
}

// Without --strings the tree has no node and the key is null; a file that is
// no PE file has its strings too, in no section.
TEST(Strings, OnlyWhenAskedForAndInAnyFile) {
  const Fixture f = Build();
  ReadImage plain(f.bytes);
  EXPECT_TRUE(plain.Json()["strings"].is_null());
  EXPECT_EQ(plain.Find({"Строки"}), nullptr);
  Read text(std::vector<uint8_t>{'n', 'o', 't', ' ', 'a', ' ', 'P', 'E', '\n', 'f', 'i', 'l', 'e'});
  EXPECT_EQ(Found(text.Json()["strings"]),
            (std::vector<std::string>{"0 ascii - not a PE", "9 ascii - file"}));
  Read empty(std::vector<uint8_t>{});
  EXPECT_TRUE(empty.Json()["strings"].is_array());
  EXPECT_TRUE(empty.Json()["strings"].empty());
}

// A file whose reading fails, or that says it holds more than it delivers:
// the strings before that place, and a problem that says where the reading
// stopped, with its warning.
TEST(Strings, FileThatCannotBeReadWholeSaysWhere) {
  std::vector<uint8_t> bytes = Build().bytes;
  const int64_t all = static_cast<int64_t>(bytes.size());
  bytes.resize(bytes.size() + 300000, 'z');
  bytes.push_back(0);
  struct Case {
    int64_t size;
    int64_t delivered;
    int64_t fail_at;
    uint64_t stop;  // where the reading stops
  };
  const Case cases[] = {
      {int64_t{5} << 30, all, -1, static_cast<uint64_t>(all)},
      {all + 300001, all + 300001, all + 1000, static_cast<uint64_t>(all + 1000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stop);
    ShortStream stream(bytes, c.size, c.delivered, c.fail_at);
    const pe::Structure structure(stream, pe::Limits{}, pe::Reading::kWhole,
                                  pe::Fingerprints::kSkip, pe::StringsReading{true});
    const pe::StringsPart& part = structure.strings();
    ASSERT_EQ(part.problems().size(), 1u);
    EXPECT_EQ(part.problems()[0].code, pe::ProblemCode::kStringsUnread);
    for (const pe::FoundString& f : part.strings()) EXPECT_LE(f.offset + f.bytes(), c.stop);
    EXPECT_FALSE(part.strings().empty());
    std::string text;
    {
      JsonWriter writer([&text](std::string_view piece) { text += piece; });
      structure.WriteJson(writer, "short.bin");
    }
    const nlohmann::json j = nlohmann::json::parse(text);
    bool warned = false;
    for (const nlohmann::json& w : j["warnings"]) {
      if (w["id"] == "strings-unread") {
        warned = true;
        EXPECT_EQ(w["text"], "Файл не прочитан с " + pe::OffsetCell(c.stop) +
                                 ": строки после этого места не найдены");
      }
    }
    EXPECT_TRUE(warned);
  }
}

std::vector<std::string> Lines(const std::string& command) {
  std::vector<std::string> lines;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return lines;
  std::string text;
  char buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
  pclose(pipe);
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    if (end == std::string::npos) {
      lines.push_back(text.substr(at));
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// GNU strings -a -t d (offsets in decimal), its leading spaces cut: "offset text".
std::vector<std::string> GnuStrings(const std::string& path, const char* encoding, uint32_t min) {
  std::vector<std::string> out;
  for (std::string& line :
       Lines("strings -a -t d -n " + std::to_string(min) + " -e " + encoding + " '" + path + "'")) {
    out.push_back(line.substr(line.find_first_not_of(' ')));
  }
  return out;
}

std::vector<std::string> Ours(const nlohmann::json& strings, const char* encoding) {
  std::vector<std::string> out;
  for (const nlohmann::json& s : strings) {
    if (s["encoding"] == encoding) {
      out.push_back(std::to_string(s["offset"].get<uint64_t>()) + " " +
                    s["text"].get<std::string>());
    }
  }
  return out;
}

// Every string of both encodings, in order, against GNU strings on the built
// fixture and on PE files of Debian packages the tests install.
TEST(Strings, AgreeWithGnuStrings) {
  if (std::system("strings --version >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "GNU strings (binutils) is absent";
  }
  TempDir dir;
  std::vector<std::string> files = {dir.File("fixture.exe")};
  WriteFile(files[0], Build().bytes);
  for (const char* p :
       {"/usr/share/clamav-testfiles/clam.exe", "/usr/share/clamav-testfiles/clam-upx.exe",
        "/usr/share/nsis/Stubs/zlib-x86-unicode"}) {
    if (std::filesystem::exists(p)) files.push_back(p);
  }
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/usr/lib/gcc/i686-w64-mingw32", ec)) {
    const std::filesystem::path p = e.path() / "libgcc_s_dw2-1.dll";
    if (std::filesystem::exists(p)) {
      files.push_back(p.string());
      break;
    }
  }
  for (const std::string& path : files) {
    for (uint32_t min : {4u, 7u}) {
      SCOPED_TRACE(path + " -n " + std::to_string(min));
      Read r(ReadFile(path), min);
      const nlohmann::json j = r.Json();
      ASSERT_TRUE(j["strings"].is_array());
      const std::vector<std::string> ascii = Ours(j["strings"], "ascii");
      const std::vector<std::string> wide = Ours(j["strings"], "utf16le");
      EXPECT_EQ(ascii, GnuStrings(path, "s", min));
      EXPECT_EQ(wide, GnuStrings(path, "l", min));
      if (path != files[0]) {
        EXPECT_FALSE(ascii.empty());
      }
    }
  }
}

}  // namespace
}  // namespace tarvil::testing
