/*
 * Defines the step vocabulary as a table and replays parsed steps on the window model. ParseStep
 * matches an argument against StepTable and returns a Step that points at its row; Session::Run
 * then calls the row's setter, if it has one, and clicks the row's button, if it has one. The
 * setters either write into the model or prepare the answers ScriptedUi will give when the click
 * opens a dialog. What the user would have seen comes back as a StepOutcome.
 */
#include "steps.h"

#include <algorithm>
#include <utility>

#include "text/errors.h"

namespace tarvil::cli {

namespace {

using Ui = ScriptedUi;
using Model = MainWindowModel;

// The order here is the order of the help. The lambdas capture nothing, so they convert to the
// plain function pointers of StepRow::set. The rows that click a button set only dialog answers;
// the model's own fields are changed by rows without a button.
constexpr StepRow kSteps[] = {
    {"open",
     "PATH",
     {},
     [](Ui& ui, Model&, const std::string& v) { ui.open_answer = v; },
     Button::kOpen,
     "; the open dialog returns PATH"},
    {"open-cancel",
     "",
     {},
     [](Ui& ui, Model&, const std::string&) { ui.open_answer.reset(); },
     Button::kOpen,
     "; cancel the open dialog"},
    {"close", "", {}, nullptr, Button::kClose, ""},
    // The header views' steps, from the button table, come here.
    {"imports", "", {}, nullptr, Button::kImports, ""},
    {"addr",
     "TEXT",
     {},
     [](Ui&, Model& m, const std::string& v) { m.dump_address = v; },
     std::nullopt,
     "type TEXT into the dump address box edtAddr (no click)"},
    {"dump", "", {}, nullptr, Button::kDump, ""},
    {"beg",
     "TEXT",
     {},
     [](Ui&, Model& m, const std::string& v) { m.save_dialog().start_text = v; },
     std::nullopt,
     "set the save dialog's start offset edtBegAddr"},
    {"end",
     "TEXT",
     {},
     [](Ui&, Model& m, const std::string& v) { m.save_dialog().end_text = v; },
     std::nullopt,
     "set the save dialog's end offset edtEndAddr"},
    {"out",
     "PATH",
     {},
     [](Ui&, Model& m, const std::string& v) { m.save_dialog().file_name = v; },
     std::nullopt,
     "set the save dialog's output file edtFileName"},
    {"format",
     "",
     {"csv", "bin"},
     [](Ui&, Model& m, const std::string& v) {
       // ParseStep lets only the listed choices through, so whatever is not "bin" is "csv" here.
       m.save_dialog().format = v == "bin" ? ExportFormat::kBin : ExportFormat::kCsv;
     },
     std::nullopt,
     "select \"CSV-файл\" or \"BIN-файл\" in the save dialog"},
    {"style",
     "",
     {"0x", "h"},
     [](Ui&, Model& m, const std::string& v) {
       m.save_dialog().style = v == "h" ? CsvStyle::kSuffixH : CsvStyle::kPrefix0x;
     },
     std::nullopt,
     "select the CSV style \"0x\" or \"h\" in the save dialog"},
    {"save",
     "",
     {},
     [](Ui& ui, Model&, const std::string&) { ui.modal_result = ModalResult::kOk; },
     Button::kSave,
     ", then \"OK\" in the save dialog"},
    {"save-cancel",
     "",
     {},
     [](Ui& ui, Model&, const std::string&) { ui.modal_result = ModalResult::kCancel; },
     Button::kSave,
     ", then \"Cancel\" in the save dialog"},
    {"structure",
     "",
     {},
     nullptr,
     Button::kStructure,
     "; print the structure of the open file as --structure does"},
};

}  // namespace

std::string StepRow::Usage() const {
  std::string usage(name);
  if (!TakesValue()) return usage;
  usage += '=';
  if (!value.empty()) return usage += value;
  // An empty entry ends the choices, so a row may fill fewer than the array holds. For format this
  // yields "csv|bin" after the '='.
  for (size_t i = 0; i < choices.size() && !choices[i].empty(); ++i) {
    if (i != 0) usage += '|';
    usage += choices[i];
  }
  return usage;
}

std::string StepRow::Description() const {
  if (!button) return std::string(help);
  return "click \"" + std::string(ButtonCaption(*button)) + "\"" + std::string(help);
}

// The table is built on the first call and never changed afterwards, so the row pointers kept in
// each Step stay valid until the program ends.
std::span<const StepRow> StepTable() {
  // Each header view's button is clicked by a step named in its row, listed
  // after "close" in the order of the buttons.
  static const std::vector<StepRow> steps = [] {
    std::vector<StepRow> rows;
    for (const StepRow& row : kSteps) {
      rows.push_back(row);
      // The kClose row marks the place of insertion: without it the header view steps would be
      // absent from both the help and the parser.
      if (row.button != Button::kClose) continue;
      for (const ButtonRow& button : kButtons) {
        if (IsHeaderView(button.button))
          rows.push_back({button.step, "", {}, nullptr, button.button, ""});
      }
    }
    return rows;
  }();
  return steps;
}

std::optional<Step> ParseStep(std::string_view arg) {
  const size_t eq = arg.find('=');
  const std::string_view name = arg.substr(0, eq);
  for (const StepRow& row : StepTable()) {
    // The '=' must be present exactly when the row takes a value: "open" and "close=" name no
    // step, but "open=" does, with an empty value. Only the first '=' splits, so "open=a=b" has
    // the value "a=b".
    if (row.name != name || row.TakesValue() != (eq != std::string_view::npos)) continue;
    Step step{&row, std::string(arg), ""};
    if (row.TakesValue()) step.value = std::string(arg.substr(eq + 1));
    // A non-empty first choice means the value must be one of the list: "style=h" passes,
    // "style=H" does not.
    if (!row.choices[0].empty() &&
        std::find(row.choices.begin(), row.choices.end(), step.value) == row.choices.end()) {
      return std::nullopt;
    }
    return step;
  }
  return std::nullopt;
}

std::optional<std::vector<Step>> ParseSteps(const std::vector<std::string>& args,
                                            std::string* error) {
  std::vector<Step> steps;
  steps.reserve(args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    std::optional<Step> step = ParseStep(args[i]);
    if (!step) {
      // error may be null when the caller wants no explanation. Steps are counted from 1 in the
      // text.
      if (error) {
        *error = "unknown step \"" + args[i] + "\" (step " + std::to_string(i + 1) + ")";
      }
      return std::nullopt;
    }
    steps.push_back(std::move(*step));
  }
  return steps;
}

// ui_ is declared before model_, so it is already constructed when the model receives it.
Session::Session(FileSystem fs) : model_(ui_, std::move(fs)) {}

StepOutcome Session::Run(const Step& step) {
  // The setter goes first because the click reads what it prepared, such as the path for the open
  // dialog. It runs even if the button then proves disabled.
  if (step.row->set) step.row->set(ui_, model_, step.value);
  if (!step.row->button) return {};
  return Click(*step.row->button);
}

StepOutcome Session::Click(Button button) {
  StepOutcome outcome;
  if (!model_.Enabled(button)) {
    outcome.disabled = button;
    return outcome;
  }
  // Cleared for each click, so that a message or structure request from an earlier step is not
  // reported again.
  ui_.messages.clear();
  ui_.structure_shown = false;
  // The one place where errors escaping a click become the error box.
  try {
    model_.Click(button);
  } catch (...) {
    outcome.error = CurrentErrorBoxText();
  }
  // Read after the handler, so whatever the click showed before it threw is still reported beside
  // the error.
  outcome.structure_shown = ui_.structure_shown;
  if (!ui_.messages.empty()) {
    std::string text = ui_.messages.front();
    for (size_t i = 1; i < ui_.messages.size(); ++i) text += "\n" + ui_.messages[i];
    outcome.message = std::move(text);
  }
  return outcome;
}

}  // namespace tarvil::cli
