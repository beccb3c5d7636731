#include "Guard.h"

#include <QString>
#include <exception>

#include "Dialogs.h"
#include "errors.h"

namespace tarvil::ui {

namespace {

void ShowError(Dialogs& dialogs, QWidget* parent, const char* message) {
  dialogs.ErrorBox(parent, QString::fromStdString(ErrorBoxText(message)));
}

}  // namespace

bool RunGuarded(Dialogs& dialogs, QWidget* parent, const std::function<void()>& action) {
  try {
    action();
    return true;
  } catch (const std::exception& e) {
    // tarvil::Exception and std::bad_alloc alike.
    ShowError(dialogs, parent, e.what());
  } catch (...) {
    ShowError(dialogs, parent, "Unknown error");
  }
  return false;
}

std::function<void()> Guarded(Dialogs& dialogs, QWidget* parent, std::function<void()> action) {
  return [&dialogs, parent, action = std::move(action)] { RunGuarded(dialogs, parent, action); };
}

}  // namespace tarvil::ui
