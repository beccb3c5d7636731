// Controls put at fixed places in pixels, as the forms lay them out.
#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace tarvil::ui {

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

}  // namespace tarvil::ui
