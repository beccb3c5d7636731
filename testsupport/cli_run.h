// Runs the built tarvil-cli program for the end-to-end tests.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tarvil::testing {

struct CliRun {
  bool finished = false;  // false when it was killed for running past its time
  int status = -1;        // exit status, or 128 + the signal that ended it
  std::string out;
  std::string err;
};

// Runs command (command[0] is the program's path) with standard input from
// /dev/null and its output going to files in dir. A run that has not ended
// within limit is killed, so a program that blocks fails the test instead of
// hanging it.
CliRun RunCommand(const std::vector<std::string>& command, const std::string& dir,
                  std::chrono::milliseconds limit = std::chrono::seconds(30));
// The same with environment (NAME=VALUE entries) as the program's whole
// environment instead of this process's.
CliRun RunCommandWithEnvironment(const std::vector<std::string>& command,
                                 const std::vector<std::string>& environment,
                                 const std::string& dir,
                                 std::chrono::milliseconds limit = std::chrono::seconds(30));

// Parses JSON Lines output; a line that does not parse, or a last line without
// its line break, fails the calling test.
std::vector<nlohmann::json> JsonLines(const std::string& text);

// A separate process holding an exclusive flock on a file, as another program
// that keeps the file open would. The lock is held from construction until
// Release() or destruction.
class LockHolder {
 public:
  explicit LockHolder(const std::string& path);
  ~LockHolder() { Release(); }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  // True when the process opened the file and took the lock.
  bool holding() const { return holding_; }
  // Ends the process, which releases the lock.
  void Release();

 private:
  pid_t pid_ = -1;
  bool holding_ = false;
};

}  // namespace tarvil::testing
