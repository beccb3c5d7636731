// A user who answers the model's dialogs from queues of answers, one taken each
// time a dialog is shown, and whose message boxes are kept, for tests and fuzz
// targets.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "form/model.h"

namespace tarvil::testing {

class QueuedAnswersUi : public UserInterface {
 public:
  // The answers of the open and save dialogs, one taken each time the dialog
  // is shown; with none left, the dialog is cancelled.
  std::deque<std::optional<std::string>> open_answers;
  std::deque<std::optional<std::string>> save_answers;
  ModalResult modal_result = ModalResult::kCancel;  // of the save dialog
  int modal_calls = 0;
  int save_dialog_calls = 0;
  std::vector<std::string> messages;

  std::optional<std::string> AskOpenPath() override {
    if (open_answers.empty()) {
      Unscripted("the open dialog");
      return std::nullopt;
    }
    return Take(open_answers);
  }
  ModalResult ShowSaveDialog(SaveDialogModel&) override {
    ++modal_calls;
    return modal_result;
  }
  std::optional<std::string> AskSavePath() override {
    ++save_dialog_calls;
    if (save_answers.empty()) return std::nullopt;
    return Take(save_answers);
  }
  void ShowMessage(const std::string& text) override { messages.push_back(text); }

 protected:
  // Called when the open dialog is shown with no answer left.
  virtual void Unscripted(std::string_view /*dialog*/) {}

 private:
  static std::optional<std::string> Take(std::deque<std::optional<std::string>>& answers) {
    std::optional<std::string> answer = std::move(answers.front());
    answers.pop_front();
    return answer;
  }
};

}  // namespace tarvil::testing
