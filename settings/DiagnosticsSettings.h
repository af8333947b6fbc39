// The diagnostics' own keys in "kestra.ini": whether the protocol log pane
// shows. They live in a section of their own, so that the file's other keys
// never change for them.
//
// Interface thread only.
#pragma once

#include <string>

// Off when the file, the section or the key is missing.
bool ReadLogPaneVisible(const std::string& programFolder);

// Writes the key, leaving the rest of the file as it was; a pane that was
// never shown writes nothing into a file that lacks the key. False when the
// file could not be written (it is then unchanged).
bool WriteLogPaneVisible(const std::string& programFolder, bool visible);
