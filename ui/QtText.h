// The core's UTF-8 texts as Qt strings: single texts and column headers.
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <string>

namespace tarvil::ui {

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

}  // namespace tarvil::ui
