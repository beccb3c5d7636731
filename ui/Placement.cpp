/*
 * Creates a label at fixed pixel coordinates; a width below the text's size hint, say 42 against
 * 50, grows to 50.
 */
#include "Placement.h"

#include <QLabel>

namespace tarvil::ui {

QLabel* PlaceLabel(QWidget* parent, const char* name, const QString& text, int left, int top,
                   int width, int height) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setGeometry(left, top, qMax(width, label->sizeHint().width()), height);
  return label;
}

}  // namespace tarvil::ui
