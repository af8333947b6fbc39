// Inside platform/ on Windows only: Winsock is started once, at the first
// socket a process makes, and left running until the process ends.
#pragma once

namespace platform::win {

void EnsureWinsock();

}  // namespace platform::win
