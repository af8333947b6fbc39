/*
 * Sends text straight to descriptor 1 or 2 with unbuffered write() calls, looping past short
 * writes until every byte is out.
 */
#include "platform/Console.h"

#include <unistd.h>

#include "platform/Interrupted.h"

namespace platform {

bool WriteConsole(ConsoleStream stream, std::string_view text) {
    const int fd = stream == ConsoleStream::kOut ? STDOUT_FILENO : STDERR_FILENO;
    while (!text.empty()) {
        const ssize_t written =
            RetryInterrupted([&] { return ::write(fd, text.data(), text.size()); });
        // A write that takes nothing or fails ends the loop, and the unwritten rest is dropped.
        if (written <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace platform
