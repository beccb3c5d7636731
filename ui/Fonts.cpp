#include "Fonts.h"

#include <QStringList>

namespace tarvil::ui {

namespace {

QFont PixelFont(const QStringList& families, QFont::StyleHint hint) {
  QFont font;
  // The first family that is installed wins; the stand-in comes second.
  font.setFamilies(families);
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

}  // namespace tarvil::ui
