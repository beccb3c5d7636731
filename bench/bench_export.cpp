// Throughput of the export writer, per byte of input: from memory into a sink
// that keeps nothing and into /dev/null, and from a file on disk into
// /dev/null and into a new file, as tarvil-cli exports.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "export/csv_text.h"
#include "export/exporter.h"
#include "file/stream.h"
#include "files.h"

namespace {

// An output stream that accepts every write and keeps only the count.
class NullStream : public tarvil::Stream {
 public:
  NullStream() : Stream("null") {}
  int64_t written() const { return written_; }

 protected:
  int32_t DoRead(int64_t, void*, int32_t, bool&) override { return 0; }
  int32_t DoWrite(int64_t, const void*, int32_t count) override {
    written_ += count;
    return count;
  }
  int64_t DoSize() override { return written_; }

 private:
  int64_t written_ = 0;
};

// One source per size, built once: random bytes, so every digit pair occurs.
tarvil::MemoryStream& Source(int64_t bytes) {
  static std::map<int64_t, std::unique_ptr<tarvil::MemoryStream>> sources;
  auto& source = sources[bytes];
  if (!source) {
    std::mt19937 random(42);
    std::vector<uint8_t> data(static_cast<size_t>(bytes));
    for (auto& b : data) b = static_cast<uint8_t>(random());
    source = std::make_unique<tarvil::MemoryStream>(std::move(data), "source");
  }
  return *source;
}

int64_t ExpectedSize(int64_t n, tarvil::ExportFormat format, tarvil::CsvStyle style) {
  if (format == tarvil::ExportFormat::kBin) return n;
  return (style == tarvil::CsvStyle::kPrefix0x ? 6 : 5) * n + 2 * (n / 16);
}

void RunExport(benchmark::State& state, tarvil::ExportFormat format, tarvil::CsvStyle style,
               bool dev_null) {
  const int64_t bytes = state.range(0) << 20;
  tarvil::MemoryStream& source = Source(bytes);
  const int32_t end = static_cast<int32_t>(bytes - 1);
  for (auto _ : state) {
    if (dev_null) {
      auto out = tarvil::FileStream::Create("/dev/null");
      tarvil::WriteRange(source, 0, end, format, style, *out);
    } else {
      NullStream out;
      tarvil::WriteRange(source, 0, end, format, style, out);
      if (out.written() != ExpectedSize(bytes, format, style)) {
        state.SkipWithError("the export wrote an unexpected number of bytes");
        break;
      }
    }
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["out_bytes"] = static_cast<double>(ExpectedSize(bytes, format, style));
}

void BM_ExportCsv0x(benchmark::State& state) {
  RunExport(state, tarvil::ExportFormat::kCsv, tarvil::CsvStyle::kPrefix0x, false);
}
void BM_ExportCsvH(benchmark::State& state) {
  RunExport(state, tarvil::ExportFormat::kCsv, tarvil::CsvStyle::kSuffixH, false);
}
void BM_ExportBin(benchmark::State& state) {
  RunExport(state, tarvil::ExportFormat::kBin, tarvil::CsvStyle::kPrefix0x, false);
}
void BM_ExportCsv0xDevNull(benchmark::State& state) {
  RunExport(state, tarvil::ExportFormat::kCsv, tarvil::CsvStyle::kPrefix0x, true);
}
void BM_ExportBinDevNull(benchmark::State& state) {
  RunExport(state, tarvil::ExportFormat::kBin, tarvil::CsvStyle::kPrefix0x, true);
}

// One source file per size in a temporary folder, written once: the bytes of
// Source(bytes).
struct SourceFile {
  tarvil::testing::TempDir dir{"tarvil-bench"};
  std::string path = dir.File("source.bin");
};
const std::string& SourcePath(int64_t bytes) {
  static std::map<int64_t, std::unique_ptr<SourceFile>> files;
  auto& file = files[bytes];
  if (!file) {
    file = std::make_unique<SourceFile>();
    tarvil::testing::WriteFile(file->path, Source(bytes).Bytes());
  }
  return file->path;
}

// From a file, into /dev/null (to_file false) or into a new file each time,
// removed before the next (to_file true); the output's size is checked.
void RunFileExport(benchmark::State& state, tarvil::ExportFormat format, bool to_file) {
  const int64_t bytes = state.range(0) << 20;
  const std::string& path = SourcePath(bytes);
  const std::string out_path = path + ".out";
  const int32_t end = static_cast<int32_t>(bytes - 1);
  const tarvil::CsvStyle style = tarvil::CsvStyle::kPrefix0x;
  for (auto _ : state) {
    auto source = tarvil::FileStream::OpenRead(path);
    auto out = tarvil::FileStream::Create(to_file ? out_path : "/dev/null");
    tarvil::WriteRange(*source, 0, end, format, style, *out);
    if (to_file && out->Size() != ExpectedSize(bytes, format, style)) {
      state.SkipWithError("the export wrote an unexpected number of bytes");
      break;
    }
    out.reset();
    if (to_file) {
      state.PauseTiming();
      std::remove(out_path.c_str());
      state.ResumeTiming();
    }
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_ExportCsv0xFileToDevNull(benchmark::State& state) {
  RunFileExport(state, tarvil::ExportFormat::kCsv, false);
}
void BM_ExportCsv0xFileToFile(benchmark::State& state) {
  RunFileExport(state, tarvil::ExportFormat::kCsv, true);
}
void BM_ExportBinFileToFile(benchmark::State& state) {
  RunFileExport(state, tarvil::ExportFormat::kBin, true);
}

// Argument: MiB of input.
// The CSV text alone, 128 KiB at a time (as an export makes it) into one
// buffer, by each way of making it that this processor has.
void BM_CsvText(benchmark::State& state) {
  const auto code = static_cast<tarvil::CsvCode>(state.range(0));
  if (code > tarvil::BestCsvCode()) {
    state.SkipWithError("this processor lacks that code");
    return;
  }
  constexpr size_t kPiece = 128 * 1024;
  const std::vector<uint8_t>& data = Source(16 << 20).Bytes();
  std::vector<char> text(tarvil::CsvTextCapacity(kPiece));
  for (auto _ : state) {
    tarvil::CsvWriter writer(tarvil::CsvStyle::kPrefix0x, code);
    size_t total = 0;
    for (size_t at = 0; at < data.size(); at += kPiece) {
      total += writer.Write(data.data() + at, kPiece, text.data());
    }
    benchmark::DoNotOptimize(total);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
}

BENCHMARK(BM_CsvText)
    ->Arg(static_cast<int>(tarvil::CsvCode::kPortable))
    ->Arg(static_cast<int>(tarvil::CsvCode::kSsse3))
    ->Arg(static_cast<int>(tarvil::CsvCode::kAvx2))
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportCsv0x)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportCsvH)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportBin)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportCsv0xDevNull)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportBinDevNull)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportCsv0xFileToDevNull)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportCsv0xFileToFile)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportBinFileToFile)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace
