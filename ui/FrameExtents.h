// The frame a window manager on X11 gives a window, read from the window's
// _NET_FRAME_EXTENTS property, which freedesktop.org's window manager hints
// define. Qt reads the same property but keeps the first answer it gets, which
// may come before the frame exists.
#pragma once

#include <QMargins>
#include <optional>

class QWindow;

namespace tarvil::ui {

// The frame of window as the window manager states it now, in the window's
// device-independent pixels; nothing when the program does not run on X11 or
// the frame is not stated (yet).
std::optional<QMargins> FrameExtents(QWindow& window);

// Asks the window manager for the frame it will give window, which is not yet
// on screen, and waits a moment for the answer. Nothing when there is no
// window manager that answers such questions.
std::optional<QMargins> RequestFrameExtents(QWindow& window);

}  // namespace tarvil::ui
