/*
 * Looks each key up in the table by its enum and passes its section, name and default on to the
 * INI file, so no caller spells a key. A per-slot name gains the slot number, and an integer
 * default is parsed from the table's text.
 */
#include "settings/AddonKeys.h"

#include "platform/Ini.h"

std::string AddonKeyName(AddonKey id, AddonSlot slot) {
    std::string name = AddonKeyOf(id).key;
    // A per-slot family gets the number appended: kSecurityMode with slot 3 gives "MODE_3".
    if (slot) name += std::to_string(*slot);
    return name;
}

int AddonKeyDefault(AddonKey id, int otherwise) {
    int value = 0;
    // The default is kept as text; one that does not parse as an integer gives `otherwise`.
    return platform::IniFile::ParseInteger(AddonKeyOf(id).fallback, value) ? value : otherwise;
}

std::string ReadAddonString(const platform::IniFile& ini, AddonKey id, AddonSlot slot) {
    const AddonKeyInfo& info = AddonKeyOf(id);
    return ini.ReadString(info.section, AddonKeyName(id, slot), info.fallback);
}

int ReadAddonInteger(const platform::IniFile& ini, AddonKey id, AddonSlot slot, int otherwise) {
    return ini.ReadInteger(AddonKeyOf(id).section, AddonKeyName(id, slot),
                           AddonKeyDefault(id, otherwise));
}

bool ReadAddonBool(const platform::IniFile& ini, AddonKey id, AddonSlot slot) {
    // Any nonzero value reads as on, so 2 or -1 counts as on.
    return ReadAddonInteger(ini, id, slot) != 0;
}

bool HasAddonKey(const platform::IniFile& ini, AddonKey id, AddonSlot slot) {
    return ini.HasKey(AddonKeyOf(id).section, AddonKeyName(id, slot));
}

void SetAddonString(platform::IniFile& ini, AddonKey id, const std::string& value, AddonSlot slot) {
    ini.SetString(AddonKeyOf(id).section, AddonKeyName(id, slot), value);
}

void SetAddonInteger(platform::IniFile& ini, AddonKey id, int value, AddonSlot slot) {
    ini.SetInteger(AddonKeyOf(id).section, AddonKeyName(id, slot), value);
}
