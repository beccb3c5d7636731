// The import directory view on large tables: 500 descriptors of 200 functions
// (102,500 rows), from memory and through a file, and a crafted table whose
// listing stops at the row bound.
#include <benchmark/benchmark.h>

#include <memory>

#include "file/stream.h"
#include "files.h"
#include "form/records.h"
#include "form/views.h"
#include "imports_pe.h"
#include "text/rows.h"

namespace {

// Runs the view repeatedly on an opened image and checks every listing. With
// fresh_rows each listing fills a new table, as the one listing of a
// tarvil-cli run does; otherwise the table's memory is reused.
void RunImports(benchmark::State& state, tarvil::Stream& file, size_t expected_rows,
                tarvil::ImportResult expected_result, bool fresh_rows = false) {
  // The record copy of the DOS header gives the view e_lfanew.
  tarvil::Records records;
  file.Seek(0);
  file.Read(records.dos_header.data(), static_cast<int32_t>(records.dos_header.size()));
  auto rows = std::make_unique<tarvil::Table>();
  for (auto _ : state) {
    if (fresh_rows) {
      state.PauseTiming();
      rows = std::make_unique<tarvil::Table>();
      state.ResumeTiming();
    }
    const tarvil::ImportResult result = tarvil::ImportDirView(file, records, *rows);
    if (result != expected_result || rows->size() != expected_rows) {
      state.SkipWithError("unexpected import listing");
      break;
    }
    benchmark::DoNotOptimize(rows->size());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(expected_rows));
  state.counters["rows"] = static_cast<double>(expected_rows);
}

constexpr int kDescriptors = 500;
constexpr int kFunctions = 200;
constexpr size_t kRows = kDescriptors * (5 + kFunctions);

void BM_ImportsMemory(benchmark::State& state) {
  tarvil::MemoryStream file(tarvil::bench::ImportsPe(kDescriptors, kFunctions), "imports.exe");
  RunImports(state, file, kRows, tarvil::ImportResult::kListed);
}

void BM_ImportsMemoryFreshRows(benchmark::State& state) {
  tarvil::MemoryStream file(tarvil::bench::ImportsPe(kDescriptors, kFunctions), "imports.exe");
  RunImports(state, file, kRows, tarvil::ImportResult::kListed, true);
}

void BM_ImportsFile(benchmark::State& state) {
  const tarvil::testing::TempDir dir("tarvil-bench");
  const std::string path = dir.File("imports.exe");
  tarvil::testing::WriteFile(path, tarvil::bench::ImportsPe(kDescriptors, kFunctions));
  auto file = tarvil::FileStream::OpenRead(path);
  RunImports(state, *file, kRows, tarvil::ImportResult::kListed);
}

// 8 descriptors sharing a lookup array of 262,144 entries: more than two
// million rows asked for, 1,000,000 listed.
void BM_ImportsRowBound(benchmark::State& state) {
  tarvil::MemoryStream file(tarvil::bench::LongLookupPe(8, 262144), "long.exe");
  RunImports(state, file, tarvil::ImportLimits{}.max_rows, tarvil::ImportResult::kTruncated, true);
}

BENCHMARK(BM_ImportsMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportsMemoryFreshRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportsFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportsRowBound)->Unit(benchmark::kMillisecond);

}  // namespace
