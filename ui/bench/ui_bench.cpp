// How fast, and at what memory cost, the main window's tables show long
// listings: the table model reads the core's rows in place, so showing a
// million rows should take well under 0.3 s and add well under 50 MB.
//
// Runs on Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "BytesPane.h"
#include "Dialogs.h"
#include "Fonts.h"
#include "FormTexts.h"
#include "ListView.h"
#include "MainWindow.h"
#include "QtText.h"
#include "RowsModel.h"
#include "StructureModels.h"
#include "StructureWindow.h"
#include "TreeSearch.h"
#include "files.h"
#include "pe_builder.h"
#include "text/hex.h"
#include "text/rows.h"

namespace {

using tarvil::Table;

// Bytes in use on the heap, mmapped blocks included.
double HeapMegabytes() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

// Resident memory of the process.
double ResidentMegabytes() {
  long pages = 0;
  long resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) /
         (1024.0 * 1024.0);
}

// Rows shaped like an import listing's function rows.
Table ImportLikeRows(int count) {
  Table rows;
  for (int i = 0; i < count; ++i) {
    const uint32_t offset = 0x600 + 4 * static_cast<uint32_t>(i);
    rows.Add(tarvil::HexStr(offset) + "h", tarvil::HexStr(0x3000 + offset),
             "  Function" + std::to_string(i) + "()", tarvil::HexStr(i & 0xFFFF));
  }
  return rows;
}

// A view set up as the data table, at its size, on screen.
struct ShownTable {
  Table rows;
  uint64_t revision = 0;
  tarvil::ui::RowsModel model{rows, tarvil::ui::Headers(tarvil::kDataHeaders), nullptr};
  QTableView view;

  ShownTable() {
    tarvil::ui::SetUpListView(view, &model, {50, 50, 300, 150}, tarvil::ui::FormFont());
    view.resize(585, 281);
    view.show();
    Paint();
  }
  void Show(Table&& replacement) {
    rows = std::move(replacement);
    model.Follow(++revision);
    Paint();
  }
  // Renders the view as the screen would, layout included.
  void Paint() {
    const QPixmap pixmap = view.grab();
    benchmark::DoNotOptimize(pixmap.cacheKey());
  }
};

// Replaces an empty table with count rows and paints it.
void BM_ShowRows(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const double before_rows = HeapMegabytes();
  Table full = ImportLikeRows(count);
  state.counters["rows_MB"] = HeapMegabytes() - before_rows;

  ShownTable table;
  double added = 0;
  double resident = 0;
  for (auto _ : state) {
    state.PauseTiming();
    table.Show(Table{});
    malloc_trim(0);
    const double before = HeapMegabytes();
    const double resident_before = ResidentMegabytes();
    state.ResumeTiming();

    table.Show(std::move(full));

    state.PauseTiming();
    added = std::max(added, HeapMegabytes() - before);
    resident = std::max(resident, ResidentMegabytes() - resident_before);
    full = std::move(table.rows);
    table.rows.clear();
    state.ResumeTiming();
  }
  state.counters["view_MB"] = added;
  state.counters["view_RSS_MB"] = resident;
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ShowRows)->Arg(1000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// Scrolls a shown table of count rows from its top to its end and back.
void BM_ScrollRows(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  ShownTable table;
  table.Show(ImportLikeRows(count));
  for (auto _ : state) {
    table.view.scrollToBottom();
    table.Paint();
    table.view.scrollToTop();
    table.Paint();
  }
}
BENCHMARK(BM_ScrollRows)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// The whole click on "Import Dir Table" in the main window for a file that
// imports count functions: the core reads the import listing, the window
// shows it.
class OpenOnly : public tarvil::ui::Dialogs {
 public:
  explicit OpenOnly(QString path) : path_(std::move(path)) {}
  std::optional<QString> OpenFile(QWidget*, const QString&) override { return path_; }
  std::optional<QString> SaveFile(QWidget*, QString&) override { return std::nullopt; }
  int ExecModal(QDialog&) override { return 0; }
  void Message(QWidget*, const QString&) override {}
  void ErrorBox(QWidget*, const QString& text) override {
    std::fprintf(stderr, "error: %s\n", qPrintable(text));
  }

 private:
  QString path_;
};

void BM_ImportClick(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  QTemporaryDir dir;
  tarvil::testing::PeLayout layout;
  std::vector<std::pair<uint16_t, std::string>> functions;
  functions.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    functions.emplace_back(static_cast<uint16_t>(i), "Function" + std::to_string(i));
  }
  layout.imports = {{"KERNEL32.dll", std::move(functions)}};
  const QString path = dir.filePath("imports.exe");
  tarvil::testing::WriteFile(path.toStdString(), tarvil::testing::BuildPe(layout));

  OpenOnly dialogs(path);
  tarvil::ui::MainWindow form(dialogs);
  form.show();
  form.button(tarvil::Button::kOpen)->click();
  form.button(tarvil::Button::kDosHeader)->click();
  form.button(tarvil::Button::kPeHeader)->click();
  for (auto _ : state) {
    form.button(tarvil::Button::kImports)->click();
    const QPixmap pixmap = form.grab();
    benchmark::DoNotOptimize(pixmap.cacheKey());
  }
  state.counters["rows"] = static_cast<double>(form.model().DataTable().size());
}
BENCHMARK(BM_ImportClick)->Arg(999'000)->Unit(benchmark::kMillisecond);

// The structure window on a file of a million imports: the time from the
// window's read of the file to its first rows on show, and to the whole tree
// with the first node's rows (the reader answers on a thread of its own, so
// the form takes clicks meanwhile).
void BM_StructureWindow(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  QTemporaryDir dir;
  tarvil::testing::PeLayout layout;
  std::vector<std::pair<uint16_t, std::string>> functions;
  functions.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    functions.emplace_back(static_cast<uint16_t>(i), "Function" + std::to_string(i));
  }
  layout.imports = {{"KERNEL32.dll", std::move(functions)}};
  const QString path = dir.filePath("imports.exe");
  tarvil::testing::WriteFile(path.toStdString(), tarvil::testing::BuildPe(layout));

  OpenOnly dialogs(path);
  tarvil::ui::MainWindow form(dialogs);
  form.show();
  form.button(tarvil::Button::kOpen)->click();
  form.button(tarvil::Button::kStructure)->click();
  tarvil::ui::StructureWindow& window = *form.structure_window();
  double first_total = 0;
  double whole_total = 0;
  int nodes = 0;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    window.Reread();
    // Until the first rows stand in the table, painted.
    while (window.rows_model->rowCount() == 0 || window.tree_model->loaded() == nullptr ||
           window.table->model()->rowCount() == 0) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    const QPixmap pixmap = window.grab();
    benchmark::DoNotOptimize(pixmap.cacheKey());
    const double first = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    while (window.Busy()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double whole = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    state.SetIterationTime(first);
    first_total += first;
    whole_total += whole;
    nodes = window.tree_model->rowCount();
    // The next read starts from an empty window, as at a first showing.
    form.button(tarvil::Button::kClose)->click();
    form.button(tarvil::Button::kOpen)->click();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["first_rows_ms"] = first_total / n * 1e3;
  state.counters["whole_tree_ms"] = whole_total / n * 1e3;
  state.counters["nodes"] = nodes;
}
BENCHMARK(BM_StructureWindow)->Arg(1'000'000)->UseManualTime()->Unit(benchmark::kMillisecond);

// The filter over a node's million rows, on the reader's thread.
void BM_StructureFilter(benchmark::State& state) {
  const Table rows = ImportLikeRows(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const std::vector<uint32_t> kept = tarvil::ui::MatchingRows(rows, QStringLiteral("function99"));
    benchmark::DoNotOptimize(kept.data());
    state.counters["kept"] = static_cast<double>(kept.size());
  }
}
BENCHMARK(BM_StructureFilter)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// The search over every node of a file of a million imports, on the reader's
// thread: each node's rows made and matched, the list's rows kept.
void BM_TreeSearch(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  tarvil::testing::PeLayout layout;
  std::vector<std::pair<uint16_t, std::string>> functions;
  functions.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    functions.emplace_back(static_cast<uint16_t>(i), "Function" + std::to_string(i));
  }
  layout.imports = {{"KERNEL32.dll", std::move(functions)}};
  const std::vector<uint8_t> bytes = tarvil::testing::BuildPe(layout);
  const tarvil::ui::Loaded loaded = tarvil::ui::ReadStructure(
      std::make_shared<tarvil::MemoryStream>(bytes, "imports.exe"), tarvil::pe::Reading::kWhole);
  for (auto _ : state) {
    const tarvil::ui::Found found =
        tarvil::ui::SearchTree(loaded, QStringLiteral("function99"), nullptr);
    benchmark::DoNotOptimize(found->rows.data());
    state.counters["found"] = static_cast<double>(found->found);
    state.counters["kept"] = static_cast<double>(found->rows.size());
  }
}
BENCHMARK(BM_TreeSearch)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
// The structure window's bytes pane over a sparse file of 2 GiB, made with
// truncate at run time, a few pieces of it written: each iteration shows one
// page (a Page Down and its paint) and the time is per page, aimed at 16 ms
// at most. Arg 0 pages down from the top; arg 1 jumps by the scroll bar to
// pages spread over the whole file, each read cold from the page cache's view.
// The second argument is the file's size in KiB: 2 GiB, or 4 KiB to set
// beside it, which the pane should page through in the same time.
void BM_BytesPanePage(benchmark::State& state) {
  const bool jumps = state.range(0) != 0;
  tarvil::testing::TempDir dir("tarvil-bench");
  const std::string path = dir.File("sparse.bin");
  const int64_t size = state.range(1) << 10;
  {
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    if (fd < 0 || ::ftruncate(fd, size) != 0) {
      state.SkipWithError("cannot make the sparse file");
      if (fd >= 0) ::close(fd);
      return;
    }
    const std::string piece(std::min<int64_t>(4096, size), 'T');
    for (int64_t at = 0; at < size; at += int64_t{64} << 20) {
      if (::pwrite(fd, piece.data(), piece.size(), at) != static_cast<ssize_t>(piece.size())) {
        state.SkipWithError("cannot write the sparse file");
      }
    }
    ::close(fd);
  }
  tarvil::ui::BytesView view;
  view.resize(800, 600);
  view.show();
  view.SetStream(tarvil::FileStream::OpenRead(path));
  QScrollBar* bar = view.verticalScrollBar();
  int64_t step = 0;
  for (auto _ : state) {
    if (jumps) {
      // A stride prime to the bar's range lands on a new page each time.
      step = (step + 7'919'993) % (int64_t{bar->maximum()} + 1);
      bar->setValue(static_cast<int>(step));
    } else {
      QKeyEvent key(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
      QApplication::sendEvent(&view, &key);
      if (view.caret() >= view.size() - 1) view.GoTo(0);
    }
    // The page as the screen gets it: the viewport painted into a pixmap.
    QPixmap page = view.viewport()->grab();
    benchmark::DoNotOptimize(page);
  }
  state.counters["rows_shown"] = view.VisibleRows();
  state.counters["file_KiB"] = static_cast<double>(view.size()) / 1024;
}
BENCHMARK(BM_BytesPanePage)
    ->Args({0, 2 << 20})
    ->Args({1, 2 << 20})
    ->Args({0, 4})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int qt_argc = 1;
  QApplication application(qt_argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
