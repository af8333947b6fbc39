#include "settings/DiagnosticsSettings.h"

#include "settings/AddonFlags.h"

bool ReadLogPaneVisible(const std::string& programFolder) {
    return ReadAddonFlag(programFolder, kLogPaneFlag);
}

bool WriteLogPaneVisible(const std::string& programFolder, bool visible) {
    return WriteAddonFlag(programFolder, kLogPaneFlag, visible);
}
