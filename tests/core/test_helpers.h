// Shared pieces of the core tests: a scripted user, files held in memory,
// temporary folders, streams that misbehave on purpose, and row printing.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "errors.h"
#include "model.h"
#include "pe_builder.h"
#include "rows.h"
#include "stream.h"

namespace tarvil::testing {

using Bytes = std::vector<uint8_t>;

inline Row FieldRow(std::string caption, std::string c1, std::string c2, std::string c3) {
  Row row;
  row.caption = std::move(caption);
  row.sub = {std::move(c1), std::move(c2), std::move(c3)};
  row.sub_count = 3;
  return row;
}

inline Row CaptionRow(std::string caption) {
  Row row;
  row.caption = std::move(caption);
  return row;
}

// Answers the model's dialogs from a script and records its message boxes.
class ScriptedUi : public UserInterface {
 public:
  std::deque<std::optional<std::string>> open_answers;
  std::deque<std::optional<std::string>> save_answers;
  int modal_result = 1;
  int modal_calls = 0;
  int save_dialog_calls = 0;
  std::vector<std::string> messages;

  std::optional<std::string> ExecuteOpenDialog() override {
    if (open_answers.empty()) {
      ADD_FAILURE() << "open dialog shown without a scripted answer";
      return std::nullopt;
    }
    std::optional<std::string> answer = open_answers.front();
    open_answers.pop_front();
    return answer;
  }
  int ShowSaveDataModal(SaveDataModel&) override {
    ++modal_calls;
    return modal_result;
  }
  std::optional<std::string> ExecuteSaveDialog() override {
    ++save_dialog_calls;
    if (save_answers.empty()) return std::nullopt;
    std::optional<std::string> answer = save_answers.front();
    save_answers.pop_front();
    return answer;
  }
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
};

// A file system whose readable files live in memory; files are created on
// disk through the real FileStream::Create.
class MemoryFiles {
 public:
  std::map<std::string, Bytes> files;
  // Streams handed out by open_read for names set here instead of bytes.
  std::map<std::string, std::function<std::unique_ptr<Stream>()>> custom;
  // The stream open_read handed out last; whoever opened it owns it.
  Stream* opened = nullptr;

  FileSystem Fs() {
    return FileSystem{
        [this](const std::string& path) -> std::unique_ptr<Stream> {
          std::unique_ptr<Stream> stream;
          if (auto it = custom.find(path); it != custom.end()) {
            stream = it->second();
          } else if (auto file = files.find(path); file != files.end()) {
            stream = std::make_unique<MemoryStream>(file->second, path);
          } else {
            throw EFOpenError(path);
          }
          opened = stream.get();
          return stream;
        },
        [](const std::string& path) -> std::unique_ptr<Stream> { return FileStream::Create(path); },
    };
  }
};

// The main window model over in-memory files, with helpers for the usual clicks.
class Window {
 public:
  ScriptedUi ui;
  MemoryFiles fs;
  MainWindowModel model{ui, fs.Fs()};

  // "Открыть" on a file with these bytes.
  void Open(const std::string& name, Bytes bytes) {
    fs.files[name] = std::move(bytes);
    ui.open_answers.push_back(name);
    model.btnOpenClick();
  }
  void Close() { model.btnCloseClick(); }
  int64_t Position() const { return model.FilePosition().value(); }
  // The open file, for a test that moves its read position.
  Stream& File() { return *fs.opened; }
};

// A folder under the system's temporary directory, removed with its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A stream that says it holds `size` bytes but delivers only the first
// `delivered` of them, as a file that shrank while open would; when
// fail_at >= 0, reads fail there (delivering the bytes before it).
class ShortStream : public Stream {
 public:
  ShortStream(Bytes bytes, int64_t size, int64_t delivered, int64_t fail_at = -1,
              std::string name = "short.bin")
      : Stream(std::move(name)),
        bytes_(std::move(bytes)),
        size_(size),
        delivered_(delivered),
        fail_at_(fail_at) {}

 protected:
  int32_t DoRead(int64_t offset, void* buffer, int32_t count, bool& failed) override;
  int32_t DoWrite(int64_t, const void*, int32_t) override { return 0; }
  int64_t DoSize() override { return size_; }

 private:
  Bytes bytes_;
  int64_t size_;
  int64_t delivered_;
  int64_t fail_at_;
};

// The bytes 0, 1, 2, ... (mod 256) with a multiplier, for recognisable contents.
Bytes Pattern(size_t size, uint8_t multiplier = 1, uint8_t add = 0);

// The 32-bit value as uppercase hex, written independently of the code under test.
std::string Hex(uint64_t value);

}  // namespace tarvil::testing
