// Dialogs answered from a script, so that the forms can be clicked through in
// tests without a dialog ever blocking.
#pragma once

#include <QDialog>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>

#include "Dialogs.h"

namespace tarvil::ui::testing {

class FakeDialogs : public Dialogs {
 public:
  // Answers of the open dialog and the save dialog's file picker, taken in turn; nothing left means
  // "cancelled".
  std::deque<std::optional<QString>> open_answers;
  std::deque<std::optional<QString>> save_answers;
  // The filter the user leaves selected in each confirmed file picker, taken in
  // turn; nothing (or nothing left) keeps the one it opened with.
  std::deque<std::optional<QString>> save_filter_answers;
  // Runs while the open dialog would be on screen, before its answer is given.
  std::function<void()> while_open;
  // Stands for the user working in a modal form; returns the form's result.
  // Without one, the form is closed with its close box (result 0).
  std::function<int(QDialog&)> on_modal;

  // The folder each open dialog started in.
  QStringList open_folders;
  // The filter each save dialog opened with.
  QStringList save_filters;
  int open_calls = 0;
  int save_calls = 0;
  int modal_calls = 0;
  QStringList messages;
  QStringList errors;

  std::optional<QString> OpenFile(QWidget*, const QString& folder) override {
    ++open_calls;
    open_folders.append(folder);
    if (while_open) while_open();
    return Take(open_answers);
  }
  std::optional<QString> SaveFile(QWidget*, QString& filter) override {
    ++save_calls;
    save_filters.append(filter);
    std::optional<QString> path = Take(save_answers);
    if (path) {
      if (std::optional<QString> chosen = Take(save_filter_answers)) filter = *chosen;
    }
    return path;
  }
  int ExecModal(QDialog& dialog) override {
    ++modal_calls;
    return on_modal ? on_modal(dialog) : 0;
  }
  void Message(QWidget*, const QString& text) override { messages.append(text); }
  void ErrorBox(QWidget*, const QString& text) override { errors.append(text); }

 private:
  static std::optional<QString> Take(std::deque<std::optional<QString>>& answers) {
    if (answers.empty()) return std::nullopt;
    const bool given = answers.front().has_value();
    const QString text = given ? *answers.front() : QString();
    answers.pop_front();
    if (!given) return std::nullopt;
    return text;
  }
};

}  // namespace tarvil::ui::testing
