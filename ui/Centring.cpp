#include "Centring.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <optional>

#include "FrameExtents.h"

namespace tarvil::ui {

namespace {

// The frame the window manager gave the last window of the program.
QMargins last_frame;

// The frame of a window on screen, once it is known: as the window manager
// states it on X11, else as Qt has it.
std::optional<QMargins> KnownFrame(const QWidget& window) {
  QWindow* handle = window.windowHandle();
  if (handle == nullptr) return std::nullopt;
  if (std::optional<QMargins> extents = FrameExtents(*handle)) return extents;
  const QMargins frame = handle->frameMargins();
  if (frame.isNull() || frame.left() < 0 || frame.top() < 0 || frame.right() < 0 ||
      frame.bottom() < 0) {
    return std::nullopt;
  }
  return frame;
}

class Centring : public QObject {
 public:
  explicit Centring(QWidget& window) : QObject(&window), window_(window) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != &window_) {
      // The platform window: exposed once the window manager has mapped it.
      if (event->type() == QEvent::Expose) Recheck();
      return false;
    }
    switch (event->type()) {
      case QEvent::Show:
        // Shown by the program, not brought back from the task bar.
        if (!event->spontaneous()) {
          placing_ = true;
          QWindow* handle = window_.windowHandle();
          std::optional<QMargins> frame;
          if (handle != nullptr) frame = RequestFrameExtents(*handle);
          if (!frame) frame = KnownFrame(window_);
          if (frame) last_frame = *frame;
          Centre(frame ? *frame : last_frame);
          if (handle != nullptr && handle != handle_) {
            handle_ = handle;
            handle->installEventFilter(this);
          }
        }
        break;
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::UpdateRequest:
      case QEvent::WindowActivate:
        Recheck();
        break;
      case QEvent::Hide:
        if (!event->spontaneous()) placing_ = false;
        break;
      default:
        break;
    }
    return false;
  }

 private:
  // Where the window manager did not say beforehand which frame it gives,
  // the frame is known some time after the window is on screen, with no event
  // of its own: look on the events that follow. Once it is known, the window
  // is placed again if the frame differs from the one it was placed with, and
  // left alone from then on, so a window the user moves stays where it is.
  void Recheck() {
    if (!placing_ || !window_.isVisible()) return;
    const std::optional<QMargins> frame = KnownFrame(window_);
    if (!frame) return;
    placing_ = false;
    last_frame = *frame;
    if (*frame != used_) Centre(*frame);
  }

  void Centre(const QMargins& frame) {
    QScreen* screen = window_.screen();
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    used_ = frame;
    // The client rectangle, not the frame position: that one the window
    // manager takes exactly, framed or not.
    window_.setGeometry(CentredClientRect(screen->availableGeometry(), window_.size(), frame));
  }

  QWidget& window_;
  QWindow* handle_ = nullptr;
  bool placing_ = false;
  QMargins used_;
};

}  // namespace

QRect CentredClientRect(const QRect& area, const QSize& size, const QMargins& frame) {
  QRect outer(QPoint(0, 0), size.grownBy(frame));
  outer.moveCenter(area.center());
  return QRect(outer.topLeft() + QPoint(frame.left(), frame.top()), size);
}

void KeepCentred(QWidget& window) {
  window.installEventFilter(new Centring(window));
}

}  // namespace tarvil::ui
