// tarvil-cli --strings and --min-length, run as a program: the key and the
// node with the flag, null and none without, the shortest run, the step
// structure, and the values --min-length does not take.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli_run.h"
#include "files.h"
#include "image_builder.h"

namespace tarvil::testing {
namespace {

std::string Fixture(const TempDir& dir) {
  SectionBytes s(0x1000);
  s.Zeros(16);
  s.String("short");
  s.String("a longer string");
  s.Zeros(2);
  s.Utf16("wide one");
  ImageLayout l;
  l.sections.push_back({".data", 0x1000, s.bytes(), 0, 0xC0000040});
  const std::string path = dir.File("strings.exe");
  WriteFile(path, BuildImage(l));
  return path;
}

std::vector<std::string> Texts(const nlohmann::json& strings) {
  std::vector<std::string> out;
  for (const nlohmann::json& s : strings) {
    if (s["section"] == ".data")
      out.push_back(s["encoding"].get<std::string>() + " " + s["text"].get<std::string>());
  }
  return out;
}

TEST(CliStrings, FlagMinLengthAndStepStructure) {
  TempDir dir;
  const std::string file = Fixture(dir);
  struct Case {
    std::vector<std::string> args;
    bool strings;  // whether the key holds a list
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {{"--structure", "--json"}, false, {}},
      {{"--structure", "--json", "--strings"},
       true,
       {"ascii short", "ascii a longer string", "utf16le wide one"}},
      {{"--structure", "--json", "--strings", "--min-length", "6"},
       true,
       {"ascii a longer string", "utf16le wide one"}},
      {{"--structure", "--json", "--strings", "--min-length=9"}, true, {"ascii a longer string"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> command = {TARVIL_CLI};
    command.insert(command.end(), c.args.begin(), c.args.end());
    command.push_back(file);
    std::string what;
    for (const std::string& a : c.args) what += a + " ";
    SCOPED_TRACE(what);
    const CliRun run = RunCommand(command, dir.path());
    ASSERT_TRUE(run.finished);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<nlohmann::json> lines = JsonLines(run.out);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["strings"].is_array(), c.strings);
    if (c.strings) {
      EXPECT_EQ(Texts(lines[0]["strings"]), c.texts);
    } else {
      EXPECT_TRUE(lines[0]["strings"].is_null());
    }
  }
  // The plain tree: the node only with the flag.
  const CliRun without = RunCommand({TARVIL_CLI, "--structure", file}, dir.path());
  EXPECT_EQ(without.out.find("Строки"), std::string::npos);
  const CliRun with = RunCommand({TARVIL_CLI, "--structure", "--strings", file}, dir.path());
  EXPECT_NE(with.out.find("Строки ("), std::string::npos) << with.out;
  EXPECT_NE(with.out.find(".data: UTF-16LE   wide one"), std::string::npos) << with.out;
  // The step structure follows the flags too.
  const CliRun steps = RunCommand(
      {TARVIL_CLI, "--json", "--strings", "--min-length", "9", "open=" + file, "structure"},
      dir.path());
  ASSERT_EQ(steps.status, 0) << steps.err;
  EXPECT_NE(steps.out.find("\"text\":\"a longer string\""), std::string::npos);
  EXPECT_EQ(steps.out.find("\"text\":\"wide one\""), std::string::npos);
  // --min-length takes 1 to 1,000,000.
  for (const char* bad : {"0", "-3", "x", "1000001"}) {
    SCOPED_TRACE(bad);
    const CliRun run =
        RunCommand({TARVIL_CLI, "--structure", "--strings", "--min-length", bad, file}, dir.path());
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.out.empty());
    EXPECT_NE(run.err.find("--min-length"), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace tarvil::testing
