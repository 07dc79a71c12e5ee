// The program's own toolbar and window icons, drawn at run time so that no image files need
// to travel with the program.
#pragma once

#include <QIcon>

namespace kez {

// The icon of a command number (command_ids.h); a null icon for commands without one.
QIcon commandIcon(int command);
// The program icon.
QIcon programIcon();

} // namespace kez
