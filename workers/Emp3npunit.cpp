/*
 * Sends NOOP while holding WorkerLock, then reads the status line. The result is 1 only when the
 * reply begins with a case-exact "+OK", and -10 for any other reply. A failed send or read passes
 * on its own code.
 */
#include "workers/Emp3npunit.h"

#include <cstdio>
#include <cstring>

#include "workers/Unit2.h"

int TEMP3NP::Socket = -1;

TEMP3NP::TEMP3NP(int socket) : socket_(socket) {
    Socket = socket;
}

void TEMP3NP::Execute() {
    std::lock_guard<std::mutex> lock(WorkerLock);
    std::snprintf(CommandBuffer, sizeof CommandBuffer, "NOOP\r\n");
    int code = SendCommand(socket_);
    if (code != 1) return SetResult(code);
    code = ReadStatusLine(socket_);
    if (code != 1) return SetResult(code);
    SetResult(std::strncmp(ReceiveBuffer, "+OK", 3) == 0 ? 1 : -10);
}
