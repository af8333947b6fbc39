// Opening a file with the desktop's program for its type, as a user's
// double click would.
//
// Interface thread only.
#pragma once

#include <functional>
#include <string>

namespace platform {

// Asks the desktop to open `path` (a file-system path; relative to the working folder
// when it names no folder). False when the file is not there or the desktop
// could not open it; nothing is ever reported to the user.
bool ShellOpen(const std::string& path);

// Tests: `opener` receives the absolute UTF-8 path instead; its result is
// returned. An empty function restores the real one.
void SetShellOpenerForTesting(std::function<bool(const std::string&)> opener);

}  // namespace platform
