// Switches of "kestra.ini" that live in sections of their own, so that the
// file's other keys never change for them: each is one key, 1 or 0, off
// when missing. They are read with the rest of the file
// (settings/ProgramSettings.h); a switch the user flips is written at once.
//
// Interface thread only.
#pragma once

#include <string>

#include "settings/AddonKeys.h"

// Whether the protocol log pane shows.
inline constexpr AddonKey kLogPaneFlag = AddonKey::kLogPane;
// Whether the listing's and the fetch's pauses are left out.
inline constexpr AddonKey kNoPausesFlag = AddonKey::kNoPauses;

// Writes the key, leaving the rest of the file as it was; a switch that is
// off writes nothing into a file that lacks the key. False when the file
// could not be written (it is then unchanged).
bool WriteAddonFlag(const std::string& programFolder, AddonKey flag, bool on);
