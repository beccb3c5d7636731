// Fonts and placement shared by the two forms.
#pragma once

#include <QFont>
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

// Moves a top-level widget so that it stands in the middle of its screen.
void CenterOnScreen(QWidget& widget);

}  // namespace tarvil::ui
