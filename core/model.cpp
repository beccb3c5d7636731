#include "model.h"

#include "dump.h"
#include "errors.h"
#include "hex.h"

namespace tarvil {

FileSystem FileSystem::Posix() {
  return FileSystem{
      [](const std::string& path) -> std::unique_ptr<Stream> { return FileStream::OpenRead(path); },
      [](const std::string& path) -> std::unique_ptr<Stream> { return FileStream::Create(path); },
  };
}

// --- SaveDataModel ---

bool SaveDataModel::Execute(Stream& source) {
  if (ui_.ShowSaveDataModal(*this) != 1) return false;
  const std::string name = edtFileName;
  const int32_t start = HexInputToInt(edtBegAddr);
  const int32_t end = HexInputToInt(edtEndAddr);
  std::unique_ptr<Stream> out = fs_.create(name);
  WriteRange(source, start, end, format, style, *out);
  return true;
}

void SaveDataModel::sbtnOpenFileClick() {
  if (std::optional<std::string> name = ui_.ExecuteSaveDialog()) edtFileName = *name;
}

// --- MainWindowModel ---

namespace {

// The enabled states at start: a bit for each button that starts enabled.
constexpr uint32_t StartEnabled() {
  uint32_t bits = 0;
  for (const ButtonRow& row : kButtons) {
    if (row.enabled_at_start) bits |= 1u << static_cast<int>(row.button);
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
      labSize_(SizeLabel(0)),
      frmSaveData_(ui, std::move(fs)) {}

MainWindowModel::~MainWindowModel() = default;

void MainWindowModel::SetEnabled(Button b, bool on) {
  const uint32_t bit = 1u << static_cast<int>(b);
  enabled_ = on ? enabled_ | bit : enabled_ & ~bit;
}

std::optional<int64_t> MainWindowModel::FilePosition() const {
  if (!file_) return std::nullopt;
  return file_->Position();
}

bool MainWindowModel::Click(Button b) {
  if (!Enabled(b)) return false;
  (this->*ButtonOf(b).click)();
  return true;
}

void MainWindowModel::btnOpenClick() {
  lsvHexVisible_ = false;
  std::optional<std::string> path = ui_.ExecuteOpenDialog();
  if (!path) return;
  edtFileName_ = *path;
  file_ = fs_.open_read(*path);
  SetEnabled(Button::btnOpen, false);
  SetEnabled(Button::btnClose, true);
  SetEnabled(Button::Button1, true);
  SetEnabled(Button::Button4, true);
  SetEnabled(Button::Button6, true);
}

void MainWindowModel::btnCloseClick() {
  if (!file_) return;  // the button is disabled then
  edtFileName_.clear();
  file_.reset();
  enabled_ = 0;
  SetEnabled(Button::btnOpen, true);
}

void MainWindowModel::Button1Click() {
  if (!file_) return;  // the button is disabled then
  lsvHexVisible_ = false;
  SetEnabled(Button::Button2, true);
  SetEnabled(Button::Button3, false);
  RevisionOnExit replaced(lsvDataRevision_);
  DosHeaderView(*file_, records_, lsvData_, labSize_);
}

void MainWindowModel::Button2Click() {
  if (!file_) return;  // the button is disabled then
  lsvHexVisible_ = false;
  SetEnabled(Button::Button3, true);
  SetEnabled(Button::Button5, true);
  RevisionOnExit replaced(lsvDataRevision_);
  PeHeaderView(*file_, records_, lsvData_, labSize_);
}

void MainWindowModel::Button3Click() {
  if (!file_) return;  // the button is disabled then
  lsvHexVisible_ = false;
  RevisionOnExit replaced(lsvDataRevision_);
  SectionHeaderView(*file_, records_, lsvData_, labSize_);
}

void MainWindowModel::Button4Click() {
  if (!file_) return;  // the button is disabled then
  lsvHexVisible_ = true;
  RevisionOnExit replaced(lsvHexRevision_);
  lsvHex_.clear();
  const int32_t start = HexInputToInt(edtAddr);
  if (DumpPage(*file_, start, lsvHex_)) {
    edtAddr = HexStr(static_cast<uint32_t>(start) + kDumpPageBytes);
  }
}

void MainWindowModel::Button5Click() {
  if (!file_) return;  // the button is disabled then
  lsvHexVisible_ = false;
  ImportResult result;
  {
    RevisionOnExit replaced(lsvDataRevision_);
    result = ImportDirView(*file_, records_, lsvData_, import_limits);
    if (result == ImportResult::kNotFound) replaced.Unchanged();
  }
  // The faces show the new rows (if any) behind the message box.
  switch (result) {
    case ImportResult::kListed:
      break;
    case ImportResult::kTruncated:
      ui_.ShowMessage(kImportTruncated);
      break;
    case ImportResult::kNotFound:
      ui_.ShowMessage(kImportNotFound);
      break;
  }
}

void MainWindowModel::Button6Click() {
  if (!file_) return;  // the button is disabled then
  frmSaveData_.Execute(*file_);
}

void MainWindowModel::EditCaption(bool hex_table, size_t row, std::string text) {
  Table& rows = hex_table ? lsvHex_ : lsvData_;
  rows.SetCaption(row, text);
}

}  // namespace tarvil
