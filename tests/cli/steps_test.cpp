// The step table of tarvil-cli replayed in process: how an error of any kind
// that leaves a click ends up, with file systems that fail on purpose.
#include "steps.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "errors.h"
#include "run.h"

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
    const int status = RunSteps({"open=a.exe"}, true, out, err, Failing(c.fail));
    std::fclose(out);
    std::fclose(err);
    const std::string line(text, size);
    std::free(text);
    EXPECT_EQ(status, kExitOk) << c.label;
    EXPECT_NE(line.find("\"error\":\"" + std::string(c.shown) + "\""), std::string::npos)
        << c.label << ": " << line;
  }
}

}  // namespace
}  // namespace tarvil::cli
