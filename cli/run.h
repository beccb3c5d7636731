// tarvil-cli from its arguments to its exit status.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "model.h"

namespace tarvil::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitStopped = 1;  // a step clicked a disabled button
inline constexpr int kExitUsage = 2;    // nothing ran

// Checks every step, then runs them in order on a model at start-up, printing
// the state after each one to out (JSON Lines when json is set). Complaints go
// to err. Returns the exit status.
int RunSteps(const std::vector<std::string>& args, bool json, std::FILE* out, std::FILE* err,
             FileSystem fs = FileSystem::Posix());

// The whole program: reads the command line, prints --help, runs the steps.
int Main(int argc, char** argv);

}  // namespace tarvil::cli
