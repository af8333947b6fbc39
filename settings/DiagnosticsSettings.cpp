#include "settings/DiagnosticsSettings.h"

#include "platform/Ini.h"

namespace {
constexpr const char* kFileName = "kestra.ini";
}  // namespace

bool ReadLogPaneVisible(const std::string& programFolder) {
    const platform::IniFile ini(programFolder + kFileName);
    return ini.ReadBool(kDiagnosticsSection, kLogPaneKey, false);
}

bool WriteLogPaneVisible(const std::string& programFolder, bool visible) {
    platform::IniFile ini(programFolder + kFileName);
    const bool present = ini.ReadString(kDiagnosticsSection, kLogPaneKey, "\x01") != "\x01";
    if (!visible && !present) return true;
    ini.SetInteger(kDiagnosticsSection, kLogPaneKey, visible ? 1 : 0);
    return ini.Save();
}
