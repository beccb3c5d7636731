/*
 * Makes Return and keypad Enter click the focused push button, through one event filter that the
 * form owns and its buttons share.
 */
#include "EnterKey.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QWidget>

namespace tarvil::ui {

namespace {

class EnterClicks : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    const auto* key = static_cast<const QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // Keypad Enter carries KeypadModifier, so that bit is ignored; Ctrl+Enter still passes
    // through.
    if (!enter || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    auto* button = qobject_cast<QPushButton*>(watched);
    if (button == nullptr || !button->isEnabled()) return false;
    // A held key clicks once, as Space does.
    if (!key->isAutoRepeat()) button->click();
    // Repeats are consumed too, so a held key does not travel on to the dialog.
    return true;
  }
};

}  // namespace

void ClickOnEnter(QWidget& form) {
  auto* filter = new EnterClicks(&form);
  for (QPushButton* button : form.findChildren<QPushButton*>()) button->installEventFilter(filter);
}

}  // namespace tarvil::ui
