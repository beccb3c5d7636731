// Writes PE32 files with large import tables for the benchmark script.
//
//   make_imports_pe OUT [DESCRIPTORS FUNCTIONS]     regular table (default 500 x 200)
//   make_imports_pe --long OUT DESCRIPTORS ENTRIES  every descriptor points at one
//                                                   lookup array of ENTRIES entries
// Either form takes --size BYTES before OUT to pad the file with pseudo-random
// bytes up to that size.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "files.h"
#include "imports_pe.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: make_imports_pe [--size BYTES] OUT [DESCRIPTORS FUNCTIONS]\n"
               "       make_imports_pe [--size BYTES] --long OUT DESCRIPTORS ENTRIES\n");
  return 2;
}

bool ParseCount(const char* text, long long& value) {
  char* end = nullptr;
  value = std::strtoll(text, &end, 10);
  return end != text && *end == '\0' && value >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  long long size = 0;
  bool long_table = false;
  std::vector<std::string> rest;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--size" && i + 1 < args.size()) {
      if (!ParseCount(args[++i].c_str(), size)) return Usage();
    } else if (args[i] == "--long") {
      long_table = true;
    } else {
      rest.push_back(args[i]);
    }
  }
  if (rest.size() != 1 && rest.size() != 3) return Usage();
  long long first = 500;
  long long second = 200;
  if (rest.size() == 3 &&
      (!ParseCount(rest[1].c_str(), first) || !ParseCount(rest[2].c_str(), second)))
    return Usage();
  if (long_table && rest.size() != 3) return Usage();

  try {
    std::vector<uint8_t> bytes =
        long_table ? tarvil::bench::LongLookupPe(static_cast<int>(first), static_cast<int>(second))
                   : tarvil::bench::ImportsPe(static_cast<int>(first), static_cast<int>(second));
    tarvil::bench::PadRandom(bytes, static_cast<size_t>(size));
    tarvil::testing::WriteFile(rest[0], bytes);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_imports_pe: %s\n", e.what());
    return 1;
  }
  return 0;
}
