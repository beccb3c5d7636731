// Writes the seed corpus of the fuzz targets, built from PE fixtures, and the
// kept regression inputs that are built by code:
//   make_seeds DIR                creates DIR/model, DIR/hex_input and DIR/export;
//   make_seeds --regressions DIR  writes the built inputs of fuzz/regressions/ to DIR.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "files.h"
#include "model_script.h"
#include "pe_builder.h"

namespace {

namespace fs = std::filesystem;
namespace pe = tarvil::testing;
using tarvil::Button;
using tarvil::fuzz::Action;
using tarvil::fuzz::ScriptWriter;
using Bytes = std::vector<uint8_t>;

pe::PeLayout SmallImportsLayout() {
  pe::PeLayout layout;
  layout.sections.push_back({".text", 0x200, 0x1000, 0x200, 0x400, 0x60000020});
  layout.imports.push_back({"KERNEL32.dll", {{0x10, "ExitProcess"}, {0x2A0, "GetModuleHandleA"}}});
  layout.imports.push_back({"msvcrt.dll", {{1, "printf"}, {0xFFFF, "__getmainargs"}, {2, "exit"}}});
  return layout;
}

// The fixtures: ordinary files and files that take the views down their odd paths.
std::vector<std::pair<std::string, Bytes>> Fixtures() {
  std::vector<std::pair<std::string, Bytes>> files;
  files.emplace_back("imports", pe::BuildPe(SmallImportsLayout()));

  pe::PeLayout no_imports = SmallImportsLayout();
  no_imports.imports.clear();
  no_imports.sections.push_back({".data", 0x100, 0x2000, 0x200, 0x600, 0xC0000040});
  files.emplace_back("no_imports", pe::BuildPe(no_imports));

  pe::PeLayout no_sections = SmallImportsLayout();
  no_sections.number_of_sections = 0;
  files.emplace_back("no_sections", pe::BuildPe(no_sections));

  Bytes ordinal = pe::BuildPe(SmallImportsLayout());
  // The first lookup entry of the first library: an import by ordinal.
  const size_t idata = SmallImportsLayout().idata_file_offset;
  const uint32_t lookup = ordinal[idata] | ordinal[idata + 1] << 8;
  pe::Put32(ordinal, idata + (lookup - SmallImportsLayout().idata_rva), 0x80000010);
  files.emplace_back("ordinal", ordinal);

  pe::PeLayout long_name = SmallImportsLayout();
  long_name.imports[0].library = std::string(300, 'L') + ".dll";
  long_name.imports[1].functions.emplace_back(7, std::string(400, 'F'));
  files.emplace_back("long_names", pe::BuildPe(long_name));

  pe::PeLayout many = SmallImportsLayout();
  many.imports.clear();
  for (int d = 0; d < 4; ++d) {
    pe::ImportLayout import{"lib" + std::to_string(d) + ".dll", {}};
    for (int f = 0; f < 150; ++f) import.functions.emplace_back(f, "Fn" + std::to_string(f));
    many.imports.push_back(import);
  }
  files.emplace_back("many_imports", pe::BuildPe(many));

  Bytes far_header = pe::BuildPe(SmallImportsLayout());
  pe::Put32(far_header, 0x3C, 0x80000000);  // e_lfanew beyond every seek
  files.emplace_back("far_header", far_header);

  Bytes cut = pe::BuildPe(SmallImportsLayout());
  cut.resize(0x1F0);  // ends inside the section table
  files.emplace_back("truncated", cut);

  files.emplace_back(
      "tiny", Bytes{'M', 'Z', 0x90, 0, 3, 0, 0, 0, 4, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0xB8, 0, 0, 0});
  Bytes cyrillic;
  for (int b = 0; b < 256; ++b) cyrillic.push_back(static_cast<uint8_t>(b));
  files.emplace_back("all_bytes", cyrillic);
  files.emplace_back("empty", Bytes{});
  return files;
}

// Scripts that walk every click.
std::vector<std::pair<std::string, ScriptWriter>> Scripts() {
  std::vector<std::pair<std::string, ScriptWriter>> scripts;
  // A walk through every click, in three scripts to stay within kMaxActions.
  ScriptWriter tour;
  tour.Open(0)
      .Click(Button::kDosHeader)
      .Click(Button::kPeHeader)
      .Click(Button::kSectionHeader)
      .Click(Button::kSectionHeader)
      .Click(Button::kImports)
      .Click(Button::kSectionHeader)
      .Text(Action::kAddr, "0")
      .Click(Button::kDump)
      .Click(Button::kDump)
      .Text(Action::kAddr, "ff")
      .Click(Button::kDump)
      .Text(Action::kBeg, "0")
      .Text(Action::kEnd, "FF")
      .Name(Action::kOut, 1)
      .Save()
      .Do(Action::kStyleH)
      .Save()
      .Do(Action::kFormatBin)
      .Name(Action::kOut, 2)
      .Save()
      .Text(Action::kEnd, "FFFFFFFF")
      .Save()
      .Text(Action::kBeg, "80000000")
      .Save();
  scripts.emplace_back("tour", tour);

  ScriptWriter outputs;
  outputs.Open(0)
      .Text(Action::kBeg, "10")
      .Text(Action::kEnd, "7FFFFFFF")
      .Do(Action::kFormatCsv)
      .Name(Action::kOut, 0)
      .Save()
      .Name(Action::kOut, 3)
      .Save()
      .Name(Action::kOut, 4)
      .Save()
      .Name(Action::kOut, 5)
      .Save()
      .Name(Action::kOut, 6)
      .Save()
      .Save(false)
      .Name(Action::kBrowse, 1)
      .Save()
      .Click(Button::kDosHeader)
      .Edit(2, "edited")
      .Click(Button::kClose)
      .Open(1)
      .Click(Button::kDosHeader)
      .Click(Button::kDump)
      .Click(Button::kClose);
  scripts.emplace_back("outputs", outputs);

  ScriptWriter reopen;
  reopen.Open(6)
      .Open(tarvil::fuzz::kAbsentName)
      .Open(tarvil::fuzz::kOpenCancelled)
      .Open(0)
      .Click(Button::kDosHeader)
      .Click(Button::kPeHeader)
      .Number(Action::kFailReads, 0x100)
      .Text(Action::kAddr, "F0")
      .Click(Button::kDump)
      .Text(Action::kBeg, "0")
      .Name(Action::kOut, 1)
      .Save()
      .Click(Button::kImports)
      .Click(Button::kSectionHeader);
  scripts.emplace_back("reopen", reopen);

  // Texts typed into the address boxes, in three scripts to stay within kMaxActions.
  const std::vector<std::vector<const char*>> typed_texts = {
      {"1 0", "", "0x10", "10h"},
      {"12G", "-1", "000000000010", "100000000"},
      {"7FFFFFF0", "80000000", "FFFFFFFF"}};
  for (size_t part = 0; part < typed_texts.size(); ++part) {
    ScriptWriter typed;
    typed.Open(0);
    for (const char* text : typed_texts[part]) {
      typed.Text(Action::kAddr, text).Click(Button::kDump);
      typed.Text(Action::kBeg, text).Save();
      typed.Text(Action::kBeg, "0").Text(Action::kEnd, text).Save();
    }
    scripts.emplace_back("typed" + std::to_string(part + 1), typed);
  }

  ScriptWriter imports;
  imports.Open(0)
      .Click(Button::kDosHeader)
      .Click(Button::kPeHeader)
      .Click(Button::kImports)
      .Click(Button::kSectionHeader)
      .Click(Button::kImports)
      .Click(Button::kDosHeader)
      .Click(Button::kImports)
      .Click(Button::kSectionHeader);
  scripts.emplace_back("imports", imports);
  return scripts;
}

// Chained exports that pass the harness's cap on a file's size: the viewed file
// (49,916 bytes) from 10h on as CSV to out.csv (305,636 bytes); out.csv's bytes
// 10h..3E6FAh as CSV over viewed.exe (1,566,302 bytes); then viewed.exe from 10h
// on as CSV to out.csv, 9,593,500 bytes, past the cap, which the model reports as
// "Cannot write file out.csv.".
std::vector<uint8_t> ExportCapInput() {
  pe::PeLayout layout = SmallImportsLayout();
  Bytes file = pe::BuildPe(layout);
  const size_t pe_size = file.size();
  file.resize(49916);
  for (size_t i = pe_size; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i * 7);
  ScriptWriter script;
  script.Open(0)
      .Text(Action::kBeg, "10")
      .Text(Action::kEnd, "7FFFFFFF")
      .Name(Action::kOut, 1)
      .Save()
      .Click(Button::kClose)
      .Open(1)
      .Text(Action::kEnd, "3E6FA")
      .Name(Action::kOut, 0)
      .Save()
      .Click(Button::kClose)
      .Open(0)
      .Text(Action::kEnd, "7FFFFFFF")
      .Name(Action::kOut, 1)
      .Save()
      .Click(Button::kDosHeader)
      .Text(Action::kEnd, "FFFF")
      .Save();
  return script.Build(file);
}

void Write(const fs::path& path, const Bytes& bytes) {
  pe::WriteFile(path.string(), bytes);
}

Bytes ExportSeed(uint8_t flags, uint32_t start, uint32_t end, uint16_t number, const Bytes& data) {
  Bytes seed{flags};
  for (uint32_t v : {start, end}) {
    for (int i = 0; i < 4; ++i) seed.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  seed.push_back(static_cast<uint8_t>(number));
  seed.push_back(static_cast<uint8_t>(number >> 8));
  seed.insert(seed.end(), data.begin(), data.end());
  return seed;
}

}  // namespace

int main(int argc, char** argv) {
  const bool regressions = argc == 3 && std::string(argv[1]) == "--regressions";
  if (argc != 2 && !regressions) {
    std::fprintf(stderr, "usage: make_seeds DIR | make_seeds --regressions DIR\n");
    return 2;
  }
  try {
    if (regressions) {
      const fs::path dir = argv[2];
      fs::create_directories(dir);
      Write(dir / "model-export-cap", ExportCapInput());
      return 0;
    }
    const fs::path dir = argv[1];
    for (const char* sub : {"model", "hex_input", "export"}) fs::create_directories(dir / sub);

    const auto fixtures = Fixtures();
    for (const auto& [file, bytes] : fixtures) {
      for (const auto& [script, writer] : Scripts()) {
        Write(dir / "model" / (file + "-" + script), writer.Build(bytes));
      }
    }

    int n = 0;
    for (const char* text :
         {"0",         "ff",  "FF", "7FFFFFFF", "80000000", "FFFFFFFF", "0000000000ff",
          "100000000", "1 0", " 1", "1 ",       "",         "0x10",     "10h",
          "$10",       "-1",  "+1", "12G",      "fFfFfFfF", "0FFFFFFF0"}) {
      const std::string s = text;
      Write(dir / "hex_input" / ("text" + std::to_string(n++)), Bytes(s.begin(), s.end()));
    }

    // Offsets near the file are given plus 16 (see fuzz_export.cpp).
    n = 0;
    for (const auto& [file, bytes] : fixtures) {
      if (bytes.size() > 4096) continue;
      for (uint8_t flags : {0, 1, 2, 3, 16, 17, 32, 34, 33, 4 | 8, 48, 64, 66, 64 | 16, 64 | 32}) {
        Write(dir / "export" / (file + std::to_string(n++)),
              ExportSeed(flags, 16, 16 + 0x120, 0x40, bytes));
      }
      Write(dir / "export" / (file + std::to_string(n++)),
            ExportSeed(4 | 8, 0x80000000u, 0xFFFFFFFFu, 0, bytes));
      // Repeated bytes exported to the end, whole, to a full disk and from a
      // failing read.
      for (uint8_t flags : {64 | 8, 64 | 8 | 16, 64 | 8 | 32, 64 | 128 | 8, 64 | 128 | 8 | 16,
                            64 | 128 | 8 | 32 | 2}) {
        Write(dir / "export" / (file + std::to_string(n++)),
              ExportSeed(flags, 16, 0x7FFFFFFFu, 0x5000, bytes));
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_seeds: %s\n", e.what());
    return 1;
  }
  return 0;
}
