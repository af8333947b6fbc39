// The account table: the connect slots. The first kHostAccountCount are the
// host product's POP3 accounts 1..10 (sections "HOST_1".."HOST_9",
// "HOST_A"); the next kHostAccountCount are their local mailboxes, the
// mailbox of account i + 1 at MailboxSlotOf(i). A plain value: filled once
// at start-up into the settings the main window owns, and copied from there
// into each connect request.
#pragma once

#include <array>
#include <optional>
#include <string>

// The slot layout, named once: every count, bound and slot number of the
// table comes from here.
inline constexpr int kHostAccountCount = 10;
inline constexpr int kSlotCount = 2 * kHostAccountCount;

// Slot of host account `account` (0-based) and of its local mailbox.
constexpr int AccountSlotOf(int account) {
    return account;
}
constexpr int MailboxSlotOf(int account) {
    return kHostAccountCount + account;
}
constexpr bool IsSlot(int slot) {
    return slot >= 0 && slot < kSlotCount;
}
constexpr bool IsMailboxSlot(int slot) {
    return slot >= kHostAccountCount && slot < kSlotCount;
}
// The 0-based host account a slot belongs to: its own, or the one whose
// local mailbox it is.
constexpr int AccountOfSlot(int slot) {
    return IsMailboxSlot(slot) ? slot - kHostAccountCount : slot;
}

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

using AccountTable = std::array<AccountSlot, kSlotCount>;

// The debug and access values of "mfdmain.ini".
struct HostDebugValues {
    // DSKC_X and DSKC_Y: the window's centre; not set when missing.
    std::optional<int> dskcX;
    std::optional<int> dskcY;
    int timeOut = 60;  // seconds, at least 20
    bool listDraw = false;
    bool adminPass = false;
};
