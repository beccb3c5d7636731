// Colours that stay readable: the contrast of two colours, and the size
// label's blue kept readable over whatever window background the desktop sets.
#pragma once

#include <QColor>

class QLabel;

namespace tarvil::ui {

// The contrast ratio of two colours as the web's accessibility guidelines
// define it: 1 for equal luminance up to 21 for black on white.
double ContrastRatio(const QColor& a, const QColor& b);

// The size label's colour over a window background: pure blue where it keeps
// a contrast of 4.5:1 (every light background), else the first step of blue
// towards white that reaches it (dark backgrounds), else towards black (the
// few middle greys where no lighter blue does).
QColor SizeLabelColour(const QColor& background);

// Gives label the size label's colour over its window background, now and
// whenever the palette changes.
void KeepSizeLabelColour(QLabel& label);

}  // namespace tarvil::ui
