// The texts tarvil-cli and the form write themselves go through Tr: with a
// catalogue set, the step tables' headers, the labels, the messages and the
// structure's headings come from it, and the places of a pattern are still
// filled. The catalogue here writes each Cyrillic letter as "x", so that a
// text that missed Tr still shows its Cyrillic letters.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "files.h"
#include "pe_builder.h"
#include "run.h"
#include "structure.h"
#include "text/tr.h"

namespace tarvil::cli {
namespace {

using testing::BuildPe;
using testing::PeLayout;
using testing::TempDir;
using testing::WriteFile;

bool IsCyrillicLead(unsigned char b) {
  return b == 0xD0 || b == 0xD1;
}

const char* Pseudo(const char* source) {
  static std::map<std::string, std::string> made;
  auto [it, fresh] = made.try_emplace(source);
  if (fresh) {
    for (const char* p = source; *p != '\0'; ++p) {
      if (IsCyrillicLead(static_cast<unsigned char>(*p)) && p[1] != '\0') {
        it->second += 'x';
        ++p;
      } else {
        it->second += *p;
      }
    }
  }
  return it->second.c_str();
}

bool HasCyrillic(const std::string& text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (IsCyrillicLead(static_cast<unsigned char>(text[i])) &&
        (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
      return true;
    }
  }
  return false;
}

// What a run wrote to its two streams.
struct Written {
  int status = -1;
  std::string out;
  std::string err;
};

template <class Run>
Written Capture(const Run& run) {
  char* out_text = nullptr;
  size_t out_size = 0;
  char* err_text = nullptr;
  size_t err_size = 0;
  std::FILE* out = open_memstream(&out_text, &out_size);
  std::FILE* err = open_memstream(&err_text, &err_size);
  Written written;
  written.status = run(out, err);
  std::fclose(out);
  std::fclose(err);
  written.out.assign(out_text, out_size);
  written.err.assign(err_text, err_size);
  std::free(out_text);
  std::free(err_text);
  return written;
}

class Texts : public ::testing::Test {
 protected:
  void SetUp() override {
    // No import directory: "Import Dir Table" shows its message.
    PeLayout layout;
    layout.sections = {{".text", 0x100, 0x1000, 0x200, 0x200, 0x60000020}};
    WriteFile(pe_, BuildPe(layout));
    SetCatalogue(Pseudo);
  }
  void TearDown() override { SetCatalogue(nullptr); }

  TempDir temp_{"tarvil-texts"};
  std::string pe_ = temp_.File("noimports.exe");
  std::string missing_ = temp_.File("missing.exe");
};

TEST_F(Texts, TheStepsWriteEveryTextOfTheirOwnThroughTheCatalogue) {
  for (const bool meanings : {false, true}) {
    SCOPED_TRACE(meanings ? "meanings" : "plain");
    const Written w = Capture([&](std::FILE* out, std::FILE* err) {
      return RunSteps({"open=" + pe_, "dos", "pe", "section", "imports", "addr=300", "dump",
                       "close", "open=" + missing_},
                      {.meanings = meanings}, out, err);
    });
    EXPECT_EQ(w.status, kExitOk) << w.err;
    const std::string header = meanings ? "xxx  xxxx  xxx            xxxxxxxx  xxxxx\n"
                                        : "xxx  xxxx  xxx            xxxxxxxx\n";
    EXPECT_NE(w.out.find("> dos\n" + header), std::string::npos) << w.out;
    EXPECT_NE(w.out.find("\nxxx  xxxx  .0 .1 .2 .3 .4 .5 .6 .7 .8 .9 .A .B .C .D .E .F   xxxx\n"),
              std::string::npos)
        << w.out;
    // A pattern's place is filled in the translated text.
    EXPECT_NE(w.out.find("\nxxxxxx = 40 \n"), std::string::npos) << w.out;
    EXPECT_NE(w.out.find("\nxxxxxxxxx: xxxxxx xxxxxxxxxxxx xxxxxxx xxxxxxx\n"), std::string::npos)
        << w.out;
    EXPECT_NE(w.out.find("\nxxxxx: 300\n"), std::string::npos) << w.out;
    EXPECT_NE(w.out.find("\nxxxx: " + missing_ + "\n"), std::string::npos) << w.out;
    EXPECT_NE(w.out.find("\nxxxxxx: Cannot open file " + missing_ + ".\n"), std::string::npos)
        << w.out;
    // The meanings too: the form's own and those of the decoded values.
    EXPECT_FALSE(HasCyrillic(w.out)) << w.out;
  }
  // The caption of a disabled button, as the form shows it.
  const Written stopped =
      Capture([&](std::FILE* out, std::FILE* err) { return RunSteps({"save"}, {}, out, err); });
  EXPECT_EQ(stopped.status, kExitStopped);
  EXPECT_NE(stopped.err.find("the button \"xxxxxxxxx\" (Button6)"), std::string::npos)
      << stopped.err;
}

TEST_F(Texts, TheStructureHeadingsComeThroughTheCatalogue) {
  const Written w = Capture([&](std::FILE* out, std::FILE* err) {
    return RunStructure({pe_, missing_}, StructureOptions{}, out, err, pe::Limits{}, nullptr);
  });
  EXPECT_EQ(w.status, 1);
  EXPECT_EQ(w.out.rfind("xxxx: " + pe_ + "\n", 0), 0u) << w.out;
  EXPECT_NE(w.out.find("\n  xxx  xxxx  xxx"), std::string::npos) << w.out;
  EXPECT_NE(w.out.find("  xxxxxxxx\n"), std::string::npos) << w.out;
  for (const std::string heading : {"Физ", "Вирт", "Имя", "Значение", "Файл: ", "Ошибка: "}) {
    EXPECT_EQ(w.out.find(heading), std::string::npos) << heading << " in:\n" << w.out;
  }
  EXPECT_NE(w.out.find("\nxxxx: " + missing_ + "\nxxxxxx: Cannot open file " + missing_),
            std::string::npos)
      << w.out;
}

}  // namespace
}  // namespace tarvil::cli
