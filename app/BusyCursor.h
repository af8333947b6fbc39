// The hourglass for the length of a handler's work (a listing, a batch).
//
// Interface thread only.
#pragma once

#include <QApplication>

// Sets the application's wait cursor; it is restored exactly once, by
// Restore() where the work ends or by the destructor on whichever way the
// handler leaves.
class BusyCursor {
  public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { Restore(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

    void Restore() {
        if (!active_) return;
        active_ = false;
        QApplication::restoreOverrideCursor();
    }

  private:
    bool active_ = true;
};
