#include "form/model.h"

#include "form/dump.h"
#include "text/errors.h"
#include "text/hex.h"

namespace tarvil {

FileSystem FileSystem::Posix() {
  return FileSystem{
      [](const std::string& path) -> std::unique_ptr<Stream> { return FileStream::OpenRead(path); },
      [](const std::string& path) -> std::unique_ptr<Stream> { return FileStream::Create(path); },
  };
}

// --- SaveDialogModel ---

bool SaveDialogModel::Execute(Stream& source) {
  if (ui_.ShowSaveDialog(*this) != ModalResult::kOk) return false;
  const std::string name = file_name;
  const int32_t start = HexInputToInt(start_text);
  const int32_t end = HexInputToInt(end_text);
  std::unique_ptr<Stream> out = fs_.create(name);
  WriteRange(source, start, end, format, style, *out);
  return true;
}

void SaveDialogModel::ChooseFileName() {
  if (std::optional<std::string> name = ui_.AskSavePath()) file_name = *name;
}

// --- MainWindowModel ---

namespace {

// The enabled states at start: a bit for each button that starts enabled.
constexpr uint32_t StartEnabled() {
  uint32_t bits = 0;
  for (const ButtonRow& row : kButtons) {
    if (row.enabled_at_start) bits |= Bit(row.button);
  }
  return bits;
}

// Grows a table's revision when the click ends, unless the click said the rows
// stayed as they were. A click that ends in an error may have changed them.
class RevisionOnExit {
 public:
  explicit RevisionOnExit(uint64_t& revision) : revision_(revision) {}
  ~RevisionOnExit() {
    if (changed_) ++revision_;
  }
  RevisionOnExit(const RevisionOnExit&) = delete;
  RevisionOnExit& operator=(const RevisionOnExit&) = delete;
  void Unchanged() { changed_ = false; }

 private:
  uint64_t& revision_;
  bool changed_ = true;
};

}  // namespace

MainWindowModel::MainWindowModel(UserInterface& ui, FileSystem fs)
    : ui_(ui),
      fs_(fs),
      enabled_(StartEnabled()),
      size_label_(SizeLabelText(0)),
      save_dialog_(ui, std::move(fs)) {}

MainWindowModel::~MainWindowModel() = default;

void MainWindowModel::SetEnabled(Button b, bool on) {
  enabled_ = on ? enabled_ | Bit(b) : enabled_ & ~Bit(b);
}

void MainWindowModel::FollowClick(Button b) {
  for (const ButtonRow& row : kButtons) {
    if (row.enabled_by & Bit(b)) SetEnabled(row.button, true);
    if (row.disabled_by & Bit(b)) SetEnabled(row.button, false);
  }
}

std::optional<int64_t> MainWindowModel::FilePosition() const {
  if (!file_) return std::nullopt;
  return file_->Position();
}

Stream* MainWindowModel::FileToRead() {
  // Between two clicks another process may have rewritten, cut or grown the file.
  if (file_) file_->Reload();
  return file_.get();
}

bool MainWindowModel::Click(Button b) {
  if (!Enabled(b)) return false;
  Run(b);
  return true;
}

void MainWindowModel::Run(Button b) {
  const ButtonRow& row = ButtonOf(b);
  if (IsHeaderView(b)) {
    ShowHeader(b);
  } else {
    (this->*row.click)();
  }
}

void MainWindowModel::ChooseAndOpenFile() {
  hex_table_visible_ = false;
  std::optional<std::string> path = ui_.AskOpenPath();
  if (path) OpenChosen(*path);
}

void MainWindowModel::OpenFile(const std::string& path) {
  if (Enabled(Button::kClose)) CloseFile();
  hex_table_visible_ = false;
  OpenChosen(path);
  Click(Button::kDosHeader);
}

void MainWindowModel::OpenChosen(const std::string& path) {
  file_name_ = path;
  file_ = fs_.open_read(path);
  ++openings_;
  records_.ForgetReads();
  FollowClick(Button::kOpen);
}

void MainWindowModel::CloseFile() {
  if (!file_) return;  // the button is disabled then
  file_name_.clear();
  file_.reset();
  enabled_ = StartEnabled();
}

void MainWindowModel::ShowHeader(Button b) {
  Stream* file = FileToRead();
  if (file == nullptr) return;  // the button is disabled then
  hex_table_visible_ = false;
  FollowClick(b);
  RevisionOnExit replaced(data_revision_);
  ShowHeaderView(ButtonOf(b).view, *file, records_, data_table_, size_label_, MeaningsToKeep());
}

Meanings* MainWindowModel::MeaningsToKeep() {
  if (keep_meanings) return &data_meanings_;
  data_meanings_.clear();
  return nullptr;
}

void MainWindowModel::ShowDumpPage() {
  if (!FileToRead()) return;  // the button is disabled then
  hex_table_visible_ = true;
  FollowClick(Button::kDump);
  RevisionOnExit replaced(hex_revision_);
  hex_table_.clear();
  const int32_t start = HexInputToInt(dump_address);
  if (DumpPage(*file_, start, hex_table_)) {
    dump_address = HexStr(static_cast<uint32_t>(start) + kDumpPageBytes);
  }
}

void MainWindowModel::ShowImports() {
  if (!FileToRead()) return;  // the button is disabled then
  hex_table_visible_ = false;
  FollowClick(Button::kImports);
  ImportResult result;
  {
    RevisionOnExit replaced(data_revision_);
    result = ImportDirView(*file_, records_, data_table_, import_limits, MeaningsToKeep());
    if (result == ImportResult::kNotFound) replaced.Unchanged();
  }
  // The faces show the new rows (if any) behind the message box.
  switch (result) {
    case ImportResult::kListed:
      break;
    case ImportResult::kTruncated:
      ui_.ShowMessage(Tr(kImportTruncated.c_str()));
      break;
    case ImportResult::kNotFound:
      ui_.ShowMessage(Tr(kImportNotFound.c_str()));
      break;
  }
}

void MainWindowModel::SaveRange() {
  if (!FileToRead()) return;  // the button is disabled then
  FollowClick(Button::kSave);
  save_dialog_.Execute(*file_);
}

void MainWindowModel::ShowStructure() {
  if (!file_) return;  // the button is disabled then
  ui_.ShowStructure();
}

void MainWindowModel::EditCaption(bool hex_table, size_t row, std::string text) {
  Table& rows = hex_table ? hex_table_ : data_table_;
  rows.SetCaption(row, text);
}

}  // namespace tarvil
