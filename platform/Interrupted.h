// Inside platform/ only: the one loop that retries a system call a signal
// interrupted.
#pragma once

#include <cerrno>

namespace platform {

// Calls `call` again for as long as it fails with EINTR; returns what the
// last call returned, errno as that call left it.
template <typename Call>
auto RetryInterrupted(Call call) -> decltype(call()) {
    while (true) {
        auto result = call();
        if (!(result < 0 && errno == EINTR)) return result;
    }
}

}  // namespace platform
