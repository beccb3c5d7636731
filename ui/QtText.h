// The core's UTF-8 texts as Qt strings.
#pragma once

#include <QString>
#include <cstdint>
#include <string>

#include "text/hex.h"

namespace tarvil::ui {

// The model's UTF-8 texts as Qt strings.
inline QString Text(const std::string& text) {
  return QString::fromStdString(text);
}

// An offset, RVA or VA as the form writes it: at least two digits, "0Ah",
// "1A2Bh".
inline QString OffsetText(uint64_t offset) {
  return QString::fromStdString(HexNumber(offset, 2, 'h'));
}

}  // namespace tarvil::ui
