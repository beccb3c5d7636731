// tarvil-cli --structure: the reader of the whole file on the command line, run
// as a program on images made by the builder.
#include "pe/structure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli_run.h"
#include "file/stream.h"
#include "files.h"
#include "image_builder.h"
#include "text/json.h"

namespace tarvil::testing {
namespace {

using nlohmann::json;

// A section name of two Cyrillic letters in Windows-1251 ("Да"): two bytes in
// the file, four in UTF-8, two columns on a terminal.
const std::string kCyrillicName = "\xC4\xE0";

// Two sections, the second with a Cyrillic name; a PE32+ image has a base
// above 2^53, which a double could not hold.
ImageLayout Fixture(bool plus) {
  ImageLayout l;
  l.pe32plus = plus;
  l.image_base = plus ? 0x7FFFFFFFFFFF0000ull : 0x400000;
  l.entry_rva = 0x1000;
  l.timestamp = 0x5F000000;
  SectionBytes text(0x1000);
  text.String("code");
  SectionBytes data(0x2000);
  data.String("data");
  l.sections.push_back({".text", 0x1000, text.bytes(), 0x100, 0x60000020});
  l.sections.push_back({kCyrillicName, 0x2000, data.bytes(), 0x3000, 0xC0000040});
  return l;
}

// What Structure::WriteJson writes for the file at path, read as the program
// reads it: by default without the fingerprints and the nodes, as --structure.
std::string ReaderJson(const std::string& path,
                       pe::Fingerprints fingerprints = pe::Fingerprints::kSkip,
                       bool nodes = false) {
  auto file = FileStream::OpenRead(path);
  const pe::Structure structure(*file, pe::Limits{}, pe::Reading::kWhole, fingerprints);
  std::string text;
  {
    JsonWriter writer([&text](std::string_view piece) { text += piece; });
    structure.WriteJson(writer, path, nodes);
  }
  return text;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Keys(const nlohmann::ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

class StructureCli : public ::testing::Test {
 protected:
  void SetUp() override {
    pe32_ = temp_.File("pe32.exe");
    pe64_ = temp_.File("pe64.dll");
    text_ = temp_.File("notes.txt");
    missing_ = temp_.File("missing.exe");
    WriteFile(pe32_, BuildImage(Fixture(false)));
    WriteFile(pe64_, BuildImage(Fixture(true)));
    WriteFile(text_, {'M', 'Z', 'h', 'i', '\n'});
  }
  CliRun Run(std::vector<std::string> args) {
    args.insert(args.begin(), TARVIL_CLI);
    return RunCommand(args, temp_.path());
  }
  // The same with the temporary folder as the working directory.
  CliRun RunHere(const std::vector<std::string>& args) {
    std::vector<std::string> command = {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", temp_.path(),
                                        TARVIL_CLI};
    command.insert(command.end(), args.begin(), args.end());
    return RunCommand(command, temp_.path());
  }

  TempDir temp_{"tarvil-structure"};
  std::string pe32_, pe64_, text_, missing_;
};

// --json prints, for each file in order, exactly the reader's object and a line
// break; 64-bit numbers and Cyrillic names come through whole.
TEST_F(StructureCli, JsonIsTheReadersObjectPerFileAndLine) {
  const CliRun r = Run({"--structure", "--json", pe32_, pe64_});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, ReaderJson(pe32_) + "\n" + ReaderJson(pe64_) + "\n");

  const std::vector<json> lines = JsonLines(r.out);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["file"], pe32_);
  EXPECT_EQ(lines[0]["format"], "PE32");
  EXPECT_EQ(lines[1]["format"], "PE32+");
  EXPECT_EQ(lines[1]["image_base"].get<uint64_t>(), 0x7FFFFFFFFFFF0000ull);
  EXPECT_EQ(lines[1]["sections"][1]["name"], "Да");
  EXPECT_TRUE(lines[1]["error"].is_null());
  EXPECT_TRUE(lines[1]["fingerprints"].is_null());
  EXPECT_FALSE(lines[1].contains("nodes"));
}

// The plain tree: titles indented by depth with their counts, each table under
// its headers with its columns aligned by display width (the Cyrillic name is
// narrower than its bytes); --meanings adds the fifth column.
TEST_F(StructureCli, PlainTreeIsIndentedAndAligned) {
  const CliRun r = Run({"--structure", pe32_});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "Файл: " + pe32_);
  const std::string section_table[] = {
      "Таблица секций (2)",
      "  Физ   Вирт   Имя       Значение",
      "  138h  1000h  1: .text  00001000 +00000100, файл 00000200 +00000200",
      "  160h  2000h  2: Да     00002000 +00003000, файл 00000400 +00000200",
      "  1: .text",
      "    Физ   Вирт  Имя                   Значение",
      "    138h        Name                  .text",
  };
  auto at = std::find(lines.begin(), lines.end(), section_table[0]);
  ASSERT_NE(at, lines.end()) << r.out;
  for (const std::string& expected : section_table) {
    ASSERT_NE(at, lines.end());
    EXPECT_EQ(*at++, expected);
  }
  EXPECT_NE(std::find(lines.begin(), lines.end(), "  2: Да"), lines.end()) << r.out;

  const CliRun m = Run({"--structure", "--meanings", pe32_});
  ASSERT_EQ(m.status, 0) << m.err;
  EXPECT_NE(m.out.find("Значение  Смысл"), std::string::npos);
  EXPECT_NE(m.out.find("  Каталог пуст (IMAGE_DIRECTORY_ENTRY_EXPORT)\n"), std::string::npos);
  EXPECT_EQ(r.out.find("Смысл"), std::string::npos);
}

// A table of printable ASCII is copied as it is and one with a byte a terminal
// must not get is made safe cell by cell: both align their columns alike, the
// escaped byte counting four columns.
TEST_F(StructureCli, PlainAndEscapedTablesAlignAlike) {
  ImageLayout l = Fixture(false);
  l.sections[1].name = std::string("ab\x01", 3);
  const std::string escaped = temp_.File("escaped.exe");
  WriteFile(escaped, BuildImage(l));
  const CliRun r = Run({"--structure", escaped});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  const std::string section_table[] = {
      "Таблица секций (2)",
      "  Физ   Вирт   Имя        Значение",
      "  138h  1000h  1: .text   00001000 +00000100, файл 00000200 +00000200",
      "  160h  2000h  2: ab\\x01  00002000 +00003000, файл 00000400 +00000200",
      "  1: .text",
      "    Физ   Вирт  Имя                   Значение",
      "    138h        Name                  .text",
  };
  auto at = std::find(lines.begin(), lines.end(), section_table[0]);
  ASSERT_NE(at, lines.end()) << r.out;
  for (const std::string& expected : section_table) {
    ASSERT_NE(at, lines.end());
    EXPECT_EQ(*at++, expected);
  }
  at = std::find(lines.begin(), lines.end(), "  2: ab\\x01");
  ASSERT_NE(at, lines.end()) << r.out;
  ASSERT_GE(lines.end() - at, 3);
  EXPECT_EQ(at[1], "    Физ   Вирт  Имя                   Значение");
  EXPECT_EQ(at[2], "    160h        Name                  ab\\x01");
}

// The plain output prints a node's warnings under its table, "! " for a warning
// and "i " for a note, with the marked row's name; a title shows "[!]" where
// it or a node below it has a warning, "[i]" where they have notes only.
TEST_F(StructureCli, PlainWarningsFollowTheirTables) {
  ImageLayout l = Fixture(false);
  l.sections[0].characteristics = 0xE0000020;  // code writable
  l.number_of_rva_and_sizes = 10;
  const std::string marked = temp_.File("marked.exe");
  WriteFile(marked, BuildImage(l));
  const CliRun r = Run({"--structure", marked});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  const auto line = [&lines](const std::string& text) {
    return std::find(lines.begin(), lines.end(), text);
  };
  const auto optional = line("Необязательный заголовок (PE32) [i]");
  const auto note = line(
      "  i NumberOfRvaAndSizes: NumberOfRvaAndSizes меньше 16: остальных каталогов у файла нет: "
      "10");
  const auto table = line("Таблица секций (2) [!]");
  const auto text = line("  1: .text [!]");
  const auto warning = line(
      "    ! Characteristics: Секция доступна и для записи, и для исполнения: "
      "IMAGE_SCN_MEM_WRITE и IMAGE_SCN_MEM_EXECUTE");
  const auto data = line("  2: Да");
  for (auto at : {optional, note, table, text, warning, data}) ASSERT_NE(at, lines.end()) << r.out;
  // Each after its own table's rows, before the next node.
  EXPECT_LT(optional, note);
  EXPECT_EQ((note - 1)->rfind("  ", 0), 0u);
  EXPECT_LT(note, line("Каталоги данных (10)"));
  EXPECT_LT(table, text);
  EXPECT_LT(text, warning);
  EXPECT_EQ(warning + 1, data);
  // Exactly the two: no other line is a mark, no other title is marked.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& s) {
                            const size_t at = s.find_first_not_of(' ');
                            return at != std::string::npos &&
                                   (s.compare(at, 2, "! ") == 0 || s.compare(at, 2, "i ") == 0);
                          }),
            2);
  EXPECT_EQ(std::count_if(
                lines.begin(), lines.end(),
                [](const std::string& s) { return s.ends_with(" [!]") || s.ends_with(" [i]"); }),
            3);
  // The unmarked fixture has none.
  const CliRun clean = Run({"--structure", pe32_});
  EXPECT_EQ(clean.out.find("[!]"), std::string::npos);
  EXPECT_EQ(clean.out.find("[i]"), std::string::npos);
}

// A file that cannot be opened gives its object (the keys of a file that is
// not PE, with the error and, with --nodes, no nodes) in its place, the files
// after it are still read, and the status is 1; a file that is not PE gives
// status 0.
TEST_F(StructureCli, MissingAndNonPeFiles) {
  const CliRun r = Run({"--structure", "--json", "--nodes", pe32_, missing_, text_, pe64_});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Cannot open file " + missing_), std::string::npos) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 4u) << r.out;
  EXPECT_EQ(lines[0], ReaderJson(pe32_, pe::Fingerprints::kSkip, true));
  EXPECT_EQ(lines[2], ReaderJson(text_, pe::Fingerprints::kSkip, true));
  EXPECT_EQ(lines[3], ReaderJson(pe64_, pe::Fingerprints::kSkip, true));

  const auto missing = nlohmann::ordered_json::parse(lines[1]);
  const auto not_pe = nlohmann::ordered_json::parse(lines[2]);
  EXPECT_EQ(Keys(missing), Keys(nlohmann::ordered_json::parse(lines[0])));
  EXPECT_EQ(missing["file"], missing_);
  // The form's text, then the platform's reason (pinned in the C locale by
  // the messages test).
  EXPECT_EQ(missing["error"].get<std::string>().rfind("Cannot open file " + missing_ + ": ", 0), 0u)
      << missing["error"];
  EXPECT_EQ(missing["nodes"], json::array());
  // Every key but those three is as for a file that holds nothing.
  for (const auto& item : missing.items()) {
    if (item.key() == "file" || item.key() == "error" || item.key() == "nodes") continue;
    EXPECT_TRUE(item.value().is_null() || item.value() == json::array()) << item.key();
  }
  EXPECT_TRUE(not_pe["error"].is_string());
  EXPECT_TRUE(not_pe["format"].is_null());
  // Its DOS header node shows only the fields its five bytes hold.
  ASSERT_FALSE(not_pe["nodes"].empty());
  size_t fields = 0;
  for (const auto& row : not_pe["nodes"][0]["rows"]) {
    const std::string offset = row[0];
    if (offset.empty()) continue;
    ++fields;
    EXPECT_LT(std::stoul(offset, nullptr, 16), 5u) << row;
  }
  EXPECT_EQ(fields, 2u);  // e_magic and e_cblp

  const CliRun alone = Run({"--structure", "--json", text_});
  EXPECT_EQ(alone.status, 0) << alone.err;

  // A file that another program holds locked, as the form holds the file it
  // views, is still read: --structure takes no lock and heeds none.
  {
    const std::string expected = ReaderJson(pe32_) + "\n";
    LockHolder holder(pe32_);
    ASSERT_TRUE(holder.holding());
    const CliRun locked = Run({"--structure", "--json", pe32_});
    EXPECT_EQ(locked.status, 0) << locked.err;
    EXPECT_EQ(locked.out, expected);
  }

  // The plain output says the same, in the same order.
  const CliRun plain = Run({"--structure", pe32_, missing_, pe64_});
  EXPECT_EQ(plain.status, 1);
  const size_t first = plain.out.find("Файл: " + pe32_);
  const size_t error = plain.out.find("Ошибка: Cannot open file " + missing_);
  const size_t last = plain.out.find("Файл: " + pe64_);
  EXPECT_LT(first, error);
  EXPECT_LT(error, last);
  EXPECT_NE(last, std::string::npos);
}

// A name that is not valid UTF-8 (Windows-1251 bytes here) keeps "file" with
// U+FFFD and gains "file_hex" right after it, the name's bytes, whether the
// file opens or not; a UTF-8 name has no such key.
TEST_F(StructureCli, NamesThatAreNotUtf8GiveTheirBytes) {
  const std::string odd = temp_.File("\xD4\xE0\xE9\xEB.exe");
  const std::string gone = temp_.File("\xCD\xE5\xF2.exe");
  WriteFile(odd, BuildImage(Fixture(false)));
  const CliRun r = Run({"--structure", "--json", odd, gone, pe32_});
  EXPECT_EQ(r.status, 1);
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  const auto hex = [](const std::string& name) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const char c : name) {
      out += kDigits[static_cast<uint8_t>(c) >> 4];
      out += kDigits[static_cast<uint8_t>(c) & 15];
    }
    return out;
  };
  for (size_t i = 0; i < 2; ++i) {
    const std::string& name = i == 0 ? odd : gone;
    SCOPED_TRACE(i == 0 ? "opened" : "not opened");
    const auto object = nlohmann::ordered_json::parse(lines[i]);
    const std::vector<std::string> keys = Keys(object);
    ASSERT_GE(keys.size(), 3u);
    EXPECT_EQ(keys[0], "file");
    EXPECT_EQ(keys[1], "file_hex");
    EXPECT_EQ(keys[2], "error");
    EXPECT_EQ(object["file_hex"], hex(name));
    const std::string file = object["file"];
    EXPECT_NE(file.find("\xEF\xBF\xBD.exe"), std::string::npos) << file;  // U+FFFD
  }
  EXPECT_FALSE(nlohmann::ordered_json::parse(lines[2]).contains("file_hex"));
}

// The fingerprints and, in JSON, the nodes come only when asked for: without
// --fingerprints "fingerprints" is null, the sections have no entropy and the
// tree no "Отпечатки" node; without --nodes the JSON has no key "nodes".
TEST_F(StructureCli, FingerprintsAndNodesOnlyWhenAsked) {
  struct Case {
    std::vector<std::string> flags;
    bool fingerprints;
    bool nodes;
  };
  const Case cases[] = {
      {{}, false, false},
      {{"--fingerprints"}, true, false},
      {{"--nodes"}, false, true},
      {{"--fingerprints", "--nodes"}, true, true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--structure", "--json"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    args.push_back(pe64_);
    SCOPED_TRACE(::testing::PrintToString(args));
    const CliRun r = Run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const pe::Fingerprints read =
        c.fingerprints ? pe::Fingerprints::kRead : pe::Fingerprints::kSkip;
    EXPECT_EQ(r.out, ReaderJson(pe64_, read, c.nodes) + "\n");
    const std::vector<json> lines = JsonLines(r.out);
    ASSERT_EQ(lines.size(), 1u);
    const json& object = lines[0];
    ASSERT_TRUE(object.contains("fingerprints"));
    EXPECT_EQ(object["fingerprints"].is_object(), c.fingerprints);
    if (c.fingerprints) {
      EXPECT_EQ(object["fingerprints"]["sha256"].get<std::string>().size(), 64u);
      EXPECT_TRUE(object["fingerprints"]["checksum_computed"].is_number());
    } else {
      EXPECT_TRUE(object["fingerprints"].is_null());
    }
    for (const json& section : object["sections"]) {
      EXPECT_EQ(section["entropy"].is_number(), c.fingerprints) << section;
    }
    ASSERT_EQ(object.contains("nodes"), c.nodes);
    if (c.nodes) {
      ASSERT_FALSE(object["nodes"].empty());
      EXPECT_EQ(object["nodes"].back()["title"] == "Отпечатки", c.fingerprints);
    }
    EXPECT_EQ(Keys(nlohmann::ordered_json::parse(r.out)).back(), c.nodes ? "nodes" : "warnings");

    // The tree: --nodes changes nothing there, --fingerprints adds the node.
    std::vector<std::string> plain_args = {"--structure"};
    plain_args.insert(plain_args.end(), c.flags.begin(), c.flags.end());
    plain_args.push_back(pe64_);
    const CliRun plain = Run(plain_args);
    ASSERT_EQ(plain.status, 0) << plain.err;
    const std::vector<std::string> plain_lines = Lines(plain.out);
    const auto node = std::find(plain_lines.begin(), plain_lines.end(), "Отпечатки");
    EXPECT_EQ(node != plain_lines.end(), c.fingerprints) << plain.out;
    EXPECT_EQ(plain.out.find("Энтропия 1: .text") != std::string::npos, c.fingerprints);
  }
}

// What the flags add is all they change: the output with them, less the
// fingerprints, the sections' entropy, the warning that compares the
// checksums and the nodes, is the output without them byte for byte; and with
// both flags it is the reader's whole object, the step structure's too.
TEST_F(StructureCli, FlagsOnlyAddToTheDefaultOutput) {
  ImageLayout l = Fixture(false);
  l.checksum = 0x1234;  // not what the file sums to
  const std::string stamped = temp_.File("stamped.exe");
  WriteFile(stamped, BuildImage(l));
  for (const std::string& path : {pe32_, stamped, text_}) {
    SCOPED_TRACE(path);
    const CliRun bare = Run({"--structure", "--json", path});
    const CliRun full = Run({"--structure", "--json", "--fingerprints", "--nodes", path});
    ASSERT_EQ(bare.status, 0) << bare.err;
    ASSERT_EQ(full.status, 0) << full.err;
    EXPECT_EQ(full.out, ReaderJson(path, pe::Fingerprints::kRead, true) + "\n");
    nlohmann::ordered_json less = nlohmann::ordered_json::parse(full.out);
    less.erase("nodes");
    less["fingerprints"] = nullptr;
    for (auto& section : less["sections"]) section["entropy"] = nullptr;
    nlohmann::ordered_json kept = nlohmann::ordered_json::array();
    size_t compared = 0;
    for (const auto& w : less["warnings"]) {
      if (w["id"] == "checksum-mismatch") {
        ++compared;
      } else {
        kept.push_back(w);
      }
    }
    EXPECT_EQ(compared, path == stamped ? 1u : 0u);
    less["warnings"] = kept;
    EXPECT_EQ(less.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n", bare.out);

    // The tree with the fingerprints is the tree without them and the
    // "Отпечатки" node, the last, after it.
    if (path == stamped) continue;  // its checksum's warning marks a node above
    const CliRun tree = Run({"--structure", path});
    const CliRun fingerprinted = Run({"--structure", "--fingerprints", path});
    ASSERT_EQ(tree.status, 0) << tree.err;
    const size_t node = fingerprinted.out.find("\nОтпечатки\n");
    ASSERT_NE(node, std::string::npos) << fingerprinted.out;
    EXPECT_EQ(fingerprinted.out.substr(0, node + 1), tree.out);
  }

  const CliRun step = Run({"--json", "--fingerprints", "--nodes", "open=" + pe32_, "structure"});
  ASSERT_EQ(step.status, 0) << step.err;
  const std::vector<std::string> lines = Lines(step.out);
  ASSERT_EQ(lines.size(), 2u) << step.out;
  EXPECT_EQ(nlohmann::ordered_json::parse(lines[1])["structure"],
            nlohmann::ordered_json::parse(ReaderJson(pe32_, pe::Fingerprints::kRead, true)));
  const CliRun plain_step = Run({"--fingerprints", "open=" + pe32_, "structure"});
  const CliRun plain_whole = Run({"--structure", "--fingerprints", pe32_});
  EXPECT_EQ(plain_step.out,
            "> open=" + pe32_ + "\nФайл: " + pe32_ + "\n> structure\n" + plain_whole.out);
}

// The step structure prints the open file's structure as --structure does and
// leaves the form as it was: with --json the reader's object as the last key of
// the step's own object (the other steps have no such key), without it the
// tree after the step's line; after "Закрыть" the button is disabled and the
// steps stop there.
TEST_F(StructureCli, StepStructurePrintsTheOpenFile) {
  const CliRun r = Run({"--json", "open=" + pe64_, "dos", "structure", "close", "structure"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("btnStructure"), std::string::npos) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 4u) << r.out;
  nlohmann::ordered_json before = nlohmann::ordered_json::parse(lines[1]);
  nlohmann::ordered_json shown = nlohmann::ordered_json::parse(lines[2]);
  EXPECT_EQ(Keys(shown).back(), "structure");
  EXPECT_EQ(shown["structure"], nlohmann::ordered_json::parse(ReaderJson(pe64_)));
  EXPECT_EQ(shown["enabled"]["btnStructure"], true);
  // The form's state, read position and all, is that of the step before.
  shown.erase("structure");
  shown["step"] = before["step"];
  EXPECT_EQ(shown, before);
  for (size_t i : {0u, 1u, 3u}) {
    EXPECT_FALSE(nlohmann::ordered_json::parse(lines[i]).contains("structure")) << i;
  }
  EXPECT_EQ(nlohmann::ordered_json::parse(lines[3])["enabled"]["btnStructure"], false);

  const CliRun plain = Run({"open=" + pe32_, "structure"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  const CliRun whole = Run({"--structure", pe32_});
  EXPECT_EQ(plain.out, "> open=" + pe32_ + "\nФайл: " + pe32_ + "\n> structure\n" + whole.out);
}

// A FILE "-" reads the names of files from standard input, one a line or each
// ended by a NUL byte with -0, in its place among the other FILEs; empty names
// are passed over; "./-" is the file named "-".
TEST_F(StructureCli, NamesFromStandardInput) {
  const std::string odd = temp_.File("two\nlines.exe");
  WriteFile(odd, BuildImage(Fixture(false)));
  WriteFile(temp_.File("-"), BuildImage(Fixture(true)));
  struct Case {
    std::vector<std::string> args;
    std::string names;  // standard input
    std::vector<std::string> files;
    int status;
  };
  const std::string nul(1, '\0');
  const Case cases[] = {
      {{"-"}, pe32_ + "\n\n" + pe64_ + "\n", {pe32_, pe64_}, 0},
      {{"-"}, pe32_, {pe32_}, 0},  // the last name without its line break
      {{"-0", "-"}, pe32_ + nul + missing_ + nul + odd + nul, {pe32_, missing_, odd}, 1},
      {{pe64_, "-", text_, "-"}, pe32_ + "\n", {pe64_, pe32_, text_}, 0},
      {{"./-"}, pe32_ + "\n", {"./-"}, 0},
      {{"-"}, "", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names);
    WriteFile(temp_.File("names"), std::vector<uint8_t>(c.names.begin(), c.names.end()));
    std::vector<std::string> command = {
        "/bin/sh",     "-c",    "cd \"$0\" && exec \"$@\" < names", temp_.path(), TARVIL_CLI,
        "--structure", "--json"};
    command.insert(command.end(), c.args.begin(), c.args.end());
    const CliRun r = RunCommand(command, temp_.path());
    EXPECT_EQ(r.status, c.status) << r.err;
    std::vector<std::string> files;
    for (const json& line : JsonLines(r.out)) files.push_back(line["file"]);
    EXPECT_EQ(files, c.files);
  }
}

// Steps and --structure do not mix; --structure needs a file; a file named like
// a step is given as ./NAME. --help tells of --structure.
TEST_F(StructureCli, UsageErrorsAndHelp) {
  WriteFile(temp_.File("dos"), BuildImage(Fixture(false)));
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {{"--structure", "PE32", "dos"}, 2},  // even with a file named dos here
      {{"--structure", "PE32", "open=PE32"}, 2},
      {{"dos", "--structure", "PE32"}, 2},
      {{"--structure"}, 2},
      {{"--structure", "-0", "PE32"}, 2},  // -0 without a FILE - to read names for
      {{"-0", "dos"}, 2},
      {{"--structure", "--json", "./dos"}, 0},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(a == "PE32" ? pe32_ : a);
    SCOPED_TRACE(args.back());
    const CliRun r = RunHere(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status == 2) {
      EXPECT_EQ(r.out, "");
      EXPECT_NE(r.err, "");
    } else {
      EXPECT_EQ(JsonLines(r.out).size(), 1u);
    }
  }
  const CliRun help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* word :
       {"--structure", "FILE", "image_base", "warnings", "nodes", "Windows-1251"}) {
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  }
}

}  // namespace
}  // namespace tarvil::testing
