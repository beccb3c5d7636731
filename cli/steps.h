// The steps of tarvil-cli: each one a user's action on the main window or the
// save dialog, replayed on the presentation model through a scripted user.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model.h"

namespace tarvil::cli {

enum class StepKind {
  kOpen,        // open=PATH
  kOpenCancel,  // open-cancel
  kClose,       // close
  kDos,         // dos
  kPe,          // pe
  kSection,     // section
  kImports,     // imports
  kAddr,        // addr=TEXT
  kDump,        // dump
  kBeg,         // beg=TEXT
  kEnd,         // end=TEXT
  kOut,         // out=PATH
  kFormat,      // format=csv|bin
  kStyle,       // style=0x|h
  kSave,        // save
  kSaveCancel,  // save-cancel
};

struct Step {
  StepKind kind;
  std::string text;   // the argument exactly as given
  std::string value;  // what follows the first '=', for the steps that take one
};

// Reads one command-line argument as a step; nothing when it names no step.
std::optional<Step> ParseStep(std::string_view arg);

// Reads every argument. On the first one that names no step, returns nothing
// and puts a one-line explanation into *error.
std::optional<std::vector<Step>> ParseSteps(const std::vector<std::string>& args,
                                            std::string* error);

// The button a step clicks, or nothing for the steps that only type or select.
std::optional<Button> ClickedButton(StepKind kind);

// What one step led to.
struct StepOutcome {
  // Set when the step's button was disabled: the step did nothing.
  std::optional<Button> disabled;
  // The error box text, with its full stop.
  std::optional<std::string> error;
  // The text of the plain message box (several are joined by line breaks).
  std::optional<std::string> message;
};

// Answers the model's dialogs as the current step says.
class ScriptedUi : public UserInterface {
 public:
  std::optional<std::string> open_answer;  // dlgOpen: a path, or cancel
  int modal_result = 2;                    // frmSaveData: 1 "OK", 2 "Cancel"
  std::vector<std::string> messages;       // ShowMessage texts of the current step

  std::optional<std::string> ExecuteOpenDialog() override { return open_answer; }
  int ShowSaveDataModal(SaveDataModel&) override { return modal_result; }
  std::optional<std::string> ExecuteSaveDialog() override { return std::nullopt; }
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
};

// The main window's model at start-up, and the user who drives it.
class Session {
 public:
  explicit Session(FileSystem fs = FileSystem::Posix());
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  StepOutcome Run(const Step& step);
  const MainWindowModel& model() const { return model_; }

 private:
  StepOutcome Click(Button button);
  ScriptedUi ui_;
  MainWindowModel model_;
};

}  // namespace tarvil::cli
