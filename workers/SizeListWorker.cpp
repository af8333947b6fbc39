#include "workers/SizeListWorker.h"

#include <algorithm>
#include <cstdio>

#include "workers/ReplyReader.h"

TEMP3GMSF::TEMP3GMSF(MailSession session, std::string* body, std::size_t capacity)
    : session_(std::move(session)), body_(body), capacity_(capacity) {}

int FetchListing(pop3::Connection& session, std::string& body, std::size_t capacity) {
    body.clear();
    // The planned size is only a hint; a huge hint is not worth reserving
    // up front.
    body.reserve(std::min<std::size_t>(capacity, 1u << 20));
    int code = SendCommand(session);
    if (code != kWorkerOk) return code;
    code = ReadStatusLine(session, pop3::ReplyDeadline());
    if (code != kWorkerOk) return code;
    return ReadListBody(session, body, capacity);
}

void TEMP3GMSF::Execute() {
    platform::MutexLock lock(session_->WorkerLock());
    std::snprintf(session_->CommandBuffer, sizeof session_->CommandBuffer, "LIST\r\n");
    SetResult(FetchListing(*session_, *body_, capacity_));
}
