/*
 * Turns the window's one activity value into the commands it allows, and names that activity.
 * ActionsIn starts from an all-false WindowActions and sets only the flags the current activity
 * allows. IsBusy matches ActionsIn's busy flag: it is true for exactly the five working activities
 * and false for kNotConnected and kConnected.
 */
#include "app/WindowState.h"

WindowActions ActionsIn(const WindowState& state) {
    WindowActions a;
    switch (state.activity) {
        case WindowActivity::kNotConnected:
            // The list takes input even with no session, so rows stay usable while disconnected.
            a.connect = a.exit = a.viewOptions = a.security = a.list = true;
            break;
        case WindowActivity::kConnecting:
        case WindowActivity::kListing:
        case WindowActivity::kBatch:
        case WindowActivity::kExchange:
        case WindowActivity::kClosing:
            // Whatever the work waits for (a name lookup, a server that
            // never greets, QUIT's answer), the user can end the wait.
            a.disconnect = a.stopByKey = !state.stopAsked;
            a.busy = true;
            break;
        case WindowActivity::kConnected:
            a.receive = a.extended = a.disconnect = a.askServer = a.list = a.keepAlive = true;
            break;
    }
    return a;
}

bool IsBusy(WindowActivity activity) {
    return activity != WindowActivity::kNotConnected && activity != WindowActivity::kConnected;
}

const char* ActivityName(WindowActivity activity) {
    switch (activity) {
        case WindowActivity::kNotConnected:
            return "not connected";
        case WindowActivity::kConnecting:
            return "connecting";
        case WindowActivity::kListing:
            return "listing";
        case WindowActivity::kConnected:
            return "connected";
        case WindowActivity::kBatch:
            return "batch";
        case WindowActivity::kExchange:
            return "exchange";
        case WindowActivity::kClosing:
            return "closing";
    }
    // Reached only for a value outside the enum's named members, such as one cast from an int.
    return "?";
}
