// The steps of tarvil-cli: each one a user's action on the main window or the
// save dialog, replayed on the presentation model through a scripted user.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "form/model.h"

namespace tarvil::cli {

class ScriptedUi;

// One row of the step table: a step and what it does to the window.
struct StepRow {
  std::string_view name;  // written NAME, or NAME=VALUE when it takes a value
  // What the value is, for the help ("PATH", "TEXT"); empty for the steps
  // that take no value or one of the choices.
  std::string_view value;
  // The only values allowed, when the step selects one of them.
  std::array<std::string_view, 2> choices;
  // What the step types, selects or answers in a dialog before its click (or
  // instead of one); null when it only clicks.
  void (*set)(ScriptedUi& ui, MainWindowModel& model, const std::string& value);
  // The button the step clicks, or nothing for the steps that only type or select.
  std::optional<Button> button;
  // The help line: what follows 'click "<caption>"' for a step that clicks,
  // the whole line for one that does not.
  std::string_view help;

  bool TakesValue() const { return !value.empty() || !choices[0].empty(); }
  // "open=PATH", "format=csv|bin", "close".
  std::string Usage() const;
  // 'click "Открыть"; the open dialog returns PATH', "type TEXT into ...".
  std::string Description() const;
};

// Every step, in the order of the help.
std::span<const StepRow> StepTable();

struct Step {
  const StepRow* row;
  std::string text;   // the argument exactly as given
  std::string value;  // what follows the first '=', for the steps that take one
};

// Reads one command-line argument as a step; nothing when it names no step.
std::optional<Step> ParseStep(std::string_view arg);

// Reads every argument. On the first one that names no step, returns nothing
// and puts a one-line explanation into *error.
std::optional<std::vector<Step>> ParseSteps(const std::vector<std::string>& args,
                                            std::string* error);

// What one step led to.
struct StepOutcome {
  // Set when the step's button was disabled: the step did nothing.
  std::optional<Button> disabled;
  // The error box text, with its full stop.
  std::optional<std::string> error;
  // The text of the plain message box (several are joined by line breaks).
  std::optional<std::string> message;
  // Set when the step asked for the structure of the open file ("Структура…").
  bool structure_shown = false;
};

// Answers the model's dialogs as the current step says.
class ScriptedUi : public UserInterface {
 public:
  std::optional<std::string> open_answer;           // the open dialog's answer: a path, or cancel
  ModalResult modal_result = ModalResult::kCancel;  // of the save dialog
  std::vector<std::string> messages;                // ShowMessage texts of the current step
  bool structure_shown = false;                     // ShowStructure ran in the current step

  std::optional<std::string> AskOpenPath() override { return open_answer; }
  ModalResult ShowSaveDialog(SaveDialogModel&) override { return modal_result; }
  std::optional<std::string> AskSavePath() override { return std::nullopt; }
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  // Only noted: the printers print the structure after the step.
  void ShowStructure() override { structure_shown = true; }
};

// The main window's model at start-up, and the user who drives it.
class Session {
 public:
  explicit Session(FileSystem fs = FileSystem::Posix());
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  StepOutcome Run(const Step& step);
  const MainWindowModel& model() const { return model_; }
  // Whether the views work out their rows' meanings; off, the printers show
  // none and a long import listing is spared their cost.
  void KeepMeanings(bool keep) { model_.keep_meanings = keep; }

 private:
  StepOutcome Click(Button button);
  ScriptedUi ui_;
  MainWindowModel model_;
};

}  // namespace tarvil::cli
