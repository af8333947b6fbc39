// POSIX half of platform/gui/Starter.h: a program started from a desktop
// has its error output in the session's log, so it always goes there.
#include "platform/gui/Starter.h"

#include <string>

#include "platform/Console.h"

namespace platform {

void TellStarter(const char* textUtf8) {
    WriteConsole(ConsoleStream::kErr, std::string(textUtf8) + "\n");
}

}  // namespace platform
