// Whole-file reads for the Qt tests, over the ones of files.h.
#pragma once

#include <QByteArray>
#include <QString>

#include "files.h"

namespace tarvil::testing {

// Reads a whole file as Qt bytes; empty when it cannot be opened, as Slurp.
inline QByteArray ReadAll(const QString& path) {
  return QByteArray::fromStdString(Slurp(path.toStdString()));
}

}  // namespace tarvil::testing
