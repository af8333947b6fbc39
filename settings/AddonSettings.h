// The add-on's own settings file "kestra.ini": the seven option check marks
// of the "設定(&O)" menu, and the address and port of the host product's
// local mailbox server, with which the local mailbox entries are completed.
// Read once at start-up, written once at a normal close.
//
// Interface thread only.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "settings/AccountTable.h"
#include "settings/AddonKeys.h"
#include "settings/HostSettings.h"
#include "settings/SettingsFiles.h"

namespace platform {
class IniFile;
}

// The file's name in the program folder. The diagnostics, the connection
// security and the window's layout keep sections of their own in it too
// (settings/AddonKeys.h names every key).
inline constexpr const char* kAddonIniName = "kestra.ini";

// The seven options in file order; H0..H3 are one radio group.
enum OptionIndex { OptF2, OptH0, OptH1, OptH2, OptH3, OptS1, OptT1, OptionCount };
inline constexpr std::array<AddonKey, OptionCount> kOptionKeys = {
    AddonKey::kF2, AddonKey::kH0, AddonKey::kH1, AddonKey::kH2,
    AddonKey::kH3, AddonKey::kS1, AddonKey::kT1};
// The check marks as resources/MainWindow.ui sets them: only H0 on.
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
inline constexpr std::array<AddonKey, kListColumnCount> kColumnKeys = {
    AddonKey::kWidth0, AddonKey::kWidth1, AddonKey::kWidth2,
    AddonKey::kWidth3, AddonKey::kWidth4, AddonKey::kWidth5};
inline constexpr const char* kColumnSection = AddonKeyOf(AddonKey::kWidth0).section;
// A width read back outside 1..kMaxColumnWidth is taken for damage.
inline constexpr int kMaxColumnWidth = 4096;
// So is a window side beyond this.
inline constexpr int kMaxWindowSide = 32767;

// The window's place and size as the user left it.
struct WindowLayout {
    bool kept = false;  // false: none kept; the size MainWindow.ui gives, centred
    int left = 0;       // the area inside the frame, desktop pixels
    int top = 0;
    int width = 0;
    int height = 0;
    bool maximized = false;
    int logPaneHeight = 0;  // 0: none kept
    bool operator==(const WindowLayout&) const = default;
};

struct AddonValues {
    OptionFlags flags = kDesignedOptions;
    ColumnWidths columnWidths = kDesignedColumnWidths;
    // Which widths the file holds; the others are the caller's defaults.
    std::array<bool, kListColumnCount> widthKept{};
    WindowLayout layout;
    std::string mboxAddr = "127.0.0.1";  // MBOX_ADDR
    int mboxPort = 110;                  // MBOX_PORT
    bool logPane = false;                // LOG_PANE: the protocol log pane shows
    bool noPauses = false;               // NO_PAUSES: the listing's pauses left out
    // How the file was read. When it is there but could not be read or
    // parsed (file.Unknown()), every value above is its default and the
    // file must not be written: its keys are not known.
    FileReport file;
};

// Reads "kestra.ini" in `programFolder` (ending with "/"). Each flag
// defaults to its current mark in `current`; within H0..H3 a flag read on
// clears the other three, one read off clears only itself, so the last one
// on wins and all four may end off. Missing file or keys give defaults; so
// does a column width that is not a number in 1..kMaxColumnWidth, and a
// layout whose size is not in 1..kMaxWindowSide (then none is kept).
AddonValues ReadAddonSettings(const std::string& programFolder, const OptionFlags& current);
// The same from a file already read (its path names it in the report).
AddonValues ReadAddonSettings(const platform::IniFile& ini, const OptionFlags& current);

// Offers the local mailbox of account i + 1 (slot 10 + i) when the address
// is not empty, the port is at least 1 and the slot has a password: shows
// its item with the caption "&%x. <folder> <addr:port> 接続" numbered b..14,
// and sets the slot's host and port. Otherwise hides the item.
void CompleteMailboxes(const std::string& mboxAddr, int mboxPort, AccountTable& table,
                       ConnectMenu& menu);

// Writes [Mirefold Kestra] Version=2.2 and the seven flags as 1/0 into
// section "OPTION", leaving the rest of the file as it was. The column widths
// go into their own section, and only when one of them differs from its
// default (`defaultWidths`, as the window measured them) or the section is
// there already, so that a user who never dragged a column gets the file as
// before; the layout likewise, when it is kept or its section is there.
// `logPane`, when given, writes the log pane's key too; none leaves it as it is:
// the window's close writes everything in one go, since every write waits
// until the file is on the disk. False when the file could not be written,
// or is there but cannot be read now (it is then unchanged).
bool WriteAddonSettings(const std::string& programFolder, const OptionFlags& flags,
                        const ColumnWidths& columnWidths = kDesignedColumnWidths,
                        const ColumnWidths& defaultWidths = kDesignedColumnWidths,
                        const WindowLayout& layout = WindowLayout(),
                        std::optional<bool> logPane = std::nullopt);

// Where a kept window goes on the screens there are now. `screens` are the
// usable areas of the screens, each {left, top, width, height}. The window
// stays where it was when a strip along its top edge (where its title bar
// is) shows on one of them, so that the user can take hold of it (a window
// larger than that screen is fitted to it, inside it); otherwise it is
// centred on the first screen, no larger than that screen. With no
// screen known it stays as it is. Only left, top, width and height change.
struct ScreenArea {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};
WindowLayout OnScreen(WindowLayout layout, const std::vector<ScreenArea>& screens);
