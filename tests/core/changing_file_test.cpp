// The viewed file changed by another writer while it is open: every click
// shows the file as it is at that click, and an export that meets a change
// holds only bytes the file held at some moment, ending where it met the end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "export/exporter.h"
#include "files.h"
#include "memory_files.h"
#include "pe_builder.h"
#include "reference.h"
#include "table_rows.h"
#include "window.h"

namespace tarvil::testing {
namespace {

// Gives the file at path these bytes in place (the same file, as another
// writer would change it): rewritten, cut or extended to their length.
void ChangeInPlace(const std::string& path, const Bytes& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n =
        ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  const bool ok = done == bytes.size() && ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0;
  ::close(fd);
  if (!ok) throw std::runtime_error("cannot change " + path);
}

// A stream that reads the bytes the test holds at every read and keeps none:
// what a model re-reading its file at every click shows.
class LiveStream : public Stream {
 public:
  LiveStream(const Bytes& bytes, std::string name) : Stream(std::move(name)), bytes_(bytes) {}

 protected:
  int32_t DoRead(int64_t offset, void* buffer, int32_t count, bool& failed) override {
    const auto size = static_cast<int64_t>(bytes_.size());
    return ReadPart(bytes_.data(), size, size, -1, offset, buffer, count, failed);
  }
  int32_t DoWrite(int64_t, const void*, int32_t) override { return 0; }
  int64_t DoSize() override { return static_cast<int64_t>(bytes_.size()); }

 private:
  const Bytes& bytes_;
};

enum class Click { kDos, kPe, kSection, kDump, kImports, kSave };

// A PE file with two sections and imports, padded past the stream's 16 KiB
// cache pages so that the changes below lie in pages read before.
Bytes ViewedPe() {
  PeLayout layout;
  layout.sections = {{".text", 0x1000, 0x1000, 0x200, 0x400, 0x60000020},
                     {".data", 0x200, 0x2000, 0x200, 0x1000, 0xC0000040}};
  layout.imports = {{"KERNEL32.dll", {{1, "ExitProcess"}, {2, "GetVersion"}}},
                    {"USER32.dll", {{7, "MessageBoxA"}}}};
  Bytes bytes = BuildPe(layout);
  bytes.resize(48 * 1024, 0xCC);
  for (size_t i = 0x8000; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13 + 5);
  return bytes;
}

// Where the built PE keeps things, as pe_builder lays them out.
constexpr size_t kPe = 0x80;             // e_lfanew
constexpr size_t kTimeStamp = kPe + 8;   // IMAGE_FILE_HEADER.TimeDateStamp
constexpr size_t kSections = kPe + 248;  // the section table
constexpr size_t kSecondSection = kSections + 40;
constexpr size_t kIdata = 0x600;  // idata_file_offset

Bytes Rewritten(Bytes bytes, size_t at, std::string_view text) {
  if (bytes.size() < at + text.size()) bytes.resize(at + text.size());
  std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
  return bytes;
}
Bytes Cut(Bytes bytes, size_t size) {
  bytes.resize(std::min(size, bytes.size()));
  return bytes;
}

struct ChangeCase {
  const char* label;
  Bytes before;               // the file when opened
  std::vector<Click> clicks;  // before the change
  Bytes after;                // the file from the change on
  Click next;                 // the click that must show it
  std::string dump_address;   // set before every dump click
};

void PrintTo(const ChangeCase& c, std::ostream* os) {
  *os << c.label;
}

std::vector<ChangeCase> ChangeCases() {
  const Bytes pe = ViewedPe();
  // Every function name rewritten (same lengths), wherever the builder put them.
  Bytes renamed = pe;
  for (const std::string from : {"ExitProcess", "GetVersion", "MessageBoxA"}) {
    const auto at = std::search(renamed.begin(), renamed.end(), from.begin(), from.end());
    if (at != renamed.end()) *at = 'Q';
  }
  const Bytes extended_tail = [&] {
    Bytes bytes = pe;
    bytes.resize(pe.size() + 0x300, 0x5A);
    return bytes;
  }();
  using C = Click;
  return {
      {"dos_rewritten", pe, {C::kDos}, Rewritten(pe, 2, "\x11\x22\x33\x44"), C::kDos, "0"},
      {"dos_cut_inside", pe, {C::kDos}, Cut(pe, 30), C::kDos, "0"},
      {"dos_extended", Cut(pe, 30), {C::kDos}, pe, C::kDos, "0"},
      {"pe_rewritten",
       pe,
       {C::kDos, C::kPe},
       Rewritten(pe, kTimeStamp, "\x78\x56\x34\x12"),
       C::kPe,
       "0"},
      {"pe_cut_inside", pe, {C::kDos, C::kPe}, Cut(pe, kPe + 100), C::kPe, "0"},
      {"pe_extended", Cut(pe, kPe + 100), {C::kDos, C::kPe}, pe, C::kPe, "0"},
      {"section_rewritten",
       pe,
       {C::kDos, C::kPe, C::kSection},
       Rewritten(pe, kSecondSection, ".renamed"),
       C::kSection,
       "0"},
      {"section_cut_before",
       pe,
       {C::kDos, C::kPe, C::kSection},
       Cut(pe, kSecondSection + 12),
       C::kSection,
       "0"},
      {"section_extended",
       Cut(pe, kSecondSection),
       {C::kDos, C::kPe, C::kSection},
       pe,
       C::kSection,
       "0"},
      {"imports_rewritten", pe, {C::kDos, C::kPe, C::kImports}, renamed, C::kImports, "0"},
      {"imports_cut_inside",
       pe,
       {C::kDos, C::kPe, C::kImports},
       Cut(pe, kIdata + 0x30),
       C::kImports,
       "0"},
      {"imports_extended",
       Cut(pe, kIdata + 0x30),
       {C::kDos, C::kPe, C::kImports},
       pe,
       C::kImports,
       "0"},
      {"dump_rewritten", pe, {C::kDump}, Rewritten(pe, 0x10, "changed bytes"), C::kDump, "0"},
      {"dump_far_page_rewritten", pe, {C::kDump}, Rewritten(pe, 0xA010, "far"), C::kDump, "A000"},
      {"dump_cut_inside", pe, {C::kDump}, Cut(pe, 0x9123), C::kDump, "9100"},
      {"dump_extended", pe, {C::kDump}, extended_tail, C::kDump, "BF80"},
      {"save_rewritten", pe, {C::kDos, C::kSave}, Rewritten(pe, 0x20, "new bytes"), C::kSave, "0"},
      {"save_cut_inside", pe, {C::kSave}, Cut(pe, 0x5F), C::kSave, "0"},
      {"save_extended", Cut(pe, 0x5F), {C::kSave}, pe, C::kSave, "0"},
  };
}

// One model over the real file and one over a stream that keeps nothing, both
// clicked alike: after every click they must show the same.
class ChangingFileTest : public ::testing::TestWithParam<ChangeCase> {
 protected:
  TempDir dir;
  const std::string path = dir.File("viewed.exe");
  Bytes bytes;  // what the file holds now
  CheckedUi ui;
  MainWindowModel model{ui, FileSystem::Posix()};
  CheckedUi live_ui;
  MemoryFiles live_files;
  MainWindowModel live{live_ui, live_files.Fs()};

  void Open(Bytes start) {
    bytes = std::move(start);
    WriteFile(path, bytes);
    live_files.custom[path] = [this] { return std::make_unique<LiveStream>(bytes, path); };
    for (auto [m, u] : {std::pair{&model, &ui}, std::pair{&live, &live_ui}}) {
      u->open_answers.push_back(path);
      m->ChooseAndOpenFile();
    }
  }
  void Change(const Bytes& now) {
    bytes = now;
    ChangeInPlace(path, bytes);
  }
  void ClickBoth(Click click, const std::string& dump_address) {
    int k = 0;
    for (auto [m, u] : {std::pair{&model, &ui}, std::pair{&live, &live_ui}}) {
      ++k;
      switch (click) {
        case Click::kDos:
          m->ShowDosHeader();
          break;
        case Click::kPe:
          m->ShowPeHeader();
          break;
        case Click::kSection:
          m->ShowNextSectionHeader();
          break;
        case Click::kImports:
          m->ShowImports();
          break;
        case Click::kDump:
          m->dump_address = dump_address;
          m->ShowDumpPage();
          break;
        case Click::kSave:
          u->modal_result = ModalResult::kOk;
          m->save_dialog().start_text = "0";
          m->save_dialog().end_text = "FFFF";
          m->save_dialog().format = ExportFormat::kCsv;
          m->save_dialog().file_name = dir.File("out" + std::to_string(k) + ".csv");
          m->SaveRange();
          break;
      }
    }
  }
  void ExpectSame(const std::string& when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(ToRows(model.DataTable()), ToRows(live.DataTable()));
    EXPECT_EQ(ToRows(model.HexTable()), ToRows(live.HexTable()));
    EXPECT_EQ(model.SizeLabel(), live.SizeLabel());
    EXPECT_EQ(model.dump_address, live.dump_address);
    EXPECT_EQ(model.FilePosition(), live.FilePosition());
    EXPECT_EQ(ui.messages, live_ui.messages);
    EXPECT_EQ(Slurp(dir.File("out1.csv")), Slurp(dir.File("out2.csv")));
  }
};

TEST_P(ChangingFileTest, TheNextClickShowsTheFileAsItIsNow) {
  const ChangeCase& c = GetParam();
  Open(c.before);
  for (Click click : c.clicks) {
    ClickBoth(click, c.dump_address);
    ExpectSame("before the change");
  }
  Change(c.after);
  ClickBoth(c.next, c.dump_address);
  ExpectSame("after the change");
  // The same click again, the file unchanged since, shows the same.
  ClickBoth(c.next, c.dump_address);
  ExpectSame("once more");
}

INSTANTIATE_TEST_SUITE_P(Cases, ChangingFileTest, ::testing::ValuesIn(ChangeCases()),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(ChangingFileCasesTest, EveryChangeChangesTheFile) {
  // A case whose change left the bytes as they were would pass without a re-read.
  for (const ChangeCase& c : ChangeCases()) EXPECT_NE(c.before, c.after) << c.label;
}

// The bytes of a CSV "0x" export, read back.
Bytes FromCsv(const std::string& text) {
  Bytes bytes;
  for (size_t at = text.find("0x"); at != std::string::npos; at = text.find("0x", at + 4)) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(at + 2, 2), nullptr, 16)));
  }
  return bytes;
}

// A file stream whose reads let a hook change the file first, at chosen reads.
class HookedStream : public Stream {
 public:
  HookedStream(const std::string& path, std::function<void(int reads)> hook)
      : Stream(path), file_(FileStream::OpenRead(path)), hook_(std::move(hook)) {}
  std::vector<int64_t> read_ends;  // where each read stopped

 protected:
  int32_t DoRead(int64_t offset, void* buffer, int32_t count, bool& failed) override {
    hook_(static_cast<int>(read_ends.size()));
    file_->MoveTo(offset);
    const int32_t n = file_->Read(buffer, count);
    failed = n < count && file_->ReadFailed();
    read_ends.push_back(offset + n);
    return n;
  }
  int32_t DoWrite(int64_t, const void*, int32_t) override { return 0; }
  int64_t DoSize() override { return file_->Size(); }

 private:
  std::unique_ptr<FileStream> file_;
  std::function<void(int)> hook_;
};

struct ExportChange {
  const char* label;
  size_t new_size;  // of the file after the change
};

// Old bytes, then the file changed before the second read of the export: the
// output is the old bytes of the first read, then the new ones up to where
// the changed file ends.
TEST(ChangingFileExportTest, AChangeBetweenReadsShowsFromTheNextRead) {
  constexpr size_t kSize = 3 << 20;
  const Bytes old_bytes = Pattern(kSize, 7, 1);
  for (const ExportChange& c :
       {ExportChange{"rewritten", kSize}, ExportChange{"cut", 700'001},
        ExportChange{"cut_to_nothing", 0}, ExportChange{"extended", kSize + 4096}}) {
    for (ExportFormat format : {ExportFormat::kCsv, ExportFormat::kBin}) {
      SCOPED_TRACE(std::string(c.label) + (format == ExportFormat::kCsv ? " csv" : " bin"));
      TempDir dir;
      const std::string path = dir.File("source.bin");
      WriteFile(path, old_bytes);
      const Bytes new_bytes = Pattern(c.new_size, 5, 9);
      HookedStream source(path, [&](int reads) {
        if (reads == 1) ChangeInPlace(path, new_bytes);
      });
      auto out = FileStream::Create(dir.File("out"));
      ASSERT_NO_THROW(WriteRange(source, 0, static_cast<int32_t>(kSize - 1), format,
                                 CsvStyle::kPrefix0x, *out));
      out.reset();
      ASSERT_GE(source.read_ends.size(), 2u);
      const std::string text = Slurp(dir.File("out"));
      const Bytes got =
          format == ExportFormat::kCsv ? FromCsv(text) : Bytes(text.begin(), text.end());
      // The first read took the old bytes, a whole piece; the rest are new.
      const auto first = static_cast<size_t>(source.read_ends[0]);
      ASSERT_GT(first, 0u);
      ASSERT_LT(first, kSize);
      Bytes expected(old_bytes.begin(), old_bytes.begin() + static_cast<std::ptrdiff_t>(first));
      if (c.new_size > first) {
        expected.insert(
            expected.end(), new_bytes.begin() + static_cast<std::ptrdiff_t>(first),
            new_bytes.begin() + static_cast<std::ptrdiff_t>(std::min(kSize, c.new_size)));
      }
      EXPECT_EQ(got.size(), expected.size());
      EXPECT_TRUE(got == expected);
      if (format == ExportFormat::kCsv) {
        EXPECT_EQ(text, ReferenceCsv(got, CsvStyle::kPrefix0x));
      }
      // The source stands behind the last byte read.
      EXPECT_EQ(source.Position(), static_cast<int64_t>(got.size()));
    }
  }
}

// Another thread rewrites and then cuts the file while a long export reads
// it: no error, every byte either the old or the new one at its offset, and
// the output ends at the end of the file or at or past the cut.
TEST(ChangingFileExportTest, AnotherWriterDuringTheExport) {
  constexpr size_t kSize = 6 << 20;
  constexpr size_t kCut = 2'500'017;
  const Bytes old_bytes = Pattern(kSize, 3, 0);
  const Bytes new_bytes = Pattern(kSize, 11, 4);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    TempDir dir;
    const std::string path = dir.File("source.bin");
    WriteFile(path, old_bytes);
    auto source = FileStream::OpenRead(path);
    auto out = FileStream::Create(dir.File("out.csv"));
    std::atomic<bool> started{false};
    std::thread writer([&] {
      started = true;
      std::this_thread::sleep_for(std::chrono::microseconds(500 * round));
      ChangeInPlace(path, new_bytes);
      ChangeInPlace(path, Cut(new_bytes, kCut));
    });
    while (!started) std::this_thread::yield();
    EXPECT_NO_THROW(WriteRange(*source, 0, static_cast<int32_t>(kSize - 1), ExportFormat::kCsv,
                               CsvStyle::kPrefix0x, *out));
    writer.join();
    out.reset();
    const std::string text = Slurp(dir.File("out.csv"));
    const Bytes got = FromCsv(text);
    EXPECT_EQ(text, ReferenceCsv(got, CsvStyle::kPrefix0x));
    EXPECT_GE(got.size(), kCut);
    EXPECT_LE(got.size(), kSize);
    size_t wrong = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      if (got[i] != old_bytes[i] && got[i] != new_bytes[i]) ++wrong;
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(source->Position(), static_cast<int64_t>(got.size()));
  }
}

}  // namespace
}  // namespace tarvil::testing
