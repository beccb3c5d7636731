// Files on disk for tests, benchmarks and fuzz seeds: whole-file reads and
// writes, and a temporary folder that removes itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarvil::testing {

// Writes bytes to a file, replacing it; throws std::runtime_error when it cannot.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
// Reads a whole file; throws std::runtime_error when it cannot.
std::vector<uint8_t> ReadFile(const std::string& path);
// Reads a whole file as text; "" when it cannot be opened.
std::string Slurp(const std::string& path);

// A new folder under the system's temporary directory, removed with its
// contents when this goes.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "tarvil-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace tarvil::testing
