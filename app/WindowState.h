// What the main window is doing, as one value, and what each of its
// commands may do then. Every enabled item, the list's input and the
// hourglass follow from it in one place (ActionsIn), so no handler can
// start a second exchange on the session, or drop it, while another one
// waits with the event pump running.
//
// No widgets here: the table is plain data.
#pragma once

enum class WindowActivity {
    kNotConnected,
    kConnecting,  // opening, logging in, fetching the size and ID tables
    kListing,     // the tables are in; the rows are being built
    kConnected,   // a session in step and idle
    kBatch,       // receiving and/or deleting the ticked messages
    kExchange,    // a viewer's command (header, whole message, CAPA) awaits its reply
    kClosing,     // the session is being closed (QUIT and its answer)
};

struct WindowState {
    WindowActivity activity = WindowActivity::kNotConnected;
    // The user asked the running listing, batch or exchange to stop; it
    // has not ended yet.
    bool stopAsked = false;
};

// What the window's commands may do in a state.
struct WindowActions {
    bool connect = false;      // C1 and the connect items
    bool receive = false;      // G1
    bool extended = false;     // F1 with J1, D1 and A1
    bool disconnect = false;   // Q1; while work runs it asks the work to stop
    bool stopByKey = false;    // Esc asks the running work to stop
    bool exit = false;         // X1, and the window's close box
    bool viewOptions = false;  // F2 and H0..H3
    bool security = false;     // the security dialog
    bool askServer = false;    // the viewers' commands and the server's CAPA
    bool list = false;         // ListView1 takes input
    bool busy = false;         // the hourglass
};

WindowActions ActionsIn(const WindowState& state);

// Whether the window is in the middle of work that runs the event pump.
bool IsBusy(WindowActivity activity);

// The activity's name for messages and test output ("batch", ...).
const char* ActivityName(WindowActivity activity);
