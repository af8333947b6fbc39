/*
 * Ends the process with std::_Exit or, when a test has installed a replacement through
 * SetExitProcessForTesting, calls that and returns.
 */
#include "platform/Process.h"

#include <cstdlib>

#include "platform/TestSeams.h"

namespace platform {
namespace {
std::function<void(int)>& Replacement() {
    static std::function<void(int)> replacement;
    return replacement;
}
}  // namespace

void ExitProcess(int code) {
    if (Replacement()) {
        Replacement()(code);
        return;
    }
    // No destructors or atexit handlers run, and stdio buffers are not flushed.
    std::_Exit(code);
}

void SetExitProcessForTesting(std::function<void(int)> exit) {
    Replacement() = std::move(exit);
}

}  // namespace platform
