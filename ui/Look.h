// Fonts and placement shared by the two forms.
#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <array>
#include <string>

class QLabel;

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

// A new child control of parent with its object name and its place in pixels.
template <typename T>
T* Place(QWidget* parent, const char* name, int left, int top, int width, int height) {
  T* widget = new T(parent);
  widget->setObjectName(QString::fromLatin1(name));
  widget->setGeometry(left, top, width, height);
  return widget;
}

// The model's UTF-8 texts as Qt strings.
inline QString Text(const std::string& text) {
  return QString::fromStdString(text);
}

// The core's column headers as Qt strings.
inline QStringList Headers(const std::array<const char*, 4>& texts) {
  QStringList headers;
  for (const char* text : texts) headers << QString::fromUtf8(text);
  return headers;
}

// The program's icon, for its windows.
QIcon ProgramIcon();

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
