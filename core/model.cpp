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

const char* ButtonCaption(Button b) {
  switch (b) {
    case Button::btnOpen:
      return "Открыть";
    case Button::btnClose:
      return "Закрыть";
    case Button::Button1:
      return "DOS Header";
    case Button::Button2:
      return "PE Header";
    case Button::Button3:
      return "Section Header";
    case Button::Button4:
      return "Показать Dump";
    case Button::Button5:
      return "Import Dir Table";
    case Button::Button6:
      return "Сохранить";
  }
  return "";
}

const char* ButtonName(Button b) {
  static const char* const kNames[kButtonCount] = {"btnOpen", "btnClose", "Button1", "Button2",
                                                   "Button3", "Button4",  "Button5", "Button6"};
  return kNames[static_cast<int>(b)];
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

MainWindowModel::MainWindowModel(UserInterface& ui, FileSystem fs)
    : ui_(ui), fs_(fs), labSize_(SizeLabel(0)), frmSaveData_(ui, std::move(fs)) {}

MainWindowModel::~MainWindowModel() = default;

bool MainWindowModel::Click(Button b) {
  if (!Enabled(b)) return false;
  switch (b) {
    case Button::btnOpen:
      btnOpenClick();
      break;
    case Button::btnClose:
      btnCloseClick();
      break;
    case Button::Button1:
      Button1Click();
      break;
    case Button::Button2:
      Button2Click();
      break;
    case Button::Button3:
      Button3Click();
      break;
    case Button::Button4:
      Button4Click();
      break;
    case Button::Button5:
      Button5Click();
      break;
    case Button::Button6:
      Button6Click();
      break;
  }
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
  edtFileName_.clear();
  file_.reset();
  for (int b = 0; b < kButtonCount; ++b) enabled_[b] = false;
  SetEnabled(Button::btnOpen, true);
}

void MainWindowModel::Button1Click() {
  if (!file_) return;  // the button is disabled then
  lsvHexVisible_ = false;
  SetEnabled(Button::Button2, true);
  SetEnabled(Button::Button3, false);
  ++lsvDataRevision_;
  DosHeaderView(*file_, records_, lsvData_, labSize_);
}

void MainWindowModel::Button2Click() {
  if (!file_) return;  // the button is disabled then
  lsvHexVisible_ = false;
  SetEnabled(Button::Button3, true);
  SetEnabled(Button::Button5, true);
  ++lsvDataRevision_;
  PeHeaderView(*file_, records_, lsvData_, labSize_);
}

void MainWindowModel::Button3Click() {
  if (!file_) return;  // the button is disabled then
  lsvHexVisible_ = false;
  ++lsvDataRevision_;
  SectionHeaderView(*file_, records_, lsvData_, labSize_);
}

void MainWindowModel::Button4Click() {
  if (!file_) return;  // the button is disabled then
  lsvHexVisible_ = true;
  lsvHex_.clear();
  ++lsvHexRevision_;
  const int32_t start = HexInputToInt(edtAddr);
  if (DumpPage(*file_, start, lsvHex_)) edtAddr = HexStr(static_cast<uint32_t>(start) + 0x100);
}

void MainWindowModel::Button5Click() {
  if (!file_) return;  // the button is disabled then
  lsvHexVisible_ = false;
  ++lsvDataRevision_;
  switch (ImportDirView(*file_, records_, lsvData_, import_limits)) {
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
  frmSaveData_.Execute(*file_);
}

void MainWindowModel::EditCaption(bool hex_table, size_t row, std::string text) {
  Table& rows = hex_table ? lsvHex_ : lsvData_;
  rows.SetCaption(row, text);
}

}  // namespace tarvil
