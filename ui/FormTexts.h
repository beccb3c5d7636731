// The core's texts that the form shows on its own controls, the buttons'
// captions and the tables' column headers, in the user's language through the
// GUI's catalogue.
#pragma once

#include <QString>
#include <QStringList>
#include <array>

#include "form/model.h"

namespace tarvil::ui {

// A button's caption ("Открыть", "DOS Header", ...).
QString ButtonText(Button b);

// A table's column headers (kDataHeaders, kHexHeaders).
QStringList Headers(const std::array<const char*, 4>& texts);

}  // namespace tarvil::ui
