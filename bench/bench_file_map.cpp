// The file map's entropy, worked out apart from the window: a file of 100 MB
// (a temporary file read through the file stream, as the window reads it)
// should take at most 300 ms.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "file/stream.h"
#include "pe/file_map.h"

namespace {

// A temporary file of size bytes of mixed values, removed at exit.
std::string MixedFile(size_t size) {
  std::string name = (std::filesystem::temp_directory_path() / "tarvil-entropy-XXXXXX").string();
  const int fd = mkstemp(name.data());
  if (fd < 0) std::abort();
  std::vector<uint8_t> chunk(1 << 20);
  uint32_t x = 12345;
  for (size_t done = 0; done < size; done += chunk.size()) {
    for (uint8_t& b : chunk) {
      x = x * 1103515245 + 12345;
      b = static_cast<uint8_t>(x >> 16);
    }
    if (write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) std::abort();
  }
  close(fd);
  static std::vector<std::string> made;
  made.push_back(name);
  std::atexit([] {
    for (const std::string& f : made) std::remove(f.c_str());
  });
  return name;
}

void BM_BlockEntropy100MB(benchmark::State& state) {
  constexpr size_t kSize = 100u << 20;
  static const std::string path = MixedFile(kSize);
  for (auto _ : state) {
    auto stream = tarvil::FileStream::OpenRead(path, tarvil::FileStream::Sharing::kRead);
    const std::vector<float> entropy =
        tarvil::pe::BlockEntropy(*stream, tarvil::pe::EntropyBlockSize(kSize));
    benchmark::DoNotOptimize(entropy.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}
BENCHMARK(BM_BlockEntropy100MB)->Unit(benchmark::kMillisecond);

}  // namespace
