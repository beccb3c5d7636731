// Writes a PE32 file with many import descriptors of many functions each, for
// timing the import listing on the command line.
//
//   make_import_file PATH [DESCRIPTORS [FUNCTIONS]]   (default 500 x 200)
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "pe_builder.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: %s PATH [DESCRIPTORS [FUNCTIONS]]\n", argv[0]);
    return 2;
  }
  const int descriptors = argc > 2 ? std::atoi(argv[2]) : 500;
  const int functions = argc > 3 ? std::atoi(argv[3]) : 200;
  tarvil::testing::PeSpec layout;
  for (int d = 0; d < descriptors; ++d) {
    tarvil::testing::ImportSpec library;
    library.library = "LIBRARY" + std::to_string(d) + ".dll";
    for (int f = 0; f < functions; ++f) {
      library.functions.emplace_back(static_cast<uint16_t>(f),
                                     "Function" + std::to_string(d) + "_" + std::to_string(f));
    }
    layout.imports.push_back(std::move(library));
  }
  try {
    tarvil::testing::WriteFile(argv[1], tarvil::testing::BuildPe(layout));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
