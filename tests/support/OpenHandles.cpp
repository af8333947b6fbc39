/*
 * Counts the process's open handles: on Windows the system's handle count (0 if that query fails),
 * elsewhere the entries in /proc/self/fd.
 */
#include "support/OpenHandles.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <filesystem>
#endif

namespace testing_support {

std::size_t OpenHandles() {
#ifdef _WIN32
    DWORD count = 0;
    return ::GetProcessHandleCount(::GetCurrentProcess(), &count) ? count : 0;
#else
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
#endif
}

}  // namespace testing_support
