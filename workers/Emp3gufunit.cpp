#include "workers/Emp3gufunit.h"

#include <cstdio>

#include "workers/Emp3gmsfunit.h"
#include "workers/Unit2.h"

int TEMP3GUF::Socket = -1;
std::string* TEMP3GUF::Body = nullptr;
std::size_t TEMP3GUF::Capacity = 0;

TEMP3GUF::TEMP3GUF(int socket, std::string* body, std::size_t capacity)
    : socket_(socket), body_(body), capacity_(capacity), command_(IdListCommand) {
    Socket = socket;
    Body = body;
    Capacity = capacity;
}

void TEMP3GUF::Execute() {
    std::lock_guard<std::mutex> lock(WorkerLock);
    // An over-long command word is cut to fit, never written past the buffer.
    std::snprintf(CommandBuffer, sizeof CommandBuffer, "%s\r\n", command_.c_str());
    SetResult(FetchListing(socket_, *body_, capacity_));
}
