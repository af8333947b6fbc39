// Places the program's message boxes over the window that was active when
// they appeared, through an event filter on the whole application.
//
// A QMessageBox whose title is exactly the given title is moved as it is
// shown, before it appears on the screen, to CentredBoxPosition over the
// window that was active until then, on the primary screen. Boxes with any
// other title, other dialogs, and boxes shown while no window of the
// program is active (or it is hidden) are left where Qt puts them.
//
// Interface thread only; needs a QApplication.
#pragma once

#include <QString>

namespace platform {

// Installs the filter (once; a second call changes nothing). False when
// there is no application object to install it on.
bool InstallDialogCentring(const QString& title);

// Removes it if it is installed.
void RemoveDialogCentring();

bool DialogCentringInstalled();

}  // namespace platform
