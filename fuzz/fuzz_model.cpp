// Drives the main window model with a file and a script of clicks decoded from
// the input, renders everything the faces would show after each action, and
// checks what must hold whatever the file holds:
// - the viewed file is never written, and only it is held open;
// - the DOS view has 17 rows, the PE view 51, the section view 6, each with its
//   size label, and their reads follow the short-read rule;
// - a dump page has at most 16 rows, each hex cell 3 characters per byte shown,
//   and matches a page built here from the file's bytes;
// - an export writes exactly what the format says, or reports why not;
// - every error box text is one of the program's messages for that action;
// - no listing grows past the (lowered) import limits.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "errors.h"
#include "fuzz_support.h"
#include "memory_files.h"
#include "model.h"
#include "model_script.h"
#include "records.h"
#include "reference.h"
#include "rows.h"
#include "scripted_ui.h"
#include "stream.h"
#include "table_rows.h"
#include "views.h"

namespace {

using tarvil::fuzz::Action;
using tarvil::fuzz::kNameCount;
using tarvil::fuzz::kNames;
using tarvil::fuzz::RefErrorBox;
using tarvil::fuzz::RefHexInput;
using tarvil::testing::Hex;
using tarvil::testing::Row;
using tarvil::testing::Rows;
using tarvil::testing::ToRows;
using Bytes = std::vector<uint8_t>;

constexpr size_t kMaxOutput = 8 << 20;  // bytes an export file may grow to here

class HeldStream;

// Files held in memory, with the exclusive hold that opening takes.
struct MemoryFiles {
  std::map<std::string, std::shared_ptr<Bytes>> files;
  // Grows with every creation of or write to a file, so a test can tell that
  // nothing was touched without copying the files.
  uint64_t changes = 0;
  std::multiset<std::string> held;
  bool wrote_read_only = false;
  HeldStream* viewed = nullptr;  // the file open for reading, if any
};

// A stream over a file of MemoryFiles: read-only (the viewed file), writable
// (an export file), or a device whose writes all fail.
class HeldStream : public tarvil::Stream {
 public:
  enum class Mode { kRead, kWrite, kFullDevice };
  HeldStream(MemoryFiles& fs, const std::string& name, std::shared_ptr<Bytes> data, Mode mode)
      : Stream(name), fs_(fs), data_(std::move(data)), mode_(mode) {
    fs_.held.insert(name);
  }
  ~HeldStream() override {
    fs_.held.erase(fs_.held.find(FileName()));
    if (fs_.viewed == this) fs_.viewed = nullptr;
  }
  // From now on reads fail at and after this offset.
  void FailReadsFrom(int64_t offset) { fail_from_ = offset; }

 protected:
  int32_t DoRead(int64_t offset, void* buffer, int32_t count, bool& failed) override {
    if (mode_ == Mode::kFullDevice) return 0;
    const auto size = static_cast<int64_t>(data_->size());
    return tarvil::testing::ReadPart(data_->data(), size, size, fail_from_, offset, buffer, count,
                                     failed);
  }
  int32_t DoWrite(int64_t offset, const void* buffer, int32_t count) override {
    if (mode_ == Mode::kRead) fs_.wrote_read_only = true;
    if (mode_ != Mode::kWrite) return 0;
    const auto end = std::min<size_t>(static_cast<size_t>(offset) + count, kMaxOutput);
    if (end <= static_cast<size_t>(offset)) return 0;
    ++fs_.changes;
    if (data_->size() < end) data_->resize(end);
    const size_t n = end - static_cast<size_t>(offset);
    std::memcpy(data_->data() + offset, buffer, n);
    return static_cast<int32_t>(n);
  }
  int64_t DoSize() override {
    return mode_ == Mode::kFullDevice ? 0 : static_cast<int64_t>(data_->size());
  }

 private:
  MemoryFiles& fs_;
  std::shared_ptr<Bytes> data_;
  Mode mode_;
  int64_t fail_from_ = -1;
};

bool Unopenable(const std::string& name) {
  return name.empty() || name == "missing/out.csv" || name == "folder" || name == "full.dev";
}

tarvil::FileSystem MakeFileSystem(MemoryFiles& fs) {
  tarvil::FileSystem system;
  system.open_read = [&fs](const std::string& name) -> std::unique_ptr<tarvil::Stream> {
    auto it = fs.files.find(name);
    if (Unopenable(name) || it == fs.files.end() || fs.held.count(name)) {
      throw tarvil::EFOpenError(name);
    }
    auto stream = std::make_unique<HeldStream>(fs, name, it->second, HeldStream::Mode::kRead);
    fs.viewed = stream.get();
    return stream;
  };
  system.create = [&fs](const std::string& name) -> std::unique_ptr<tarvil::Stream> {
    if (name == "full.dev") {
      return std::make_unique<HeldStream>(fs, name, std::make_shared<Bytes>(),
                                          HeldStream::Mode::kFullDevice);
    }
    if (Unopenable(name) || fs.held.count(name)) throw tarvil::EFCreateError(name);
    auto& data = fs.files[name];
    if (!data) data = std::make_shared<Bytes>();
    data->clear();
    ++fs.changes;
    return std::make_unique<HeldStream>(fs, name, data, HeldStream::Mode::kWrite);
  };
  return system;
}

// The page the dump would show for these bytes, built here row by row.
struct ExpectedPage {
  Rows rows;
  bool complete = false;
};

ExpectedPage BuildPage(const Bytes& data, int64_t size, int32_t start) {
  ExpectedPage page;
  if (start < 0) return page;
  for (int r = 0; r < 16; ++r) {
    const int64_t at = static_cast<int64_t>(start) + 16 * r;
    if (at >= size) return page;
    const int64_t count = std::min<int64_t>(16, size - at);
    page.rows.push_back(tarvil::testing::ReferenceDumpRow(
        data.data() + at, static_cast<uint32_t>(at), static_cast<size_t>(count)));
    if (count < 16) return page;
  }
  page.complete = true;
  return page;
}

class Session {
 public:
  explicit Session(Bytes file) : ui_(), model_(ui_, MakeFileSystem(fs_)) {
    fs_.files["viewed.exe"] = std::make_shared<Bytes>(std::move(file));
    model_.import_limits.max_rows = 500;
    model_.import_limits.max_name = 256;
    model_.import_limits.max_name_total = 16384;
  }

  void Run(tarvil::fuzz::ScriptReader& script) {
    // TARVIL_FUZZ_TRACE=1 prints each action and its outcome, to read a reproducer.
    static const bool trace = std::getenv("TARVIL_FUZZ_TRACE") != nullptr;
    while (!script.Done()) {
      const tarvil::fuzz::Action action = Step(script);
      if (trace) Trace(action);
      CheckState();
    }
    // Close at the end, so the hold on the file is released and checked.
    if (model_.Enabled(tarvil::Button::btnClose)) {
      Catch([&] { model_.Click(tarvil::Button::btnClose); });
      FUZZ_CHECK(!error_);
      open_name_.reset();
      CheckState();
    }
  }

 private:
  // Runs an action, catching what the faces catch and keeping the error box text.
  template <class F>
  void Catch(F f) {
    error_.reset();
    ui_.messages.clear();
    try {
      f();
    } catch (const tarvil::Exception& e) {
      error_ = tarvil::ErrorBoxText(e.what());
      FUZZ_CHECK(*error_ == RefErrorBox(e.what()));
    }
  }

  // The read position in the viewed file, or nothing when none is open.
  std::optional<int64_t> Position() const { return model_.FilePosition(); }
  int64_t FileSize() const { return static_cast<int64_t>(fs_.files.at(*open_name_)->size()); }
  const Bytes& FileBytes() const { return *fs_.files.at(*open_name_); }
  bool Clean() const { return fail_from_ < 0; }

  void Trace(Action action) const {
    static const char* const kActionNames[] = {
        "click",      "addr",     "beg",     "end",    "out",        "format=csv",
        "format=bin", "style=0x", "style=h", "browse", "fail-reads", "edit-caption"};
    static_assert(std::size(kActionNames) == static_cast<size_t>(Action::kCount));
    const char* name = action == Action::kClick ? tarvil::ButtonName(clicked_)
                                                : kActionNames[static_cast<int>(action)];
    const tarvil::SaveDataModel& dialog = model_.frmSaveData();
    std::fprintf(stderr,
                 "%-12s error=%s messages=%zu lsvData=%zu lsvHex=%zu position=%lld edtAddr='%s' "
                 "beg='%s' end='%s' out='%s'\n",
                 name, error_ ? error_->c_str() : "-", ui_.messages.size(), model_.lsvData().size(),
                 model_.lsvHex().size(), static_cast<long long>(Position().value_or(-1)),
                 model_.edtAddr.c_str(), dialog.edtBegAddr.c_str(), dialog.edtEndAddr.c_str(),
                 dialog.edtFileName.c_str());
  }

  Action Step(tarvil::fuzz::ScriptReader& script) {
    tarvil::SaveDataModel& dialog = model_.frmSaveData();
    const Action action = script.NextAction();
    error_.reset();
    ui_.messages.clear();
    switch (action) {
      case Action::kClick:
        Click(script);
        break;
      case Action::kAddr:
        model_.edtAddr = script.Text();
        break;
      case Action::kBeg:
        dialog.edtBegAddr = script.Text();
        break;
      case Action::kEnd:
        dialog.edtEndAddr = script.Text();
        break;
      case Action::kOut: {
        const int index = script.NameIndex();
        dialog.edtFileName = index < kNameCount ? kNames[index] : "c:\\1.csv";
        break;
      }
      case Action::kFormatCsv:
        dialog.format = tarvil::ExportFormat::kCsv;
        break;
      case Action::kFormatBin:
        dialog.format = tarvil::ExportFormat::kBin;
        break;
      case Action::kStyle0x:
        dialog.style = tarvil::CsvStyle::kPrefix0x;
        break;
      case Action::kStyleH:
        dialog.style = tarvil::CsvStyle::kSuffixH;
        break;
      case Action::kBrowse: {
        const int index = script.NameIndex();
        const std::string before = dialog.edtFileName;
        ui_.save_answers = {std::nullopt};
        if (index < kNameCount) ui_.save_answers = {kNames[index]};
        dialog.sbtnOpenFileClick();
        FUZZ_CHECK(dialog.edtFileName == (index < kNameCount ? kNames[index] : before));
        break;
      }
      case Action::kFailReads: {
        const uint16_t offset = script.U16();
        if (!Position()) break;
        FUZZ_CHECK(fs_.viewed != nullptr);
        fs_.viewed->FailReadsFrom(offset);
        fail_from_ = offset;
        break;
      }
      case Action::kEditCaption: {
        const uint8_t where = script.Byte();
        const std::string text = script.Text();
        // What a user types in place is valid text.
        if (!tarvil::fuzz::Utf8Length(text)) break;
        const bool hex = where & 1;
        const tarvil::Table& rows = hex ? model_.lsvHex() : model_.lsvData();
        if (rows.empty()) break;
        const size_t row = (where >> 1) % rows.size();
        model_.EditCaption(hex, row, text);
        FUZZ_CHECK(rows.Cell(row, 0) == text.substr(0, text.find('\0')));
        break;
      }
      case Action::kCount:
        break;
    }
    return action;
  }

  // A click on one of the window's buttons, and the checks of what it did.
  void Click(tarvil::fuzz::ScriptReader& script) {
    clicked_ = script.ClickedButton();
    switch (clicked_) {
      case tarvil::Button::btnOpen:
        Open(script.OpenAnswer());
        break;
      case tarvil::Button::btnClose:
        Close();
        break;
      case tarvil::Button::Button1:
        HeaderView(clicked_, 17, "Размер = 40 ");
        break;
      case tarvil::Button::Button2:
        HeaderView(clicked_, 51, "Размер = F8 ");
        break;
      case tarvil::Button::Button3:
        HeaderView(clicked_, 6, "Размер = 28 ");
        break;
      case tarvil::Button::Button4:
        Dump();
        break;
      case tarvil::Button::Button5:
        Imports();
        break;
      case tarvil::Button::Button6:
        if (script.SaveConfirmed()) {
          Save();
        } else {
          SaveCancel();
        }
        break;
      default:
        // A button without checks of its own: only what holds after every action.
        if (model_.Enabled(clicked_)) Catch([&] { model_.Click(clicked_); });
        break;
    }
  }

  void Open(int answer) {
    if (!model_.Enabled(tarvil::Button::btnOpen)) return;
    if (answer == tarvil::fuzz::kOpenCancelled) {
      ui_.open_answers = {std::nullopt};
      Catch([&] { model_.Click(tarvil::Button::btnOpen); });
      FUZZ_CHECK(!error_ && !model_.lsvHexVisible() && !Position());
      return;
    }
    const std::string name = answer < kNameCount ? kNames[answer] : "absent.exe";
    ui_.open_answers = {name};
    const bool exists = !Unopenable(name) && fs_.files.count(name) > 0;
    Catch([&] { model_.Click(tarvil::Button::btnOpen); });
    FUZZ_CHECK(model_.edtFileName() == name && !model_.lsvHexVisible());
    if (!exists) {
      FUZZ_CHECK(error_ == RefErrorBox("Cannot open file " + name) && !Position());
      return;
    }
    FUZZ_CHECK(!error_ && Position() == 0);
    open_name_ = name;
    snapshot_ = FileBytes();
    fail_from_ = -1;
  }

  void Close() {
    if (!model_.Enabled(tarvil::Button::btnClose)) return;
    const uint64_t data_revision = model_.lsvDataRevision();
    const uint64_t hex_revision = model_.lsvHexRevision();
    const bool hex_visible = model_.lsvHexVisible();
    const std::string label = model_.labSize();
    Catch([&] { model_.Click(tarvil::Button::btnClose); });
    FUZZ_CHECK(!error_ && !Position() && model_.edtFileName().empty());
    FUZZ_CHECK(model_.lsvDataRevision() == data_revision);
    FUZZ_CHECK(model_.lsvHexRevision() == hex_revision);
    FUZZ_CHECK(model_.lsvHexVisible() == hex_visible && model_.labSize() == label);
    open_name_.reset();
    fail_from_ = -1;
  }

  // DOS, PE and section header views: their row counts, labels, and the
  // short-read rule on the record each one reads.
  void HeaderView(tarvil::Button button, size_t rows, const char* label) {
    if (!model_.Enabled(button)) return;
    const tarvil::Records before = model_.records();
    const int64_t position = *Position();
    Catch([&] { model_.Click(button); });
    FUZZ_CHECK(!error_ && ui_.messages.empty());
    FUZZ_CHECK(model_.lsvData().size() == rows && model_.labSize() == label);
    FUZZ_CHECK(!model_.lsvHexVisible());
    if (button == tarvil::Button::Button1) {
      FUZZ_CHECK(model_.Enabled(tarvil::Button::Button2) &&
                 !model_.Enabled(tarvil::Button::Button3));
    }
    if (button == tarvil::Button::Button2) {
      FUZZ_CHECK(model_.Enabled(tarvil::Button::Button3) &&
                 model_.Enabled(tarvil::Button::Button5));
    }
    if (!Clean()) return;

    // Where the record was read from, and what must now be in its copy.
    const tarvil::Records& after = model_.records();
    int64_t from = position;
    const uint8_t* copy_before;
    const uint8_t* copy_after;
    size_t record;
    if (button == tarvil::Button::Button1) {
      from = 0;
      copy_before = before.DosHeader.data();
      copy_after = after.DosHeader.data();
      record = tarvil::kDosHeaderSize;
    } else if (button == tarvil::Button::Button2) {
      const uint8_t* e = &before.DosHeader[0x3C];
      const int32_t lfanew =
          static_cast<int32_t>(e[0] | e[1] << 8 | e[2] << 16 | static_cast<uint32_t>(e[3]) << 24);
      if (lfanew >= 0) from = lfanew;
      copy_before = before.PEHeader.data();
      copy_after = after.PEHeader.data();
      record = tarvil::kPeHeaderSize;
    } else {
      copy_before = before.SectHeader.data();
      copy_after = after.SectHeader.data();
      record = tarvil::kSectHeaderSize;
    }
    const int64_t delivered =
        from < FileSize() ? std::min<int64_t>(static_cast<int64_t>(record), FileSize() - from) : 0;
    for (size_t i = 0; i < record; ++i) {
      const uint8_t expected = static_cast<int64_t>(i) < delivered
                                   ? FileBytes()[static_cast<size_t>(from) + i]
                                   : copy_before[i];
      FUZZ_CHECK(copy_after[i] == expected);
    }
    FUZZ_CHECK(*Position() == from + delivered);
  }

  void Imports() {
    if (!model_.Enabled(tarvil::Button::Button5)) return;
    const Rows before = ToRows(model_.lsvData());
    const uint64_t revision = model_.lsvDataRevision();
    const std::string label = model_.labSize();
    Catch([&] { model_.Click(tarvil::Button::Button5); });
    FUZZ_CHECK(!error_ && !model_.lsvHexVisible() && model_.labSize() == label);
    FUZZ_CHECK(ui_.messages.size() <= 1);
    if (!ui_.messages.empty()) {
      const std::string& message = ui_.messages.front();
      FUZZ_CHECK(message == tarvil::kImportNotFound || message == tarvil::kImportTruncated);
      if (message == tarvil::kImportNotFound) {
        FUZZ_CHECK(model_.lsvData() == before && model_.lsvDataRevision() == revision);
      }
    }
    FUZZ_CHECK(static_cast<int64_t>(model_.lsvData().size()) <= model_.import_limits.max_rows);
    // A name is at most max_name bytes of the file, each at most 3 bytes of UTF-8.
    const size_t cell_limit = 3 * static_cast<size_t>(model_.import_limits.max_name) + 16;
    for (const Row& row : ToRows(model_.lsvData())) {
      for (int c = 0; c < 4; ++c) FUZZ_CHECK(row.Cell(c).size() <= cell_limit);
    }
  }

  void Dump() {
    if (!model_.Enabled(tarvil::Button::Button4)) return;
    const std::string typed = model_.edtAddr;
    const int64_t position = *Position();
    Catch([&] { model_.Click(tarvil::Button::Button4); });
    FUZZ_CHECK(model_.lsvHexVisible() && ui_.messages.empty());
    const std::optional<int32_t> start = RefHexInput(typed);
    if (!start) {
      FUZZ_CHECK(error_ == RefErrorBox(tarvil::fuzz::RefConvertMessage(typed)));
      FUZZ_CHECK(model_.lsvHex().empty() && model_.edtAddr == typed);
      FUZZ_CHECK(*Position() == position);
      return;
    }
    FUZZ_CHECK(!error_);
    // Bytes a failing read does not deliver count as outside the file.
    const int64_t size = Clean() ? FileSize() : std::min<int64_t>(FileSize(), fail_from_);
    const ExpectedPage page = BuildPage(FileBytes(), size, *start);
    FUZZ_CHECK(model_.lsvHex() == page.rows);
    FUZZ_CHECK(model_.edtAddr ==
               (page.complete ? Hex(static_cast<uint32_t>(*start) + 0x100) : typed));
    if (!Clean()) return;
    int64_t expected = position;
    if (*start >= 0) expected = page.complete ? *start + 0x100 : std::max<int64_t>(*start, size);
    FUZZ_CHECK(*Position() == expected);
  }

  void Save() {
    if (!model_.Enabled(tarvil::Button::Button6)) return;
    const tarvil::SaveDataModel& dialog = model_.frmSaveData();
    const std::string beg = dialog.edtBegAddr;
    const std::string end = dialog.edtEndAddr;
    const std::string name = dialog.edtFileName;
    const tarvil::ExportFormat format = dialog.format;
    const tarvil::CsvStyle style = dialog.style;
    const int64_t position = *Position();
    const auto files = Snapshot();
    ui_.modal_result = 1;
    Catch([&] { model_.Click(tarvil::Button::Button6); });
    FUZZ_CHECK(ui_.messages.empty());

    const std::optional<int32_t> start = RefHexInput(beg);
    const std::optional<int32_t> last = RefHexInput(end);
    std::optional<std::string> refused;
    if (!start) {
      refused = tarvil::fuzz::RefConvertMessage(beg);
    } else if (!last) {
      refused = tarvil::fuzz::RefConvertMessage(end);
    } else if (name != "full.dev" && (Unopenable(name) || name == *open_name_)) {
      refused = "Cannot create file " + name;
    }
    if (refused) {
      FUZZ_CHECK(error_ == RefErrorBox(*refused));
      FUZZ_CHECK(*Position() == position && Snapshot() == files);
      return;
    }

    const Bytes expected =
        tarvil::testing::ReferenceExport(FileBytes(), *start, *last, format, style);
    // The last byte of the range that lies inside the file, and whether reading
    // up to it meets the failing part of the file.
    const int64_t stop = std::min<int64_t>(*last, FileSize() - 1);
    const bool read_fails = !Clean() && *start >= 0 && *start <= stop && fail_from_ <= stop;
    const std::string read_error = RefErrorBox("Cannot read file " + *open_name_);
    if (name == "full.dev") {
      if (expected.empty()) {
        FUZZ_CHECK(!error_);
      } else {
        FUZZ_CHECK(error_ == RefErrorBox("Cannot write file full.dev") ||
                   (read_fails && error_ == read_error));
      }
      return;
    }
    const Bytes& written = *fs_.files.at(name);
    if (read_fails) {
      FUZZ_CHECK(error_ == read_error);
      FUZZ_CHECK(written.size() <= expected.size() &&
                 std::equal(written.begin(), written.end(), expected.begin()));
      return;
    }
    FUZZ_CHECK(!error_);
    FUZZ_CHECK(written == expected);
    if (!Clean()) return;
    const int64_t after =
        *start < 0 ? position
                   : std::max<int64_t>(*start, std::min<int64_t>(int64_t{*last} + 1, FileSize()));
    FUZZ_CHECK(*Position() == after);
  }

  void SaveCancel() {
    if (!model_.Enabled(tarvil::Button::Button6)) return;
    const int64_t position = *Position();
    const auto files = Snapshot();
    ui_.modal_result = 2;
    Catch([&] { model_.Click(tarvil::Button::Button6); });
    FUZZ_CHECK(!error_ && *Position() == position && Snapshot() == files);
  }

  uint64_t Snapshot() const { return fs_.changes; }

  // What holds after every action, and everything the faces render.
  void CheckState() {
    const bool open = open_name_.has_value();
    FUZZ_CHECK(Position().has_value() == open);
    FUZZ_CHECK(!fs_.wrote_read_only);
    FUZZ_CHECK(model_.Enabled(tarvil::Button::btnOpen) == !open);
    for (tarvil::Button b : {tarvil::Button::btnClose, tarvil::Button::Button1,
                             tarvil::Button::Button4, tarvil::Button::Button6}) {
      FUZZ_CHECK(model_.Enabled(b) == open);
    }
    if (!open) {
      for (tarvil::Button b :
           {tarvil::Button::Button2, tarvil::Button::Button3, tarvil::Button::Button5}) {
        FUZZ_CHECK(!model_.Enabled(b));
      }
      FUZZ_CHECK(fs_.held.empty());
    } else {
      FUZZ_CHECK(fs_.held.size() == 1 && *fs_.held.begin() == *open_name_);
      FUZZ_CHECK(FileBytes() == snapshot_);
      FUZZ_CHECK(model_.edtFileName() == *open_name_);
    }

    // The rendering: every cell is text the tables can show. Tables are looked
    // at again only when an action replaced their rows.
    const uint64_t data_revision = model_.lsvDataRevision();
    const uint64_t hex_revision = model_.lsvHexRevision();
    std::vector<const tarvil::Table*> changed;
    if (data_revision != rendered_data_) changed.push_back(&model_.lsvData());
    if (hex_revision != rendered_hex_) changed.push_back(&model_.lsvHex());
    rendered_data_ = data_revision;
    rendered_hex_ = hex_revision;
    for (const tarvil::Table* rows : changed) {
      for (const Row& row : ToRows(*rows)) {
        FUZZ_CHECK(row.sub_count == 0 || row.sub_count == 3);
        for (int c = 0; c < 4; ++c) {
          const std::string& cell = row.Cell(c);
          FUZZ_CHECK(cell.find('\0') == std::string::npos);
          FUZZ_CHECK(c == 0 || c <= row.sub_count || cell.empty());
          FUZZ_CHECK(tarvil::fuzz::Utf8Length(cell).has_value());
        }
      }
    }
    FUZZ_CHECK(model_.lsvHex().size() <= 16);
    for (const Row& row : ToRows(model_.lsvHex())) {
      const size_t shown = *tarvil::fuzz::Utf8Length(row.Cell(3));
      FUZZ_CHECK(row.sub_count == 3 && row.Cell(2).size() == 3 * shown && shown <= 16);
    }
    FUZZ_CHECK(tarvil::fuzz::Utf8Length(model_.labSize()).has_value());
    FUZZ_CHECK(model_.labSize().rfind("Размер = ", 0) == 0 && model_.labSize().back() == ' ');
    if (error_) FUZZ_CHECK(!error_->empty());
  }

  MemoryFiles fs_;
  tarvil::testing::ScriptedUi ui_;
  tarvil::MainWindowModel model_;
  std::optional<std::string> open_name_;
  Bytes snapshot_;
  int64_t fail_from_ = -1;
  std::optional<std::string> error_;
  tarvil::Button clicked_ = tarvil::Button::btnOpen;  // by the last kClick
  uint64_t rendered_data_ = ~uint64_t{0};
  uint64_t rendered_hex_ = ~uint64_t{0};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarvil::fuzz::InputReader input(data, size);
  const size_t script_size = std::min<size_t>(input.U16(), size >= 2 ? size - 2 : 0);
  const uint8_t* script_data = data + std::min<size_t>(size, 2);
  Bytes file(script_data + script_size, data + size);
  tarvil::fuzz::ScriptReader script(script_data, script_size);
  Session session(std::move(file));
  session.Run(script);
  return 0;
}
