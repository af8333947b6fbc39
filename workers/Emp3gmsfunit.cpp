#include "workers/Emp3gmsfunit.h"

#include <algorithm>
#include <cstdio>

#include "workers/Unit2.h"

int TEMP3GMSF::Socket = -1;
std::string* TEMP3GMSF::Body = nullptr;
std::size_t TEMP3GMSF::Capacity = 0;

TEMP3GMSF::TEMP3GMSF(int socket, std::string* body, std::size_t capacity)
    : socket_(socket), body_(body), capacity_(capacity) {
    Socket = socket;
    Body = body;
    Capacity = capacity;
}

int FetchListing(int socket, std::string& body, std::size_t capacity) {
    body.clear();
    // The planned size is only a hint (the listing grows past it when the
    // server sends more); a huge hint is not worth reserving up front.
    body.reserve(std::min<std::size_t>(capacity, 1u << 20));
    int code = SendCommand(socket);
    if (code != 1) return code;
    code = ReadStatusLine(socket);
    if (code != 1) return code;
    return ReadListBody(socket, body);
}

void TEMP3GMSF::Execute() {
    std::lock_guard<std::mutex> lock(WorkerLock);
    std::snprintf(CommandBuffer, sizeof CommandBuffer, "LIST\r\n");
    SetResult(FetchListing(socket_, *body_, capacity_));
}
