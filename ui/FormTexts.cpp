#include "FormTexts.h"

#include <QCoreApplication>
#include <string_view>

namespace tarvil::ui {

namespace {

// The core's texts are written here again so that lupdate finds them for the
// catalogue; each copy is held to the core's own text.
constexpr const char* kCaptions[] = {
    QT_TRANSLATE_NOOP("tarvil::ui::Buttons", "Открыть"),
    QT_TRANSLATE_NOOP("tarvil::ui::Buttons", "Закрыть"),
    QT_TRANSLATE_NOOP("tarvil::ui::Buttons", "DOS Header"),
    QT_TRANSLATE_NOOP("tarvil::ui::Buttons", "PE Header"),
    QT_TRANSLATE_NOOP("tarvil::ui::Buttons", "Section Header"),
    QT_TRANSLATE_NOOP("tarvil::ui::Buttons", "Показать Dump"),
    QT_TRANSLATE_NOOP("tarvil::ui::Buttons", "Import Dir Table"),
    QT_TRANSLATE_NOOP("tarvil::ui::Buttons", "Сохранить"),
    QT_TRANSLATE_NOOP("tarvil::ui::Buttons", "Структура…"),
};

constexpr std::array<const char*, 4> kDataHeaderTexts = {
    QT_TRANSLATE_NOOP("tarvil::ui::Columns", "Физ"),
    QT_TRANSLATE_NOOP("tarvil::ui::Columns", "Вирт"),
    QT_TRANSLATE_NOOP("tarvil::ui::Columns", "Имя"),
    QT_TRANSLATE_NOOP("tarvil::ui::Columns", "Значение"),
};
constexpr std::array<const char*, 4> kHexHeaderTexts = {
    QT_TRANSLATE_NOOP("tarvil::ui::Columns", "Физ"),
    QT_TRANSLATE_NOOP("tarvil::ui::Columns", "Вирт"),
    QT_TRANSLATE_NOOP("tarvil::ui::Columns", ".0 .1 .2 .3 .4 .5 .6 .7 .8 .9 .A .B .C .D .E .F"),
    QT_TRANSLATE_NOOP("tarvil::ui::Columns", "Симв"),
};

constexpr bool CaptionsAreTheCores() {
  if (std::size(kCaptions) != std::size(kButtons)) return false;
  for (size_t i = 0; i < std::size(kButtons); ++i) {
    if (std::string_view(kCaptions[i]) != kButtons[i].caption) return false;
  }
  return true;
}
static_assert(CaptionsAreTheCores(), "kCaptions follows the captions of kButtons");

constexpr bool SameTexts(const std::array<const char*, 4>& a, const std::array<const char*, 4>& b) {
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::string_view(a[i]) != b[i]) return false;
  }
  return true;
}
static_assert(SameTexts(kDataHeaderTexts, kDataHeaders), "the core's data headers");
static_assert(SameTexts(kHexHeaderTexts, kHexHeaders), "the core's hex headers");

}  // namespace

QString ButtonText(Button b) {
  return QCoreApplication::translate("tarvil::ui::Buttons", ButtonCaption(b));
}

QStringList Headers(const std::array<const char*, 4>& texts) {
  QStringList headers;
  for (const char* text : texts)
    headers << QCoreApplication::translate("tarvil::ui::Columns", text);
  return headers;
}

}  // namespace tarvil::ui
