/*
 * Wraps handlers in a catch-all that reports the exception in an error box.
 */
#include "Guard.h"

#include <QString>

#include "Dialogs.h"
#include "text/errors.h"

namespace tarvil::ui {

bool RunGuarded(Dialogs& dialogs, QWidget* parent, const std::function<void()>& action) {
  try {
    action();
    return true;
  } catch (...) {
    dialogs.ErrorBox(parent, QString::fromStdString(CurrentErrorBoxText()));
  }
  return false;
}

std::function<void()> Guarded(Dialogs& dialogs, QWidget* parent, std::function<void()> action) {
  // dialogs is captured by reference and parent as a bare pointer, so both must outlive the
  // handler.
  return [&dialogs, parent, action = std::move(action)] { RunGuarded(dialogs, parent, action); };
}

}  // namespace tarvil::ui
