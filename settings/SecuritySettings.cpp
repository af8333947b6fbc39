#include "settings/SecuritySettings.h"

#include "platform/CodePage.h"
#include "platform/Ini.h"
#include "platform/TlsChannel.h"
#include "settings/AddonSettings.h"

namespace {

std::string ModeKey(int slot) {
    return "MODE_" + std::to_string(slot);
}

std::string PinKey(int slot) {
    return "PIN_" + std::to_string(slot);
}
}  // namespace

SlotSecurityMode DefaultSecurityMode(int port) {
    return port == kPop3sPort ? SlotSecurityMode::kTls : SlotSecurityMode::kNone;
}

SecurityTable ReadSecuritySettings(const std::string& programFolder, const AccountTable& accounts) {
    const platform::IniFile ini(programFolder + kAddonIniName);
    SecurityTable table;
    for (int slot = 0; slot < static_cast<int>(table.size()); ++slot) {
        SlotSecurity& entry = table[static_cast<std::size_t>(slot)];
        const SlotSecurityMode fallback =
            DefaultSecurityMode(accounts[static_cast<std::size_t>(slot)].port);
        const int mode = ini.ReadInteger(kSecuritySection, ModeKey(slot), -1);
        entry.mode = mode >= 0 && mode <= 2 ? static_cast<SlotSecurityMode>(mode) : fallback;
        entry.pin =
            platform::NormalisedFingerprint(ini.ReadString(kSecuritySection, PinKey(slot), ""));
    }
    return table;
}

bool WriteSlotSecurity(const std::string& programFolder, int slot, const SlotSecurity& value) {
    if (slot < 0 || slot >= 20) return false;
    platform::IniFile ini(programFolder + kAddonIniName);
    ini.SetInteger(kSecuritySection, ModeKey(slot), static_cast<int>(value.mode));
    ini.SetString(kSecuritySection, PinKey(slot), platform::NormalisedFingerprint(value.pin));
    return ini.Save();
}

std::string SecurityModeText(SlotSecurityMode mode) {
    switch (mode) {
        case SlotSecurityMode::kStls:
            return "STLS";
        case SlotSecurityMode::kTls:
            return "SSL/TLS";
        case SlotSecurityMode::kNone:
            break;
    }
    return platform::Cp932("なし");
}
