// Ending the process on the spot, as the administrator gate does when it is
// left without the right password: no destructors, no handlers, nothing
// written.
//
// Tests replace the exit so that they can watch it; the replacement returns
// and the caller must then stop what it was doing by itself.
#pragma once

#include <functional>

namespace platform {

// Ends the process with `code` at once (unless a test replaced it).
void ExitProcess(int code);

}  // namespace platform
