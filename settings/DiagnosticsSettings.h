// The diagnostics' own keys in "kestra.ini": whether the protocol log pane
// shows (written with the other settings at the close). They live in a
// section of their own, so that the file's other keys never change for them.
//
// Interface thread only.
#pragma once

#include <string>

// Off when the file, the section or the key is missing.
bool ReadLogPaneVisible(const std::string& programFolder);
