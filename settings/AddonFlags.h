// Switches of "kestra.ini" that live in sections of their own, so that the
// file's other keys never change for them: each is one key, 1 or 0, off
// when missing.
//
// Interface thread only.
#pragma once

#include <string>

struct AddonFlag {
    const char* section;
    const char* key;
};

// Whether the protocol log pane shows.
inline constexpr AddonFlag kLogPaneFlag{"DIAGNOSTICS", "LOG_PANE"};
// Whether the listing's and the fetch's pauses are left out.
inline constexpr AddonFlag kNoPausesFlag{"SPEED", "NO_PAUSES"};

// Off when the file, the section or the key is missing.
bool ReadAddonFlag(const std::string& programFolder, AddonFlag flag);

// Writes the key, leaving the rest of the file as it was; a switch that is
// off writes nothing into a file that lacks the key. False when the file
// could not be written (it is then unchanged).
bool WriteAddonFlag(const std::string& programFolder, AddonFlag flag, bool on);
