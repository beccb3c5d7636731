// What the tests of the structure window do first: open it by the form's
// button, and wait until it has shown what it was asked to.
#pragma once

#include <QTest>

#include "Fixture.h"
#include "StructureWindow.h"
#include "form/model.h"

namespace tarvil::ui::testing {

// Waits until the window has shown all it was asked to: a read, rows, a
// filter, a search.
inline bool Settled(StructureWindow& window) {
  return QTest::qWaitFor([&] { return !window.Busy(); }, 10000);
}

// Opens the structure window by its button and waits for its tree and rows;
// null where it does not show.
inline StructureWindow* OpenWindow(Forms& forms) {
  forms.Click(forms.form.button(Button::kStructure));
  StructureWindow* window = forms.form.structure_window();
  if (window == nullptr || !QTest::qWaitForWindowExposed(window) || !Settled(*window)) {
    return nullptr;
  }
  return window;
}

}  // namespace tarvil::ui::testing
