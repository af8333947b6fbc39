// The add-on's own settings file "kestra.ini": the seven option check marks
// of the "設定(&O)" menu, and the address and port of the host product's
// local mailbox server, with which the local mailbox entries are completed.
// Read once at start-up, written once at a normal close.
//
// Interface thread only.
#pragma once

#include <array>
#include <string>

#include "settings/AccountTable.h"
#include "settings/HostSettings.h"

// The file's name in the program folder. The diagnostics and the
// connection security keep sections of their own in it too.
inline constexpr const char* kAddonIniName = "kestra.ini";

// The seven options in file order; H0..H3 are one radio group.
enum OptionIndex { OptF2, OptH0, OptH1, OptH2, OptH3, OptS1, OptT1, OptionCount };
inline constexpr std::array<const char*, OptionCount> kOptionKeys = {"F2", "H0", "H1", "H2",
                                                                     "H3", "S1", "T1"};
// The check marks as the form designs them: only H0 on.
inline constexpr std::array<bool, OptionCount> kDesignedOptions = {false, true,  false, false,
                                                                   false, false, false};
using OptionFlags = std::array<bool, OptionCount>;

// The widths of the list's six columns in pixels, No. to 既知. The designed
// ones are the defaults; the widths the user drags are kept in a section of
// their own, so that the host product's keys of this file never change for
// them.
inline constexpr int kListColumnCount = 6;
using ColumnWidths = std::array<int, kListColumnCount>;
inline constexpr ColumnWidths kDesignedColumnWidths = {48, 84, 56, 144, 175, 40};
inline constexpr const char* kColumnSection = "LIST_COLUMNS";
inline constexpr std::array<const char*, kListColumnCount> kColumnKeys = {
    "WIDTH_0", "WIDTH_1", "WIDTH_2", "WIDTH_3", "WIDTH_4", "WIDTH_5"};
// A width read back outside 1..kMaxColumnWidth is taken for damage.
inline constexpr int kMaxColumnWidth = 4096;

struct AddonValues {
    OptionFlags flags = kDesignedOptions;
    ColumnWidths columnWidths = kDesignedColumnWidths;
    std::string mboxAddr = "127.0.0.1";  // MBOX_ADDR
    int mboxPort = 110;                  // MBOX_PORT
};

// Reads "kestra.ini" in `programFolder` (ending with "/"). Each flag
// defaults to its current mark in `current`; within H0..H3 a flag read on
// clears the other three, one read off clears only itself, so the last one
// on wins and all four may end off. Missing file or keys give defaults; so
// does a column width that is not a number in 1..kMaxColumnWidth.
AddonValues ReadAddonSettings(const std::string& programFolder, const OptionFlags& current);

// Offers the local mailbox of account i + 1 (slot 10 + i) when the address
// is not empty, the port is at least 1 and the slot has a password: shows
// its item with the caption "&%x. <folder> <addr:port> 接続" numbered b..14,
// and sets the slot's host and port. Otherwise hides the item.
void CompleteMailboxes(const std::string& mboxAddr, int mboxPort, AccountTable& table,
                       ConnectMenu& menu);

// Writes [Mirefold Kestra] Version=2.2 and the seven flags as 1/0 into
// section "OPTION", leaving the rest of the file as it was. The column widths
// go into their own section, and only when one of them differs from its
// designed width or the section is there already, so that a user who never
// dragged a column gets the file as before. False when the file could not be
// written (it is then unchanged).
bool WriteAddonSettings(const std::string& programFolder, const OptionFlags& flags,
                        const ColumnWidths& columnWidths = kDesignedColumnWidths);
