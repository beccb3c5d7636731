/*
 * Takes the home page from a macro and the icon from Qt's resources.
 */
#include "Identity.h"

#include <QString>

namespace tarvil::ui {

const char* HomePage() {
  return TARVIL_HOMEPAGE;
}

QIcon ProgramIcon() {
  return QIcon(QStringLiteral(":/tarvil/tarvil.svg"));
}

}  // namespace tarvil::ui
