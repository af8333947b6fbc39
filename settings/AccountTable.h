// The account table: twenty connect slots. Slots 0..9 are the host
// product's POP3 accounts 1..10 (sections "HOST_1".."HOST_9", "HOST_A");
// slot 10 + i is the local mailbox of account i + 1. Filled once at
// start-up; process-wide; interface thread only after that.
#pragma once

#include <array>
#include <string>

struct AccountSlot {
    std::string host;
    std::string user;
    std::string password;  // unscrambled
    std::string displayName;
    unsigned char apop = 0;
    int port = 110;
    int countRv = 0;  // COUNT_RV
    int uidlNon = 0;  // UIDL_NON
};

using AccountTable = std::array<AccountSlot, 20>;

// The debug and access values of "mfdmain.ini".
struct HostDebugValues {
    int dskcX = -999999;
    int dskcY = -999999;
    int timeOut = 60;  // seconds, at least 20
    bool listDraw = false;
    bool adminPass = false;
};

// Process-wide instances.
inline AccountTable& Accounts() {
    static AccountTable table;
    return table;
}
inline HostDebugValues& DebugValues() {
    static HostDebugValues values;
    return values;
}
// The simple display option (F2); read by the row step.
inline bool& SimpleDisplay() {
    static bool on = false;
    return on;
}
