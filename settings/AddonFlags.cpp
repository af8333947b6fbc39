#include "settings/AddonFlags.h"

#include "platform/Ini.h"
#include "settings/AddonSettings.h"

bool ReadAddonFlag(const std::string& programFolder, AddonFlag flag) {
    const platform::IniFile ini(programFolder + kAddonIniName);
    return ini.ReadBool(flag.section, flag.key, false);
}

bool WriteAddonFlag(const std::string& programFolder, AddonFlag flag, bool on) {
    platform::IniFile ini(programFolder + kAddonIniName);
    if (!on && !ini.HasKey(flag.section, flag.key)) return true;
    ini.SetInteger(flag.section, flag.key, on ? 1 : 0);
    return ini.Save();
}
