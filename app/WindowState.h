// What the main window is doing, as one value, and what each of its
// commands may do then. Every enabled item, the list's input, the
// hourglass, the keep-alive timer and the list's grey follow from it in one
// place (ActionsIn, applied by the window in one step), so no handler can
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
    bool connect = false;  // the 接続 menu with its account and mailbox items
    bool receive = false;  // 受信: receive the ticked messages
    bool extended = false;  // the 拡張 menu: 受信→切断, 削除→切断, 受信→削除→切断
    bool disconnect = false;   // 切断; while work runs it asks the work to stop
    bool stopByKey = false;    // Esc asks the running work to stop
    bool exit = false;         // 終了, and the window's close box
    bool viewOptions = false;  // 簡易表示 and the list portions (100% .. 後半 50%)
    bool security = false;     // the security dialog
    bool askServer = false;    // the viewers' commands and the server's CAPA
    bool keepAlive = false;    // the 45-second keep-alive timer runs
    bool list = false;         // the message list takes input
    bool busy = false;         // the hourglass
};

WindowActions ActionsIn(const WindowState& state);

// Whether the window is in the middle of work that runs the event pump.
bool IsBusy(WindowActivity activity);

// The activity's name for messages and test output ("batch", ...).
const char* ActivityName(WindowActivity activity);
