// Bringing a window of the program back in front of the user.
//
// Interface thread only.
#pragma once

class QWidget;

namespace platform {

// Un-minimises `window` if it is minimised, shows it, raises it above the
// other windows and asks for the focus. Nothing happens for null.
void RestoreAndRaise(QWidget* window);

}  // namespace platform
