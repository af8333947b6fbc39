#include "settings/DiagnosticsSettings.h"

#include "settings/AddonFlags.h"

// Reads the log pane switch from the settings file in the program folder.
bool ReadLogPaneVisible(const std::string& programFolder) {
    return ReadAddonFlag(programFolder, kLogPaneFlag);
}
