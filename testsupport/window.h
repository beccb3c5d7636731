// The main window model for GoogleTest tests: over files in memory, driven by a
// scripted user whose unscripted open dialog fails the running test.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "form/model.h"
#include "memory_files.h"
#include "scripted_ui.h"

namespace tarvil::testing {

// A scripted user that fails the running test when the open dialog is shown
// without a scripted answer.
class CheckedUi : public QueuedAnswersUi {
 protected:
  void Unscripted(std::string_view dialog) override;
};

// The main window model over in-memory files, with helpers for the usual clicks.
class Window {
 public:
  CheckedUi ui;
  MemoryFiles fs;
  MainWindowModel model{ui, fs.Fs()};

  // "Открыть" on a file with these bytes.
  void Open(const std::string& name, Bytes bytes) {
    fs.files[name] = std::move(bytes);
    ui.open_answers.push_back(name);
    model.ChooseAndOpenFile();
  }
  void Close() { model.CloseFile(); }
  int64_t Position() const { return model.FilePosition().value(); }
  // The open file, for a test that moves its read position.
  Stream& File() { return *fs.opened; }
};

}  // namespace tarvil::testing
