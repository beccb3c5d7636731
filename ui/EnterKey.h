// Return and keypad Enter click the focused push button, as Space does. Qt
// leaves these keys to the default button of a dialog; the forms have none, so
// without this they would do nothing on a button.
#pragma once

class QWidget;

namespace tarvil::ui {

// Watches every push button of form (created before the call).
void ClickOnEnter(QWidget& form);

}  // namespace tarvil::ui
