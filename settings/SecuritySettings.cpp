/*
 * Reads and writes each connect slot's security mode and certificate pin in the add-on file's
 * keys. When a slot has no mode of its own, it falls back to a mode chosen by the slot's port.
 * Reading needs an account table whose ports are already complete. Both reading and writing refuse
 * a file that IniKnown reports as unknown.
 */
#include "settings/SecuritySettings.h"

#include "platform/CodePage.h"
#include "platform/Ini.h"
#include "platform/TlsChannel.h"
#include "settings/AddonSettings.h"
#include "settings/SettingsFiles.h"

SlotSecurityMode DefaultSecurityMode(int port) {
    return port == kPop3sPort ? SlotSecurityMode::kTls : SlotSecurityMode::kNone;
}

std::optional<SecurityTable> ReadSecuritySettings(const std::string& programFolder,
                                                  const AccountTable& accounts) {
    return ReadSecuritySettings(platform::IniFile(programFolder + kAddonIniName), accounts);
}

std::optional<SecurityTable> ReadSecuritySettings(const platform::IniFile& ini,
                                                  const AccountTable& accounts) {
    // Nullopt rather than a table of defaults, so no caller can connect in the clear on a file it
    // could not read.
    if (!IniKnown(ini)) return std::nullopt;
    SecurityTable table;
    for (int slot = 0; slot < static_cast<int>(table.size()); ++slot) {
        SlotSecurity& entry = table[static_cast<std::size_t>(slot)];
        const SlotSecurityMode fallback =
            DefaultSecurityMode(accounts[static_cast<std::size_t>(slot)].port);
        int mode = 0;
        const bool written = platform::IniFile::ParseInteger(
            ReadAddonString(ini, AddonKey::kSecurityMode, slot), mode);
        // A mode that is not a number or lies outside 0..2, such as "3" or "TLS", falls back by
        // port: 995 gives SSL/TLS and any other port gives plain.
        entry.mode =
            written && mode >= 0 && mode <= 2 ? static_cast<SlotSecurityMode>(mode) : fallback;
        entry.pin =
            platform::NormalisedFingerprint(ReadAddonString(ini, AddonKey::kSecurityPin, slot));
    }
    return table;
}

bool WriteSlotSecurity(const std::string& programFolder, int slot, const SlotSecurity& value) {
    if (!IsSlot(slot)) return false;
    platform::IniFile ini(programFolder + kAddonIniName);
    // The file is checked again before saving so that an unknown file is never overwritten with
    // only these two keys.
    if (!IniKnown(ini)) return false;
    SetAddonInteger(ini, AddonKey::kSecurityMode, static_cast<int>(value.mode), slot);
    SetAddonString(ini, AddonKey::kSecurityPin, platform::NormalisedFingerprint(value.pin), slot);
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
