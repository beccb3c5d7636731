// The forms' fonts: 11 pixels high, with metric-compatible stand-ins where
// the Windows fonts are missing.
#pragma once

#include <QFont>

namespace tarvil::ui {

// The forms' font: "MS Sans Serif" with an 11-pixel character height, or its
// metric-compatible stand-in Liberation Sans where it is missing.
QFont FormFont();

// The hex table's font: "Courier New", 11 pixels, or Liberation Mono.
QFont HexFont();

}  // namespace tarvil::ui
