/*
 * Turns the add-on's INI file into AddonValues and back, and fits a kept window onto the screens
 * there are now. Reading starts from the caller's current marks and the defaults, then overlays
 * each valid key the file holds. Writing refuses a file whose keys are unknown, always rewrites
 * the version and the option marks, and rewrites the column and layout sections only when they
 * hold something other than the defaults or are in the file already. CompleteMailboxes takes the
 * mailbox address and port read here and fills the local mailbox slots and their menu items.
 */
#include "settings/AddonSettings.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>

#include "platform/CodePage.h"
#include "platform/Ini.h"
#include "platform/Text.h"

namespace {

// The four keys of a kept place and size, in the order of WindowLayout's left, top, width and
// height; both the read and the write walk this order.
constexpr std::array<AddonKey, 4> kLayoutKeys = {AddonKey::kWindowLeft, AddonKey::kWindowTop,
                                                 AddonKey::kWindowWidth, AddonKey::kWindowHeight};

WindowLayout ReadLayout(const platform::IniFile& ini) {
    WindowLayout layout;
    std::array<int, 4> values{};
    for (std::size_t k = 0; k < kLayoutKeys.size(); ++k) {
        // These keys have no table default, so a missing one reads as INT32_MIN; if any of the
        // four is missing, the whole layout stays not kept rather than half filled.
        values[k] = ReadAddonInteger(ini, kLayoutKeys[k], std::nullopt, INT32_MIN);
        if (values[k] == INT32_MIN) return layout;
    }
    layout.left = values[0];
    layout.top = values[1];
    layout.width = values[2];
    layout.height = values[3];
    // A size outside 1..kMaxWindowSide is taken for damage and throws the position away too:
    // WIDTH=0 gives a default layout with kept false.
    if (layout.width < 1 || layout.width > kMaxWindowSide || layout.height < 1 ||
        layout.height > kMaxWindowSide)
        return WindowLayout();
    layout.kept = true;
    // Maximised and the pane height are read only once a size is kept; a pane height outside
    // 1..kMaxWindowSide reads as 0, none kept.
    layout.maximized = ReadAddonBool(ini, AddonKey::kWindowMaximized);
    const int pane = ReadAddonInteger(ini, AddonKey::kLogPaneHeight, std::nullopt, 0);
    layout.logPaneHeight = pane >= 1 && pane <= kMaxWindowSide ? pane : 0;
    return layout;
}

}  // namespace

AddonValues ReadAddonSettings(const std::string& programFolder, const OptionFlags& current) {
    return ReadAddonSettings(platform::IniFile(programFolder + kAddonIniName), current);
}

AddonValues ReadAddonSettings(const platform::IniFile& ini, const OptionFlags& current) {
    AddonValues values;
    values.file = ReportIniRead(ini.Path(), ini.ReadFault(), ini.Bytes());
    values.flags = current;
    // An unknown file gives only defaults and the caller's current marks; the report tells the
    // caller that the file must not be written.
    if (values.file.Unknown()) return values;
    for (int k = 0; k < OptionCount; ++k) {
        const AddonKeyInfo& key = AddonKeyOf(kOptionKeys[k]);
        // A missing mark keeps its value so far, which an H flag read on earlier may already have
        // cleared.
        const bool on = ini.ReadBool(key.section, key.key, values.flags[k]);
        values.flags[k] = on;
        // The last H read on wins: with H0=1 and H1=1 in the file, reading H1 clears H0, so only
        // H1 ends on; an H read as 0 clears only itself.
        if (on && k >= OptH0 && k <= OptH3) {
            for (int other = OptH0; other <= OptH3; ++other)
                if (other != k) values.flags[other] = false;
        }
    }
    values.mboxAddr = ReadAddonString(ini, AddonKey::kMboxAddr);
    values.mboxPort = ReadAddonInteger(ini, AddonKey::kMboxPort);
    for (int c = 0; c < kListColumnCount; ++c) {
        // Not the table's default: a width that is missing or damaged is
        // the window's to measure.
        const AddonKeyInfo& key = AddonKeyOf(kColumnKeys[c]);
        const int width = ini.ReadInteger(key.section, key.key, 0);
        // A missing key reads as 0 and fails here just as a damaged one does, for example
        // WIDTH_2=5000, which is past kMaxColumnWidth; that column keeps its designed width, and
        // widthKept stays false.
        if (width < 1 || width > kMaxColumnWidth) continue;
        values.columnWidths[c] = width;
        values.widthKept[c] = true;
    }
    values.layout = ReadLayout(ini);
    values.logPane = ReadAddonBool(ini, AddonKey::kLogPane);
    values.noPauses = ReadAddonBool(ini, AddonKey::kNoPauses);
    return values;
}

void CompleteMailboxes(const std::string& mboxAddr, int mboxPort, AccountTable& table,
                       ConnectMenu& menu) {
    const std::string connect = platform::Cp932("> 接続");
    for (int i = 0; i < kHostAccountCount; ++i) {
        AccountSlot& slot = table[static_cast<size_t>(MailboxSlotOf(i))];
        ConnectMenuItem& item = menu[static_cast<size_t>(MailboxSlotOf(i))];
        // With no address, a port below 1 or no password from _PASS_.CFG, the item is hidden and
        // the slot's host and port are left as they were.
        if (mboxAddr.empty() || mboxPort < 1 || slot.password.empty()) {
            item.visible = false;
            continue;
        }
        char number[16];
        // The accelerator is the slot number plus one in lower-case hex, so slot 10 gives "&b. ";
        // the item's existing caption, the folder's name, sits between the number and the address.
        std::snprintf(number, sizeof number, "&%x. ", static_cast<unsigned>(MailboxSlotOf(i) + 1));
        const std::string caption = std::string(number) + item.caption + " <" + mboxAddr + ":" +
                                    std::to_string(mboxPort) + connect;
        item.visible = true;
        // The caption is CP932 text that includes the address from the file, so it is cut by bytes
        // to kMaxCaptionBytes.
        item.caption = platform::CutToBytes(caption, kMaxCaptionBytes);
        // The slot then connects to the local server the settings name, not to any host from the
        // host product's file.
        slot.host = mboxAddr;
        slot.port = mboxPort;
    }
}

bool WriteAddonSettings(const std::string& programFolder, const OptionFlags& flags,
                        const ColumnWidths& columnWidths, const ColumnWidths& defaultWidths,
                        const WindowLayout& layout, std::optional<bool> logPane) {
    platform::IniFile ini(programFolder + kAddonIniName);
    // When the file is there but its keys could not be read, nothing is written and the result is
    // false.
    if (!IniKnown(ini)) return false;
    // The version written is always the table's fallback text, so each write stamps the current
    // one.
    SetAddonString(ini, AddonKey::kVersion, AddonKeyOf(AddonKey::kVersion).fallback);
    // Every mark is rewritten each time as 1 or 0.
    for (int k = 0; k < OptionCount; ++k) SetAddonInteger(ini, kOptionKeys[k], flags[k]);
    // A key that is there at all, whatever its value, keeps the section
    // written (the default stands for "missing"; nobody writes it by hand).
    bool keepWidths = columnWidths != defaultWidths;
    // The loop stops at the first width key it finds; when all six are missing and every width is
    // at its default, the section is never created.
    for (int c = 0; c < kListColumnCount && !keepWidths; ++c)
        keepWidths = HasAddonKey(ini, kColumnKeys[c]);
    if (keepWidths) {
        for (int c = 0; c < kListColumnCount; ++c)
            SetAddonInteger(ini, kColumnKeys[c], columnWidths[c]);
    }
    bool keepLayout = layout.kept;
    // The layout follows the same rule: it is written when kept or when any of its four keys
    // exists, so a section that is there is brought up to date rather than left stale.
    for (AddonKey key : kLayoutKeys) keepLayout = keepLayout || HasAddonKey(ini, key);
    // A size of zero or less is never written, even into a section that exists, so the reader's
    // range check never meets one written here.
    if (keepLayout && layout.width > 0 && layout.height > 0) {
        const std::array<int, 4> values = {layout.left, layout.top, layout.width, layout.height};
        for (std::size_t k = 0; k < kLayoutKeys.size(); ++k)
            SetAddonInteger(ini, kLayoutKeys[k], values[k]);
        SetAddonInteger(ini, AddonKey::kWindowMaximized, layout.maximized ? 1 : 0);
        // The pane height writes 0 only to overwrite a key that is already there, and 0 then reads
        // back as none kept.
        if (layout.logPaneHeight > 0 || HasAddonKey(ini, AddonKey::kLogPaneHeight))
            SetAddonInteger(ini, AddonKey::kLogPaneHeight, layout.logPaneHeight);
    }
    // With no value given, any LOG_PANE key already in the file is left untouched.
    if (logPane) SetAddonInteger(ini, AddonKey::kLogPane, *logPane ? 1 : 0);
    // Nothing reaches the disk before Save, and Save's result is the function's result.
    return ini.Save();
}

WindowLayout OnScreen(WindowLayout layout, const std::vector<ScreenArea>& screens) {
    // The strip a user grabs to move the window: its top edge, where the
    // title bar sits, at least this much of it showing.
    constexpr int kGrabWidth = 64;
    constexpr int kGrabHeight = 16;
    // Widened to 64 bits so that left + width and top ± kGrabHeight cannot overflow int near its
    // limits.
    const long long left = layout.left;
    const long long top = layout.top;
    for (const ScreenArea& screen : screens) {
        const long long x0 = std::max<long long>(left, screen.left);
        const long long x1 = std::min<long long>(
            left + layout.width, static_cast<long long>(screen.left) + screen.width);
        // The title bar stands just above the area kept.
        const long long y0 = std::max<long long>(top - kGrabHeight, screen.top);
        const long long y1 = std::min<long long>(
            top + kGrabHeight, static_cast<long long>(screen.top) + screen.height);
        // A screen counts only when at least 64 pixels across and 16 down of the strip lie on it.
        // A window at left=-600 that is 620 wide overlaps a screen starting at 0 by only 20 pixels
        // and is skipped. The first screen that counts decides.
        if (x1 - x0 < kGrabWidth || y1 - y0 < kGrabHeight) continue;
        // Larger than the screen it stands on (kept at another scale, or on
        // a larger screen): fitted to it, inside it. One that fits keeps
        // its place, even partly past an edge where the user left it.
        if (layout.width > screen.width || layout.height > screen.height) {
            layout.width = std::min(layout.width, screen.width);
            layout.height = std::min(layout.height, screen.height);
            // Clamped so that the fitted window lies wholly on that screen: a window 2000 wide on
            // a 1920-wide screen starting at 0 becomes 1920 wide with left 0.
            layout.left = static_cast<int>(std::clamp<long long>(
                left, screen.left,
                static_cast<long long>(screen.left) + screen.width - layout.width));
            layout.top = static_cast<int>(std::clamp<long long>(
                top, screen.top,
                static_cast<long long>(screen.top) + screen.height - layout.height));
        }
        return layout;
    }
    // With no screen there is nothing to fit the window to, so the layout comes back unchanged.
    if (screens.empty()) return layout;
    const ScreenArea& first = screens.front();
    layout.width = std::min(layout.width, first.width);
    layout.height = std::min(layout.height, first.height);
    // Centred on the first screen: a window 800 wide on a 1920-wide screen starting at 0 gets left
    // 560.
    layout.left = first.left + (first.width - layout.width) / 2;
    layout.top = first.top + (first.height - layout.height) / 2;
    return layout;
}
