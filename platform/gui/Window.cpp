/*
 * Clears only the minimised bit, keeping a maximised or full-screen state, then shows, raises and
 * activates the window.
 */
#include "platform/gui/Window.h"

#include <QWidget>

namespace platform {

void RestoreAndRaise(QWidget* window) {
    if (!window) return;
    if (window->isMinimized())
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace platform
