// Drives the main window model with a file and a script of clicks decoded from
// the input, renders everything the faces would show after each action, and
// checks what must hold whatever the file holds:
// - the viewed file is never written, and only it is held open;
// - the DOS view has 17 rows, the PE view 51, the section view 6, each with its
//   size label, and their reads follow the short-read rule;
// - a dump page has at most 16 rows, each hex cell 3 characters per byte shown,
//   and matches a page built here from the file's bytes;
// - an export writes exactly what the format says, or reports why not (a file
//   here holds at most kMaxOutput bytes, as a disk that fills up);
// - every error box text is one of the program's messages for that action;
// - no listing grows past the (lowered) import limits.
// An input runs at most kMaxActions actions. The checks after an action cost
// little when it changed nothing: each file has a version count, so "the viewed
// file is unchanged" compares two numbers, and the tables are looked at again
// only when their revision moved, in place.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file/stream.h"
#include "form/meanings.h"
#include "form/model.h"
#include "form/records.h"
#include "form/views.h"
#include "fuzz_support.h"
#include "memory_files.h"
#include "model_script.h"
#include "reference.h"
#include "scripted_ui.h"
#include "text/errors.h"
#include "text/rows.h"

namespace {

using tarvil::fuzz::Action;
using tarvil::fuzz::kNameCount;
using tarvil::fuzz::kNames;
using tarvil::fuzz::RefErrorBox;
using tarvil::fuzz::RefHexInput;
using tarvil::testing::Hex;
using Bytes = std::vector<uint8_t>;

constexpr size_t kMaxOutput = 8 << 20;  // bytes a file may grow to here

class HeldStream;

// A file held in memory. Its version grows with every creation of or write to
// it, so whether it was touched is told without keeping a copy of its bytes.
struct MemoryFile {
  Bytes bytes;
  uint64_t version = 0;
};

// Files held in memory, with the exclusive hold that opening takes.
struct FuzzMemoryFiles {
  std::map<std::string, std::shared_ptr<MemoryFile>> files;
  // Grows with every creation of or write to any file.
  uint64_t changes = 0;
  std::vector<std::string> held;  // names of the open streams, one entry each
  bool wrote_read_only = false;
  HeldStream* viewed = nullptr;  // the file open for reading, if any

  bool Held(const std::string& name) const {
    return std::find(held.begin(), held.end(), name) != held.end();
  }
};

// A stream over a file of FuzzMemoryFiles: read-only (the viewed file), writable
// (an export file), or a device whose writes all fail.
class HeldStream : public tarvil::Stream {
 public:
  enum class Mode { kRead, kWrite, kFullDevice };
  HeldStream(FuzzMemoryFiles& fs, const std::string& name, std::shared_ptr<MemoryFile> file,
             Mode mode)
      : Stream(name), fs_(fs), file_(std::move(file)), mode_(mode) {
    fs_.held.push_back(name);
  }
  ~HeldStream() override {
    fs_.held.erase(std::find(fs_.held.begin(), fs_.held.end(), FileName()));
    if (fs_.viewed == this) fs_.viewed = nullptr;
  }
  // From now on reads fail at and after this offset.
  void FailReadsFrom(int64_t offset) { fail_from_ = offset; }

 protected:
  int32_t DoRead(int64_t offset, void* buffer, int32_t count, bool& failed) override {
    if (mode_ == Mode::kFullDevice) return 0;
    const Bytes& bytes = file_->bytes;
    const auto size = static_cast<int64_t>(bytes.size());
    return tarvil::testing::ReadPart(bytes.data(), size, size, fail_from_, offset, buffer, count,
                                     failed);
  }
  int32_t DoWrite(int64_t offset, const void* buffer, int32_t count) override {
    if (mode_ == Mode::kRead) fs_.wrote_read_only = true;
    if (mode_ != Mode::kWrite) return 0;
    const auto end = std::min<size_t>(static_cast<size_t>(offset) + count, kMaxOutput);
    if (end <= static_cast<size_t>(offset)) return 0;
    ++fs_.changes;
    ++file_->version;
    Bytes& bytes = file_->bytes;
    const size_t n = end - static_cast<size_t>(offset);
    const auto* from = static_cast<const uint8_t*>(buffer);
    if (static_cast<size_t>(offset) == bytes.size()) {
      bytes.insert(bytes.end(), from, from + n);  // appended, as exports write
    } else {
      if (bytes.size() < end) bytes.resize(end);
      std::memcpy(bytes.data() + offset, from, n);
    }
    return static_cast<int32_t>(n);
  }
  int64_t DoSize() override {
    return mode_ == Mode::kFullDevice ? 0 : static_cast<int64_t>(file_->bytes.size());
  }

 private:
  FuzzMemoryFiles& fs_;
  std::shared_ptr<MemoryFile> file_;
  Mode mode_;
  int64_t fail_from_ = -1;
};

bool Unopenable(const std::string& name) {
  return name.empty() || name == "missing/out.csv" || name == "folder" || name == "full.dev";
}

tarvil::FileSystem MakeFileSystem(FuzzMemoryFiles& fs) {
  tarvil::FileSystem system;
  system.open_read = [&fs](const std::string& name) -> std::unique_ptr<tarvil::Stream> {
    auto it = fs.files.find(name);
    if (Unopenable(name) || it == fs.files.end() || fs.Held(name)) {
      throw tarvil::OpenFileError(name);
    }
    auto stream = std::make_unique<HeldStream>(fs, name, it->second, HeldStream::Mode::kRead);
    fs.viewed = stream.get();
    return stream;
  };
  system.create = [&fs](const std::string& name) -> std::unique_ptr<tarvil::Stream> {
    if (name == "full.dev") {
      return std::make_unique<HeldStream>(fs, name, std::make_shared<MemoryFile>(),
                                          HeldStream::Mode::kFullDevice);
    }
    if (Unopenable(name) || fs.Held(name)) throw tarvil::CreateFileError(name);
    auto& file = fs.files[name];
    if (!file) file = std::make_shared<MemoryFile>();
    file->bytes.clear();
    ++file->version;
    ++fs.changes;
    return std::make_unique<HeldStream>(fs, name, file, HeldStream::Mode::kWrite);
  };
  return system;
}

// Whether a dump row shows count (1..16) bytes at offset: the offset twice, each
// byte as two digits and a blank, and the bytes as Windows-1251 characters with
// those below 20h shown as blanks. Compared in place, as ReferenceDumpRow says.
bool SameDumpRow(const tarvil::Table& table, size_t row, const uint8_t* bytes, uint32_t offset,
                 size_t count) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  if (table.SubCount(row) != 3) return false;
  const std::string offset_text = Hex(offset);
  if (table.Cell(row, 0) != offset_text || table.Cell(row, 1) != offset_text) return false;
  char hex[3 * 16];
  std::string chars;
  chars.reserve(3 * 16);
  for (size_t i = 0; i < count; ++i) {
    hex[3 * i] = kDigits[bytes[i] >> 4];
    hex[3 * i + 1] = kDigits[bytes[i] & 15];
    hex[3 * i + 2] = ' ';
    tarvil::testing::AppendUtf8(chars,
                                tarvil::testing::Cp1251CodePoint(bytes[i] < 0x20 ? ' ' : bytes[i]));
  }
  return table.Cell(row, 2) == std::string_view(hex, 3 * count) && table.Cell(row, 3) == chars;
}

// Checks that the dump table shows the page of these bytes (the first `size`
// of data) at start, built here row by row; true when the page is full.
bool CheckPage(const tarvil::Table& table, const Bytes& data, int64_t size, int32_t start) {
  size_t rows = 0;
  bool complete = start >= 0;
  for (int r = 0; r < 16 && complete; ++r) {
    const int64_t at = static_cast<int64_t>(start) + 16 * r;
    if (at >= size) {
      complete = false;
      break;
    }
    const int64_t count = std::min<int64_t>(16, size - at);
    FUZZ_CHECK(rows < table.size());
    FUZZ_CHECK(SameDumpRow(table, rows, data.data() + at, static_cast<uint32_t>(at),
                           static_cast<size_t>(count)));
    ++rows;
    if (count < 16) complete = false;
  }
  FUZZ_CHECK(table.size() == rows);
  return complete;
}

// A digest of every cell of a table, read in place, to tell that a table kept
// its rows without keeping a copy of them.
uint64_t TableDigest(const tarvil::Table& table) {
  uint64_t digest = table.size();
  const auto mix = [&digest](uint64_t value) {
    digest = (digest ^ value) * 0x100000001B3ull + 0x9E3779B97F4A7C15ull;
  };
  for (size_t r = 0; r < table.size(); ++r) {
    const int sub = table.SubCount(r);
    mix(static_cast<uint64_t>(sub));
    for (int c = 0; c <= sub; ++c) {
      const std::string_view cell = table.Cell(r, c);
      mix(cell.size());
      mix(std::hash<std::string_view>{}(cell));
    }
  }
  return digest;
}

// What every row of a table must be to be shown: caption-only or with three
// sub-items, no NUL, valid UTF-8, nothing in the columns a row does not have.
void CheckRenderable(const tarvil::Table& table, size_t row) {
  std::string_view cells[4];
  const int sub = table.Cells(row, cells);
  FUZZ_CHECK(sub == 0 || sub == 3);
  for (int c = 0; c < 4; ++c) {
    const std::string_view cell = cells[c];
    FUZZ_CHECK(cell.find('\0') == std::string_view::npos);
    FUZZ_CHECK(c == 0 || c <= sub || cell.empty());
    FUZZ_CHECK(tarvil::fuzz::Utf8Length(cell).has_value());
  }
}

// A meaning: UTF-8 text, names, and a date only on a date row.
void CheckMeaning(const tarvil::Meaning& m) {
  FUZZ_CHECK(!m.text.empty() && tarvil::fuzz::Utf8Length(m.text).has_value());
  for (const std::string& name : m.names) FUZZ_CHECK(name.rfind("IMAGE_", 0) == 0);
  FUZZ_CHECK(m.is_date || !m.utc.has_value());
  FUZZ_CHECK(!m.utc || m.utc->size() == 20);
}

// A dump row: three characters of the hex column for each character shown, at most 16.
void CheckDumpRow(const tarvil::Table& table, size_t row) {
  const size_t shown = *tarvil::fuzz::Utf8Length(table.Cell(row, 3));
  FUZZ_CHECK(table.SubCount(row) == 3 && table.Cell(row, 2).size() == 3 * shown && shown <= 16);
}

// What an export of bytes [start, end] of data writes, as ReferenceExport says,
// read without building it: its length, and whether `written` is its beginning.
class ExpectedExport {
 public:
  ExpectedExport(const Bytes& data, int32_t start, int32_t end, tarvil::ExportFormat format,
                 tarvil::CsvStyle style)
      : csv_(format == tarvil::ExportFormat::kCsv), style_(style) {
    if (start < 0 || start > end || static_cast<size_t>(start) >= data.size()) return;
    const size_t last = std::min<size_t>(static_cast<size_t>(end), data.size() - 1);
    range_ = data.data() + start;
    count_ = last - static_cast<size_t>(start) + 1;
  }
  bool empty() const { return count_ == 0; }
  size_t size() const { return SizeOf(count_); }
  // The length of what the first n bytes of the range give.
  size_t SizeOf(size_t n) const {
    if (!csv_) return n;
    return n * (style_ == tarvil::CsvStyle::kPrefix0x ? 6 : 5) + 2 * (n / 16);
  }
  bool StartsWith(const Bytes& written) const {
    if (written.size() > size()) return false;
    if (!csv_) return std::equal(written.begin(), written.end(), range_);
    // Each byte value's entry, cut from the reference CSV text of all 256 values.
    static const auto entries = [] {
      std::array<std::array<std::string, 256>, 2> made;
      Bytes all(256);
      for (int b = 0; b < 256; ++b) all[b] = static_cast<uint8_t>(b);
      for (int s = 0; s < 2; ++s) {
        const std::string text = tarvil::testing::ReferenceCsv(
            all, s == 0 ? tarvil::CsvStyle::kPrefix0x : tarvil::CsvStyle::kSuffixH);
        const size_t width = s == 0 ? 6 : 5;
        for (size_t b = 0; b < 256; ++b) made[s][b] = text.substr(b * width + b / 16 * 2, width);
      }
      return made;
    }();
    const auto& entry = entries[style_ == tarvil::CsvStyle::kPrefix0x ? 0 : 1];
    const char* text = reinterpret_cast<const char*>(written.data());
    size_t at = 0;
    for (size_t i = 0; at < written.size(); ++i) {
      const std::string& e = entry[range_[i]];
      const size_t n = std::min(e.size(), written.size() - at);
      if (std::memcmp(text + at, e.data(), n) != 0) return false;
      at += n;
      if (i % 16 == 15 && at < written.size()) {
        const size_t m = std::min<size_t>(2, written.size() - at);
        if (std::memcmp(text + at, "\r\n", m) != 0) return false;
        at += m;
      }
    }
    return true;
  }

 private:
  bool csv_;
  tarvil::CsvStyle style_;
  const uint8_t* range_ = nullptr;
  size_t count_ = 0;
};

class Session {
 public:
  explicit Session(Bytes file) : ui_(), model_(ui_, MakeFileSystem(fs_)) {
    auto viewed = std::make_shared<MemoryFile>();
    viewed->bytes = std::move(file);
    fs_.files["viewed.exe"] = std::move(viewed);
    model_.import_limits.max_rows = 500;
    model_.import_limits.max_name = 256;
    model_.import_limits.max_name_total = 16384;
  }

  void Run(tarvil::fuzz::ScriptReader& script) {
    // TARVIL_FUZZ_TRACE=1 prints each action and its outcome, to read a reproducer.
    static const bool trace = std::getenv("TARVIL_FUZZ_TRACE") != nullptr;
    for (int n = 0; n < tarvil::fuzz::kMaxActions && !script.Done(); ++n) {
      const tarvil::fuzz::Action action = Step(script);
      if (trace) Trace(action);
      CheckState();
    }
    // Close at the end, so the hold on the file is released and checked.
    if (model_.Enabled(tarvil::Button::kClose)) {
      Catch([&] { model_.Click(tarvil::Button::kClose); });
      FUZZ_CHECK(!error_);
      open_name_.reset();
      open_file_.reset();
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
  const Bytes& FileBytes() const { return open_file_->bytes; }
  int64_t FileSize() const { return static_cast<int64_t>(FileBytes().size()); }
  bool Clean() const { return fail_from_ < 0; }

  void Trace(Action action) const {
    static const char* const kActionNames[] = {
        "click",      "addr",     "beg",     "end",    "out",        "format=csv",
        "format=bin", "style=0x", "style=h", "browse", "fail-reads", "edit-caption"};
    static_assert(std::size(kActionNames) == static_cast<size_t>(Action::kCount));
    const char* name = action == Action::kClick ? tarvil::ButtonName(clicked_)
                                                : kActionNames[static_cast<int>(action)];
    const tarvil::SaveDialogModel& dialog = model_.save_dialog();
    std::fprintf(stderr,
                 "%-12s error=%s messages=%zu lsvData=%zu lsvHex=%zu position=%lld edtAddr='%s' "
                 "beg='%s' end='%s' out='%s'\n",
                 name, error_ ? error_->c_str() : "-", ui_.messages.size(),
                 model_.DataTable().size(), model_.HexTable().size(),
                 static_cast<long long>(Position().value_or(-1)), model_.dump_address.c_str(),
                 dialog.start_text.c_str(), dialog.end_text.c_str(), dialog.file_name.c_str());
  }

  Action Step(tarvil::fuzz::ScriptReader& script) {
    tarvil::SaveDialogModel& dialog = model_.save_dialog();
    const Action action = script.NextAction();
    error_.reset();
    ui_.messages.clear();
    switch (action) {
      case Action::kClick:
        Click(script);
        break;
      case Action::kAddr:
        model_.dump_address = script.Text();
        break;
      case Action::kBeg:
        dialog.start_text = script.Text();
        break;
      case Action::kEnd:
        dialog.end_text = script.Text();
        break;
      case Action::kOut: {
        const int index = script.NameIndex();
        dialog.file_name = index < kNameCount ? kNames[index] : "c:\\1.csv";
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
        const std::string before = dialog.file_name;
        ui_.save_answers = {std::nullopt};
        if (index < kNameCount) ui_.save_answers = {kNames[index]};
        dialog.ChooseFileName();
        FUZZ_CHECK(dialog.file_name == (index < kNameCount ? kNames[index] : before));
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
        const tarvil::Table& rows = hex ? model_.HexTable() : model_.DataTable();
        if (rows.empty()) break;
        const size_t row = (where >> 1) % rows.size();
        const uint64_t revision = hex ? model_.HexRevision() : model_.DataRevision();
        const size_t size = rows.size();
        model_.EditCaption(hex, row, text);
        FUZZ_CHECK(rows.Cell(row, 0) == text.substr(0, text.find('\0')));
        // An edit changes only what the table shows: the row stays renderable,
        // and the table keeps its rows and revision.
        FUZZ_CHECK(rows.size() == size);
        FUZZ_CHECK(revision == (hex ? model_.HexRevision() : model_.DataRevision()));
        CheckRenderable(rows, row);
        if (hex) CheckDumpRow(rows, row);
        if (!hex) digest_valid_ = false;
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
    if (tarvil::IsHeaderView(clicked_)) {
      HeaderView(clicked_);
      return;
    }
    switch (clicked_) {
      case tarvil::Button::kOpen:
        Open(script.OpenAnswer());
        break;
      case tarvil::Button::kClose:
        Close();
        break;
      case tarvil::Button::kDump:
        Dump();
        break;
      case tarvil::Button::kImports:
        Imports();
        break;
      case tarvil::Button::kSave:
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
    if (!model_.Enabled(tarvil::Button::kOpen)) return;
    if (answer == tarvil::fuzz::kOpenCancelled) {
      ui_.open_answers = {std::nullopt};
      Catch([&] { model_.Click(tarvil::Button::kOpen); });
      FUZZ_CHECK(!error_ && !model_.HexTableVisible() && !Position());
      return;
    }
    const std::string name = answer < kNameCount ? kNames[answer] : "absent.exe";
    ui_.open_answers = {name};
    const bool exists = !Unopenable(name) && fs_.files.count(name) > 0;
    Catch([&] { model_.Click(tarvil::Button::kOpen); });
    FUZZ_CHECK(model_.FileName() == name && !model_.HexTableVisible());
    if (!exists) {
      FUZZ_CHECK(error_ == RefErrorBox("Cannot open file " + name) && !Position());
      return;
    }
    FUZZ_CHECK(!error_ && Position() == 0);
    open_name_ = name;
    open_file_ = fs_.files.at(name);
    open_version_ = open_file_->version;
    fail_from_ = -1;
  }

  void Close() {
    if (!model_.Enabled(tarvil::Button::kClose)) return;
    const uint64_t data_revision = model_.DataRevision();
    const uint64_t hex_revision = model_.HexRevision();
    const bool hex_visible = model_.HexTableVisible();
    const std::string label = model_.SizeLabel();
    Catch([&] { model_.Click(tarvil::Button::kClose); });
    FUZZ_CHECK(!error_ && !Position() && model_.FileName().empty());
    FUZZ_CHECK(model_.DataRevision() == data_revision);
    FUZZ_CHECK(model_.HexRevision() == hex_revision);
    FUZZ_CHECK(model_.HexTableVisible() == hex_visible && model_.SizeLabel() == label);
    open_name_.reset();
    open_file_.reset();
    fail_from_ = -1;
  }

  // A header view: its row count, its label, the buttons it enables and
  // disables, and the short-read rule on the record it reads.
  void HeaderView(tarvil::Button button) {
    if (!model_.Enabled(button)) return;
    const tarvil::HeaderView& view = tarvil::ButtonOf(button).view;
    tarvil::Records before = model_.records();
    const int64_t position = *Position();
    Catch([&] { model_.Click(button); });
    const std::span<uint8_t> copy_before = view.record(before);
    const size_t record = copy_before.size();
    FUZZ_CHECK(!error_ && ui_.messages.empty());
    FUZZ_CHECK(model_.DataTable().size() == view.fields.size() &&
               model_.SizeLabel() == "Размер = " + Hex(static_cast<uint32_t>(record)) + " ");
    FUZZ_CHECK(!model_.HexTableVisible());
    for (const tarvil::ButtonRow& row : tarvil::kButtons) {
      if (row.enabled_by & tarvil::Bit(button)) FUZZ_CHECK(model_.Enabled(row.button));
      if (row.disabled_by & tarvil::Bit(button)) FUZZ_CHECK(!model_.Enabled(row.button));
    }
    if (!Clean()) return;

    // Where the record was read from, and what must now be in its copy.
    tarvil::Records after = model_.records();
    const uint8_t* copy_after = view.record(after).data();
    int64_t from = position;
    switch (view.place) {
      case tarvil::RecordPlace::kFileStart:
        from = 0;
        break;
      case tarvil::RecordPlace::kPeHeader: {
        const uint8_t* e = &before.dos_header[0x3C];
        const int32_t lfanew =
            static_cast<int32_t>(e[0] | e[1] << 8 | e[2] << 16 | static_cast<uint32_t>(e[3]) << 24);
        if (lfanew >= 0) from = lfanew;
        break;
      }
      case tarvil::RecordPlace::kReadPosition:
        break;
    }
    const Bytes& bytes = FileBytes();
    const int64_t size = FileSize();
    const int64_t delivered =
        from < size ? std::min<int64_t>(static_cast<int64_t>(record), size - from) : 0;
    for (size_t i = 0; i < record; ++i) {
      const uint8_t expected = static_cast<int64_t>(i) < delivered
                                   ? bytes[static_cast<size_t>(from) + i]
                                   : copy_before[i];
      FUZZ_CHECK(copy_after[i] == expected);
    }
    FUZZ_CHECK(*Position() == from + delivered);
  }

  // The digest of lsvData's rows as they are now, made again only when the
  // table's revision moved or a caption was edited since the last one.
  uint64_t DataDigest() {
    const uint64_t revision = model_.DataRevision();
    if (!digest_valid_ || digest_revision_ != revision) {
      digest_ = TableDigest(model_.DataTable());
      digest_revision_ = revision;
      digest_valid_ = true;
    }
    return digest_;
  }

  void Imports() {
    if (!model_.Enabled(tarvil::Button::kImports)) return;
    const uint64_t before = DataDigest();
    const uint64_t revision = model_.DataRevision();
    const std::string label = model_.SizeLabel();
    Catch([&] { model_.Click(tarvil::Button::kImports); });
    FUZZ_CHECK(!error_ && !model_.HexTableVisible() && model_.SizeLabel() == label);
    FUZZ_CHECK(ui_.messages.size() <= 1);
    if (!ui_.messages.empty()) {
      const std::string& message = ui_.messages.front();
      FUZZ_CHECK(message == tarvil::kImportNotFound || message == tarvil::kImportTruncated);
      if (message == tarvil::kImportNotFound) {
        // The rows stay as they were, read again here rather than trusted to the revision.
        FUZZ_CHECK(model_.DataRevision() == revision);
        FUZZ_CHECK(TableDigest(model_.DataTable()) == before);
      }
    }
    const tarvil::Table& rows = model_.DataTable();
    FUZZ_CHECK(static_cast<int64_t>(rows.size()) <= model_.import_limits.max_rows);
    // A name is at most max_name bytes of the file, each at most 3 bytes of UTF-8.
    const size_t cell_limit = 3 * static_cast<size_t>(model_.import_limits.max_name) + 16;
    for (size_t r = 0; r < rows.size(); ++r) {
      for (int c = 0; c < 4; ++c) FUZZ_CHECK(rows.Cell(r, c).size() <= cell_limit);
    }
  }

  void Dump() {
    if (!model_.Enabled(tarvil::Button::kDump)) return;
    const std::string typed = model_.dump_address;
    const int64_t position = *Position();
    Catch([&] { model_.Click(tarvil::Button::kDump); });
    FUZZ_CHECK(model_.HexTableVisible() && ui_.messages.empty());
    const std::optional<int32_t> start = RefHexInput(typed);
    if (!start) {
      FUZZ_CHECK(error_ == RefErrorBox(tarvil::fuzz::RefConvertMessage(typed)));
      FUZZ_CHECK(model_.HexTable().empty() && model_.dump_address == typed);
      FUZZ_CHECK(*Position() == position);
      return;
    }
    FUZZ_CHECK(!error_);
    // Bytes a failing read does not deliver count as outside the file.
    const int64_t size = Clean() ? FileSize() : std::min<int64_t>(FileSize(), fail_from_);
    const bool complete = CheckPage(model_.HexTable(), FileBytes(), size, *start);
    FUZZ_CHECK(model_.dump_address ==
               (complete ? Hex(static_cast<uint32_t>(*start) + 0x100) : typed));
    if (!Clean()) return;
    int64_t expected = position;
    if (*start >= 0) expected = complete ? *start + 0x100 : std::max<int64_t>(*start, size);
    FUZZ_CHECK(*Position() == expected);
  }

  void Save() {
    if (!model_.Enabled(tarvil::Button::kSave)) return;
    const tarvil::SaveDialogModel& dialog = model_.save_dialog();
    const std::string beg = dialog.start_text;
    const std::string end = dialog.end_text;
    const std::string name = dialog.file_name;
    const tarvil::ExportFormat format = dialog.format;
    const tarvil::CsvStyle style = dialog.style;
    const int64_t position = *Position();
    const auto files = Snapshot();
    ui_.modal_result = tarvil::ModalResult::kOk;
    Catch([&] { model_.Click(tarvil::Button::kSave); });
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

    const ExpectedExport expected(FileBytes(), *start, *last, format, style);
    // The last byte of the range that lies inside the file, and whether reading
    // up to it meets the failing part of the file.
    const int64_t stop = std::min<int64_t>(*last, FileSize() - 1);
    const bool read_fails = !Clean() && *start >= 0 && *start <= stop && fail_from_ <= stop;
    const std::string read_error = RefErrorBox("Cannot read file " + *open_name_);
    const std::string write_error = RefErrorBox("Cannot write file " + name);
    if (name == "full.dev") {
      if (expected.empty()) {
        FUZZ_CHECK(!error_);
      } else {
        FUZZ_CHECK(error_ == write_error || (read_fails && error_ == read_error));
      }
      return;
    }
    // A file here takes at most kMaxOutput bytes: the export writes up to there
    // and then fails as on a full disk. The bytes read before a failing read are
    // written before the read is reported.
    const size_t written_before_failure =
        read_fails ? expected.SizeOf(static_cast<size_t>(std::max<int64_t>(0, fail_from_ - *start)))
                   : expected.size();
    const Bytes& written = fs_.files.at(name)->bytes;
    FUZZ_CHECK(expected.StartsWith(written));
    if (written_before_failure > kMaxOutput) {
      FUZZ_CHECK(error_ == write_error);
      FUZZ_CHECK(written.size() == kMaxOutput);
      return;
    }
    if (read_fails) {
      FUZZ_CHECK(error_ == read_error);
      FUZZ_CHECK(written.size() == written_before_failure);
      return;
    }
    FUZZ_CHECK(!error_);
    FUZZ_CHECK(written.size() == expected.size());
    if (!Clean()) return;
    const int64_t after =
        *start < 0 ? position
                   : std::max<int64_t>(*start, std::min<int64_t>(int64_t{*last} + 1, FileSize()));
    FUZZ_CHECK(*Position() == after);
  }

  void SaveCancel() {
    if (!model_.Enabled(tarvil::Button::kSave)) return;
    const int64_t position = *Position();
    const auto files = Snapshot();
    ui_.modal_result = tarvil::ModalResult::kCancel;
    Catch([&] { model_.Click(tarvil::Button::kSave); });
    FUZZ_CHECK(!error_ && *Position() == position && Snapshot() == files);
  }

  uint64_t Snapshot() const { return fs_.changes; }

  // What holds after every action, and everything the faces render. Each
  // check costs a few steps when the action changed nothing.
  void CheckState() {
    const bool open = open_name_.has_value();
    FUZZ_CHECK(Position().has_value() == open);
    FUZZ_CHECK(!fs_.wrote_read_only);
    // "Открыть" is enabled exactly while no file is open, the buttons it
    // enables exactly while one is, and with none open every other button is
    // as at start.
    for (const tarvil::ButtonRow& row : tarvil::kButtons) {
      if (row.button == tarvil::Button::kOpen) {
        FUZZ_CHECK(model_.Enabled(row.button) == !open);
      } else if (row.enabled_by & tarvil::Bit(tarvil::Button::kOpen)) {
        FUZZ_CHECK(model_.Enabled(row.button) == open);
      } else if (!open) {
        FUZZ_CHECK(model_.Enabled(row.button) == row.enabled_at_start);
      }
    }
    if (!open) {
      FUZZ_CHECK(fs_.held.empty());
    } else {
      FUZZ_CHECK(fs_.held.size() == 1 && fs_.held.front() == *open_name_);
      // The viewed file is the one that was opened, and nothing wrote to it.
      FUZZ_CHECK(fs_.files.at(*open_name_) == open_file_);
      FUZZ_CHECK(open_file_->version == open_version_);
      FUZZ_CHECK(model_.FileName() == *open_name_);
    }

    // The rendering: every cell is text the tables can show. A table is looked
    // at again only when an action replaced its rows, which moves its revision;
    // a table whose revision stayed has kept its number of rows.
    const tarvil::Table& data = model_.DataTable();
    const tarvil::Table& hex = model_.HexTable();
    if (model_.DataRevision() != rendered_data_) {
      // Every meaning belongs to a row and is text the faces can show. The
      // rows are walked in order, so their meanings are found as the faces
      // find them, by a cursor rather than a search each.
      size_t meanings = 0;
      size_t cursor = 0;
      for (size_t r = 0; r < data.size(); ++r) {
        CheckRenderable(data, r);
        if (const tarvil::Meaning* m = model_.DataMeanings().FindFrom(r, cursor)) {
          ++meanings;
          CheckMeaning(*m);
        }
      }
      FUZZ_CHECK(meanings == model_.DataMeanings().size());
      rendered_data_ = model_.DataRevision();
      rendered_data_rows_ = data.size();
    }
    FUZZ_CHECK(data.size() == rendered_data_rows_);
    FUZZ_CHECK(hex.size() <= 16);
    if (model_.HexRevision() != rendered_hex_) {
      for (size_t r = 0; r < hex.size(); ++r) {
        CheckRenderable(hex, r);
        CheckDumpRow(hex, r);
      }
      rendered_hex_ = model_.HexRevision();
      rendered_hex_rows_ = hex.size();
    }
    FUZZ_CHECK(hex.size() == rendered_hex_rows_);
    const std::string& label = model_.SizeLabel();
    FUZZ_CHECK(tarvil::fuzz::Utf8Length(label).has_value());
    FUZZ_CHECK(label.rfind("Размер = ", 0) == 0 && label.back() == ' ');
    if (error_) FUZZ_CHECK(!error_->empty());
  }

  FuzzMemoryFiles fs_;
  tarvil::testing::QueuedAnswersUi ui_;
  tarvil::MainWindowModel model_;
  std::optional<std::string> open_name_;
  std::shared_ptr<MemoryFile> open_file_;  // the viewed file, while one is open
  uint64_t open_version_ = 0;              // its version when it was opened
  int64_t fail_from_ = -1;
  std::optional<std::string> error_;
  tarvil::Button clicked_ = tarvil::Button::kOpen;  // by the last kClick
  uint64_t rendered_data_ = ~uint64_t{0};
  uint64_t rendered_hex_ = ~uint64_t{0};
  size_t rendered_data_rows_ = 0;
  size_t rendered_hex_rows_ = 0;
  uint64_t digest_ = 0;
  uint64_t digest_revision_ = 0;
  bool digest_valid_ = false;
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
