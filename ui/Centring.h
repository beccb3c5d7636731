// Keeps a top-level window centred on its screen, frame included, each time
// the program shows it. A window manager adds the frame only once the window is
// on screen; on X11 the window asks it beforehand which frame it will get.
// Where no answer comes, the window is placed with the frame the program's
// windows had last and placed again as soon as its own frame is known. A
// window the user has moved stays where it is.
#pragma once

#include <QMargins>
#include <QRect>

class QWidget;

namespace tarvil::ui {

void KeepCentred(QWidget& window);

// Where a window of this client size and these frame margins stands with its
// frame centred in area: the client rectangle.
QRect CentredClientRect(const QRect& area, const QSize& size, const QMargins& frame);

}  // namespace tarvil::ui
