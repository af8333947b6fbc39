// The account table: twenty connect slots. Slots 0..9 are the host
// product's POP3 accounts 1..10 (sections "HOST_1".."HOST_9", "HOST_A");
// slot 10 + i is the local mailbox of account i + 1. A plain value: filled
// once at start-up into the settings the main window owns, and copied from
// there into each connect request.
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
