// The host product's settings file "mfdmain.ini", read once at start-up:
// the ten POP3 accounts and their local mailboxes into the account table,
// the connect menu as data, and the debug and access values.
//
// Interface thread only (start-up). Reading has no effect beyond the
// mailboxes' password files: the caller owns the value it returns.
#pragma once

#include <array>
#include <string>

#include "settings/AccountTable.h"
#include "settings/SettingsFiles.h"

// One connect menu item as data: the window copies it to and from its
// QAction. Captions are CP932 and carry the "&" of their mnemonic.
struct ConnectMenuItem {
    bool visible = true;
    bool enabled = true;
    std::string caption;
};
// In slot order: AC01..AC10, then LS01..LS10.
using ConnectMenu = std::array<ConnectMenuItem, kSlotCount>;

// The settings file's name in the program folder.
inline constexpr const char* kHostIniName = "mfdmain.ini";

// Limits of the host product's fixed buffers. A longer folder path (without
// its final separator) or caption is cut at a character boundary.
inline constexpr std::size_t kMaxMailboxPathBytes = 1012;
inline constexpr std::size_t kMaxCaptionBytes = 1023;

// The section of account `index` + 1: "HOST_1".."HOST_9", "HOST_A".
std::string AccountSection(int index);

// Everything the program keeps of "mfdmain.ini".
struct HostSettings {
    // The mailbox slots lack their server address and port until the
    // add-on's settings complete them (CompleteMailboxes).
    AccountTable accounts;
    // The mailbox folder path of each account (MBOX_PATH), as read.
    std::array<std::string, kHostAccountCount> mailboxPaths;
    // TIME_OUT is already raised to its floor of 20 s; applying it to the
    // reply time-out is the caller's step.
    HostDebugValues debug;
    // The accounts offered in the connect menu.
    int usableAccounts = 0;
    // The file was read and names at least one account or mailbox (host,
    // user, password, display name or MBOX_PATH).
    bool namesAccounts = false;
    // How the file was read. One that is there but could not be read or
    // parsed gives no account at all (and the debug values their
    // defaults): none of its values is known.
    FileReport file;
    // Why each slot that the file names is not offered (CP932, one clause
    // such as "パスワード (POP3Password) がありません"); empty for a slot that
    // is offered or that the file does not name at all.
    std::array<std::string, kSlotCount> leftOut;
};

// Whether reading the settings may write a mailbox's password file.
enum class PasswordFiles {
    kScramblePlain,   // the window: a plain password is scrambled in place
    kLeaveAsTheyAre,  // the check: it writes nothing anywhere
};

// Reads "mfdmain.ini" in `programFolder` (ending with "/") in one pass and
// returns what it says; shows or hides AC01..AC10 in `menu` with their
// captions and names LS01..LS10 after their folders. With kScramblePlain a
// plain password in a mailbox's "_PASS_.CFG" is rewritten there in
// scrambled form, and a password file that cannot be read or rewritten
// leaves that mailbox without a password; with kLeaveAsTheyAre the plain
// password is taken as it stands. A missing file and missing keys give
// defaults. An account whose PORT_NO is there but no port number (not a
// number, or outside 1..65535) is left out, with its reason in `leftOut`:
// it would otherwise connect to a port nobody chose.
HostSettings LoadHostSettings(const std::string& programFolder, ConnectMenu& menu,
                              PasswordFiles passwordFiles = PasswordFiles::kScramblePlain);

// With no usable account, AC01 shows disabled as "（アカウント未登録）".
void ApplyPlaceholder(int usableAccounts, ConnectMenu& menu);

// Where DSKC_X/DSKC_Y put a window of the given size: its centre on that
// point (each half truncated toward zero); a coordinate not set stands at
// the host product's default far off the screen. False when neither is set
// and the window keeps its own position.
bool PlacementFor(const HostDebugValues& values, int width, int height, int& left, int& top);

// The administrator gate's test: `typed` equals, byte for byte, the
// non-empty password of one of the host accounts. Empty input never
// matches; the local mailboxes' passwords are never compared.
bool AdminPasswordMatches(const AccountTable& table, const std::string& typed);
