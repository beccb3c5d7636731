// Fonts and placement shared by the two forms.
#pragma once

#include <QFont>

class QLabel;
class QString;
class QWidget;

namespace tarvil::ui {

// The forms' font: "MS Sans Serif" with an 11-pixel character height, or its
// metric-compatible stand-in Liberation Sans where it is missing.
QFont FormFont();

// The hex table's font: "Courier New", 11 pixels, or Liberation Mono.
QFont HexFont();

// The address shown in the main window's status bar.
const char* HomePage();

// A label at its place, made wider when its text needs more room (labels size
// themselves to their text).
QLabel* PlaceLabel(QWidget* parent, const char* name, const QString& text, int left, int top,
                   int width, int height);

// Moves a top-level widget so that it stands in the middle of its screen.
void CenterOnScreen(QWidget& widget);

}  // namespace tarvil::ui
