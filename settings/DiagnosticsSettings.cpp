#include "settings/DiagnosticsSettings.h"

#include "platform/Ini.h"
#include "settings/AddonSettings.h"

bool ReadLogPaneVisible(const std::string& programFolder) {
    const platform::IniFile ini(programFolder + kAddonIniName);
    return ini.ReadBool(kDiagnosticsSection, kLogPaneKey, false);
}

bool WriteLogPaneVisible(const std::string& programFolder, bool visible) {
    platform::IniFile ini(programFolder + kAddonIniName);
    if (!visible && !ini.HasKey(kDiagnosticsSection, kLogPaneKey)) return true;
    ini.SetInteger(kDiagnosticsSection, kLogPaneKey, visible ? 1 : 0);
    return ini.Save();
}
