// The step table of tarvil-cli replayed in process: how an error of any kind
// that leaves a click ends up, with file systems that fail on purpose.
#include "steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "pe/warnings.h"
#include "run.h"
#include "text/errors.h"

namespace tarvil::cli {
namespace {

// A file system whose opening of any file runs fail.
FileSystem Failing(std::function<void()> fail) {
  FileSystem fs = FileSystem::Posix();
  fs.open_read = [fail](const std::string&) -> std::unique_ptr<Stream> {
    fail();
    return nullptr;
  };
  return fs;
}

struct ErrorCase {
  const char* label;
  std::function<void()> fail;
  const char* shown;  // the error box text
};

const ErrorCase kErrorCases[] = {
    {"program_error", [] { throw OpenFileError("a.exe"); }, "Cannot open file a.exe."},
    {"out_of_memory", [] { throw std::bad_alloc(); }, "std::bad_alloc."},
    {"other_standard_exception", [] { throw std::out_of_range("past the end"); }, "past the end."},
    {"not_an_exception", [] { throw 5; }, "Unknown error."},
};

TEST(StepsTest, EveryErrorOfAClickBecomesTheErrorBoxAndTheStepsGoOn) {
  for (const ErrorCase& c : kErrorCases) {
    Session session(Failing(c.fail));
    const std::optional<std::vector<Step>> steps = ParseSteps({"open=a.exe", "dos"}, nullptr);
    ASSERT_TRUE(steps) << c.label;
    const StepOutcome opened = session.Run((*steps)[0]);
    EXPECT_EQ(opened.error, c.shown) << c.label;
    EXPECT_FALSE(opened.disabled) << c.label;
    EXPECT_EQ(session.model().FileName(), "a.exe") << c.label;
    EXPECT_EQ(session.model().FilePosition(), std::nullopt) << c.label;
    // The window goes on: the next step runs, and finds "DOS Header" disabled.
    const StepOutcome next = session.Run((*steps)[1]);
    EXPECT_EQ(next.disabled, Button::kDosHeader) << c.label;
  }
}

TEST(StepsTest, TheJsonLineCarriesTheErrorOfAnyKind) {
  for (const ErrorCase& c : kErrorCases) {
    char* text = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    std::FILE* err = std::tmpfile();
    ASSERT_NE(out, nullptr);
    ASSERT_NE(err, nullptr);
    const int status = RunSteps({"open=a.exe"}, {.json = true}, out, err, Failing(c.fail));
    std::fclose(out);
    std::fclose(err);
    const std::string line(text, size);
    std::free(text);
    EXPECT_EQ(status, kExitOk) << c.label;
    EXPECT_NE(line.find("\"error\":\"" + std::string(c.shown) + "\""), std::string::npos)
        << c.label << ": " << line;
  }
}

// The man page describes every step: a ".B name" or ".BI name=" line each, and
// the caption of the button a step clicks. A step added to the table (a header
// view's, say) without a word in the man page fails here.
TEST(StepsTest, TheManPageDescribesEveryStep) {
  std::ifstream file(TARVIL_CLI_MAN_PAGE);
  ASSERT_TRUE(file) << TARVIL_CLI_MAN_PAGE;
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  for (const StepRow& row : StepTable()) {
    // Groff writes "-" in a name as "\-".
    std::string name;
    for (char c : row.name) name += c == '-' ? std::string("\\-") : std::string(1, c);
    auto entry = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
      if (!row.TakesValue()) return line == ".B " + name;
      return line.rfind(".BI " + name + "= ", 0) == 0 || line.rfind(".BR " + name + "=", 0) == 0;
    });
    ASSERT_NE(entry, lines.end()) << row.name;
    if (!row.button) continue;
    // The caption is in the lines that follow, up to the next entry.
    const std::string caption = std::string("\\(lq") + ButtonCaption(*row.button) + "\\(rq";
    bool found = false;
    for (auto line = entry + 1; line != lines.end() && line->rfind(".TP", 0) != 0; ++line) {
      found |= line->find(caption) != std::string::npos;
    }
    EXPECT_TRUE(found) << row.name << ": " << caption;
  }
}

// The options are described too, the JSON key that --meanings adds is listed
// among the keys with its shape, and every warning rule by its id.
TEST(StepsTest, TheManPageDescribesTheOptionsAndTheMeaningsKey) {
  std::ifstream file(TARVIL_CLI_MAN_PAGE);
  ASSERT_TRUE(file) << TARVIL_CLI_MAN_PAGE;
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  const auto has = [&](const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  };
  // An entry is a ".TP" paragraph whose tag is the name in bold.
  const auto entry = [&](const std::string& tag) {
    return std::adjacent_find(lines.begin(), lines.end(), [&](const auto& a, const auto& b) {
             return a == ".TP" && b == tag;
           }) != lines.end();
  };
  for (const char* tag : {".B \\-\\-json", ".B \\-\\-meanings", ".B lsvDataMeanings"}) {
    EXPECT_TRUE(entry(tag)) << tag;
  }
  EXPECT_TRUE(has(".RB [ \\-\\-meanings ]")) << "the synopsis";
  // Every warning rule is named, by its id (not hyphenated).
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  std::vector<std::string> ids;
  for (const pe::WarningRule& rule : pe::Warnings::Rules()) ids.push_back(rule.id);
  for (const pe::ProblemCode code : pe::ProblemCodes()) {
    if (pe::ProblemWarns(code)) ids.emplace_back(pe::ProblemId(code));
  }
  for (const std::string& id : ids) {
    std::string escaped;
    for (const char c : id) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(text.find("\\fB\\%" + escaped + "\\fR"), std::string::npos) << id;
  }
  EXPECT_TRUE(has("{\"text\": TEXT, \"names\": [NAME, ...], \"utc\": DATE}")) << "the shape";
}

}  // namespace
}  // namespace tarvil::cli
