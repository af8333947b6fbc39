/*
 * A function-local static runs WSAStartup, asking for version 2.2, on the first call only; later
 * calls do nothing.
 */
#include "platform/win/Winsock.h"

#include <winsock2.h>

namespace platform::win {

void EnsureWinsock() {
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
}

}  // namespace platform::win
