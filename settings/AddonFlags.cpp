/*
 * Writes one switch straight into the settings file, refusing a file whose keys are unknown and
 * skipping an off that changes nothing.
 */
#include "settings/AddonFlags.h"

#include "platform/Ini.h"
#include "settings/AddonSettings.h"
#include "settings/SettingsFiles.h"

bool WriteAddonFlag(const std::string& programFolder, AddonKey flag, bool on) {
    platform::IniFile ini(programFolder + kAddonIniName);
    if (!IniKnown(ini)) return false;
    if (!on && !HasAddonKey(ini, flag)) return true;
    SetAddonInteger(ini, flag, on ? 1 : 0);
    return ini.Save();
}
