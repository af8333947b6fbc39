#include "settings/AddonSettings.h"

#include <cstdio>

#include "platform/CodePage.h"
#include "platform/Ini.h"
#include "platform/Text.h"

namespace {
constexpr const char* kOptionSection = "OPTION";
}  // namespace

AddonValues ReadAddonSettings(const std::string& programFolder, const OptionFlags& current) {
    const platform::IniFile ini(programFolder + kAddonIniName);
    AddonValues values;
    values.flags = current;
    for (int k = 0; k < OptionCount; ++k) {
        const bool on = ini.ReadBool(kOptionSection, kOptionKeys[k], values.flags[k]);
        values.flags[k] = on;
        if (on && k >= OptH0 && k <= OptH3) {
            for (int other = OptH0; other <= OptH3; ++other)
                if (other != k) values.flags[other] = false;
        }
    }
    values.mboxAddr = ini.ReadString(kOptionSection, "MBOX_ADDR", "127.0.0.1");
    values.mboxPort = ini.ReadInteger(kOptionSection, "MBOX_PORT", 110);
    for (int c = 0; c < kListColumnCount; ++c) {
        const int width = ini.ReadInteger(kColumnSection, kColumnKeys[c], kDesignedColumnWidths[c]);
        if (width >= 1 && width <= kMaxColumnWidth) values.columnWidths[c] = width;
    }
    return values;
}

void CompleteMailboxes(const std::string& mboxAddr, int mboxPort, AccountTable& table,
                       ConnectMenu& menu) {
    const std::string connect = platform::Cp932("> 接続");
    for (int i = 0; i < 10; ++i) {
        AccountSlot& slot = table[static_cast<size_t>(10 + i)];
        ConnectMenuItem& item = menu[static_cast<size_t>(10 + i)];
        if (mboxAddr.empty() || mboxPort < 1 || slot.password.empty()) {
            item.visible = false;
            continue;
        }
        char number[16];
        std::snprintf(number, sizeof number, "&%x. ", static_cast<unsigned>(i + 11));
        const std::string caption = std::string(number) + item.caption + " <" + mboxAddr + ":" +
                                    std::to_string(mboxPort) + connect;
        item.visible = true;
        item.caption = platform::CutToBytes(caption, kMaxCaptionBytes);
        slot.host = mboxAddr;
        slot.port = mboxPort;
    }
}

bool WriteAddonSettings(const std::string& programFolder, const OptionFlags& flags,
                        const ColumnWidths& columnWidths) {
    platform::IniFile ini(programFolder + kAddonIniName);
    ini.SetString("Mirefold Kestra", "Version", "2.2");
    for (int k = 0; k < OptionCount; ++k) ini.SetInteger(kOptionSection, kOptionKeys[k], flags[k]);
    // A key that is there at all, whatever its value, keeps the section
    // written (the default stands for "missing"; nobody writes it by hand).
    bool keepWidths = columnWidths != kDesignedColumnWidths;
    for (int c = 0; c < kListColumnCount && !keepWidths; ++c)
        keepWidths = ini.HasKey(kColumnSection, kColumnKeys[c]);
    if (keepWidths) {
        for (int c = 0; c < kListColumnCount; ++c)
            ini.SetInteger(kColumnSection, kColumnKeys[c], columnWidths[c]);
    }
    return ini.Save();
}
