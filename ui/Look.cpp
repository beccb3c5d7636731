/*
 * Builds the forms' two pixel-sized fonts, and places labels and windows by pixel coordinates,
 * widening a label whose text needs more room.
 */
#include "Look.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QStringList>
#include <QWidget>

namespace tarvil::ui {

namespace {

QFont PixelFont(const QStringList& families, QFont::StyleHint hint) {
  QFont font;
  // The first family that is installed wins; the stand-in comes second.
  font.setFamilies(families);
  // Counts only when none of the families is installed: Qt then looks for a face of this kind.
  font.setStyleHint(hint);
  font.setPixelSize(11);
  return font;
}

}  // namespace

QFont FormFont() {
  return PixelFont({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans")},
                   QFont::SansSerif);
}

QFont HexFont() {
  return PixelFont({QStringLiteral("Courier New"), QStringLiteral("Liberation Mono")},
                   QFont::Monospace);
}

const char* HomePage() {
  return TARVIL_HOMEPAGE;
}

QLabel* PlaceLabel(QWidget* parent, const char* name, const QString& text, int left, int top,
                   int width, int height) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  // The hint depends on the font inherited from parent, so that is set first; width 29 with a hint
  // of 33 gives 33.
  label->setGeometry(left, top, qMax(width, label->sizeHint().width()), height);
  return label;
}

void CenterOnScreen(QWidget& widget) {
  QScreen* screen = widget.screen();
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  // The frame includes the title bar, and move() takes the frame's corner, so both speak of the
  // same rectangle.
  QRect frame = widget.frameGeometry();
  frame.moveCenter(area.center());
  widget.move(frame.topLeft());
}

}  // namespace tarvil::ui
