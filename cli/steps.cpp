#include "steps.h"

#include <array>
#include <new>
#include <utility>

#include "errors.h"

namespace tarvil::cli {

namespace {

struct StepName {
  std::string_view name;
  StepKind kind;
  bool takes_value;  // written NAME=VALUE
};

constexpr std::array<StepName, 16> kStepNames = {{
    {"open", StepKind::kOpen, true},
    {"open-cancel", StepKind::kOpenCancel, false},
    {"close", StepKind::kClose, false},
    {"dos", StepKind::kDos, false},
    {"pe", StepKind::kPe, false},
    {"section", StepKind::kSection, false},
    {"imports", StepKind::kImports, false},
    {"addr", StepKind::kAddr, true},
    {"dump", StepKind::kDump, false},
    {"beg", StepKind::kBeg, true},
    {"end", StepKind::kEnd, true},
    {"out", StepKind::kOut, true},
    {"format", StepKind::kFormat, true},
    {"style", StepKind::kStyle, true},
    {"save", StepKind::kSave, false},
    {"save-cancel", StepKind::kSaveCancel, false},
}};

}  // namespace

std::optional<Step> ParseStep(std::string_view arg) {
  const size_t eq = arg.find('=');
  const std::string_view name = arg.substr(0, eq);
  for (const StepName& s : kStepNames) {
    if (s.name != name || s.takes_value != (eq != std::string_view::npos)) continue;
    Step step{s.kind, std::string(arg), ""};
    if (s.takes_value) step.value = std::string(arg.substr(eq + 1));
    if (s.kind == StepKind::kFormat && step.value != "csv" && step.value != "bin") {
      return std::nullopt;
    }
    if (s.kind == StepKind::kStyle && step.value != "0x" && step.value != "h") {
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
      if (error) {
        *error = "unknown step \"" + args[i] + "\" (step " + std::to_string(i + 1) + ")";
      }
      return std::nullopt;
    }
    steps.push_back(std::move(*step));
  }
  return steps;
}

std::optional<Button> ClickedButton(StepKind kind) {
  switch (kind) {
    case StepKind::kOpen:
    case StepKind::kOpenCancel:
      return Button::btnOpen;
    case StepKind::kClose:
      return Button::btnClose;
    case StepKind::kDos:
      return Button::Button1;
    case StepKind::kPe:
      return Button::Button2;
    case StepKind::kSection:
      return Button::Button3;
    case StepKind::kDump:
      return Button::Button4;
    case StepKind::kImports:
      return Button::Button5;
    case StepKind::kSave:
    case StepKind::kSaveCancel:
      return Button::Button6;
    case StepKind::kAddr:
    case StepKind::kBeg:
    case StepKind::kEnd:
    case StepKind::kOut:
    case StepKind::kFormat:
    case StepKind::kStyle:
      break;
  }
  return std::nullopt;
}

Session::Session(FileSystem fs) : model_(ui_, std::move(fs)) {}

StepOutcome Session::Run(const Step& step) {
  SaveDataModel& dialog = model_.frmSaveData();
  switch (step.kind) {
    case StepKind::kOpen:
      ui_.open_answer = step.value;
      break;
    case StepKind::kOpenCancel:
      ui_.open_answer.reset();
      break;
    case StepKind::kSave:
      ui_.modal_result = 1;
      break;
    case StepKind::kSaveCancel:
      ui_.modal_result = 2;
      break;
    case StepKind::kAddr:
      model_.edtAddr = step.value;
      return {};
    case StepKind::kBeg:
      dialog.edtBegAddr = step.value;
      return {};
    case StepKind::kEnd:
      dialog.edtEndAddr = step.value;
      return {};
    case StepKind::kOut:
      dialog.edtFileName = step.value;
      return {};
    case StepKind::kFormat:
      dialog.format = step.value == "bin" ? ExportFormat::kBin : ExportFormat::kCsv;
      return {};
    case StepKind::kStyle:
      dialog.style = step.value == "h" ? CsvStyle::kSuffixH : CsvStyle::kPrefix0x;
      return {};
    default:
      break;
  }
  return Click(*ClickedButton(step.kind));
}

StepOutcome Session::Click(Button button) {
  StepOutcome outcome;
  if (!model_.Enabled(button)) {
    outcome.disabled = button;
    return outcome;
  }
  ui_.messages.clear();
  // The one place where errors escaping a click become the error box.
  try {
    model_.Click(button);
  } catch (const tarvil::Exception& e) {
    outcome.error = ErrorBoxText(e.what());
  } catch (const std::bad_alloc& e) {
    outcome.error = ErrorBoxText(e.what());
  }
  if (!ui_.messages.empty()) {
    std::string text = ui_.messages.front();
    for (size_t i = 1; i < ui_.messages.size(); ++i) text += "\n" + ui_.messages[i];
    outcome.message = std::move(text);
  }
  return outcome;
}

}  // namespace tarvil::cli
