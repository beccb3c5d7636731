// What the program shows of itself: its home page and its icon.
#pragma once

#include <QIcon>

namespace tarvil::ui {

// The address shown in the main window's status bar.
const char* HomePage();

// The program's icon, for its windows.
QIcon ProgramIcon();

}  // namespace tarvil::ui
