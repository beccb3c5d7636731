// tarvil-cli from its arguments to its exit status.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "form/model.h"

namespace tarvil::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitStopped = 1;  // a step clicked a disabled button
inline constexpr int kExitUsage = 2;    // nothing ran

// How the state is printed.
struct OutputOptions {
  bool json = false;      // JSON Lines rather than aligned tables
  bool meanings = false;  // what the data table's values mean, beside its rows
  // What a structure (--structure, the step structure) also holds: the
  // fingerprints, and in JSON the display tree.
  bool fingerprints = false;
  bool nodes = false;
  // The printable strings of the whole file, runs of at least min_length characters.
  bool strings = false;
  uint32_t min_length = 4;
};

// Checks every step, then runs them in order on a model at start-up, printing
// the state after each one to out as options say. Complaints go to err.
// Returns the exit status.
int RunSteps(const std::vector<std::string>& args, OutputOptions options, std::FILE* out,
             std::FILE* err, FileSystem fs = FileSystem::Posix());

// The whole program: reads the command line, prints --help, runs the steps.
int Main(int argc, char** argv);

}  // namespace tarvil::cli
