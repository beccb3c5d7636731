// The one place where errors of the program end up: Qt does not let an
// exception leave a slot, so every handler runs inside RunGuarded, which shows
// the error box and lets the program go on.
#pragma once

#include <functional>

class QWidget;

namespace tarvil::ui {

class Dialogs;

// Runs action; an exception that leaves it is shown in the error box with the
// text ErrorBoxText(what()). True when the action ran through.
bool RunGuarded(Dialogs& dialogs, QWidget* parent, const std::function<void()>& action);

// The handler to connect to a signal: action wrapped in RunGuarded.
std::function<void()> Guarded(Dialogs& dialogs, QWidget* parent, std::function<void()> action);

}  // namespace tarvil::ui
