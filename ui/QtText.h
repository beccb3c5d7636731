// The core's UTF-8 texts as Qt strings.
#pragma once

#include <QString>
#include <string>

namespace tarvil::ui {

// The model's UTF-8 texts as Qt strings.
inline QString Text(const std::string& text) {
  return QString::fromStdString(text);
}

}  // namespace tarvil::ui
