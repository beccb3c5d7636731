#include "Contrast.h"

#include <QEvent>
#include <QLabel>
#include <QObject>
#include <QPalette>
#include <algorithm>
#include <cmath>

namespace tarvil::ui {

double ContrastRatio(const QColor& a, const QColor& b) {
  const auto luminance = [](const QColor& colour) {
    const auto channel = [](float value) {
      return value <= 0.04045f ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = colour.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) +
           0.0722 * channel(rgb.blueF());
  };
  const double la = luminance(a);
  const double lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor SizeLabelColour(const QColor& background) {
  constexpr double kReadable = 4.5;
  const QColor blue(Qt::blue);
  if (ContrastRatio(blue, background) >= kReadable) return blue;
  // Mix white into the blue a step at a time until it stands out enough; on a
  // background too light for any of those, darken the blue instead.
  for (int white = 1; white <= 255; ++white) {
    const QColor lighter(white, white, 255);
    if (ContrastRatio(lighter, background) >= kReadable) return lighter;
  }
  for (int level = 254; level >= 0; --level) {
    const QColor darker(0, 0, level);
    if (ContrastRatio(darker, background) >= kReadable) return darker;
  }
  return QColor(0, 0, 0x40);
}

namespace {

class SizeLabelColourKeeper : public QObject {
 public:
  explicit SizeLabelColourKeeper(QLabel& label) : QObject(&label), label_(label) { Apply(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &label_ && event->type() == QEvent::PaletteChange) Apply();
    return false;
  }

 private:
  void Apply() {
    QPalette palette = label_.palette();
    const QColor colour = SizeLabelColour(palette.color(QPalette::Window));
    // Setting the same colour again would only send another palette change.
    if (palette.color(QPalette::WindowText) == colour &&
        palette.isBrushSet(palette.currentColorGroup(), QPalette::WindowText))
      return;
    palette.setColor(QPalette::WindowText, colour);
    label_.setPalette(palette);
  }

  QLabel& label_;
};

}  // namespace

void KeepSizeLabelColour(QLabel& label) {
  label.installEventFilter(new SizeLabelColourKeeper(label));
}

}  // namespace tarvil::ui
