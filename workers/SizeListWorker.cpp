#include "workers/SizeListWorker.h"

#include <algorithm>
#include <cstdio>

#include "workers/ReplyReader.h"

ListingWorker::ListingWorker(MailSession session, std::string* body, std::size_t capacity,
                             std::string command, bool sent)
    : session_(std::move(session)),
      body_(body),
      capacity_(capacity),
      command_(std::move(command)),
      sent_(sent) {}

WorkerCode FetchListing(pop3::Connection& session, std::string& body, std::size_t capacity,
                        bool sent) {
    body.clear();
    // The planned size is only a hint; a huge hint is not worth reserving
    // up front.
    body.reserve(std::min<std::size_t>(capacity, 1u << 20));
    if (!sent) {
        const WorkerCode code = SendCommand(session);
        if (code != kWorkerOk) return code;
    }
    WorkerCode code = ReadStatusLine(session, pop3::ReplyDeadline());
    if (code != kWorkerOk) return code;
    return ReadListBody(session, body, capacity, sent);
}

void ListingWorker::Execute() {
    platform::MutexLock lock(session_->WorkerLock());
    // An over-long command word is cut to fit, never written past the buffer.
    std::snprintf(session_->CommandBuffer, sizeof session_->CommandBuffer, "%s\r\n",
                  command_.c_str());
    SetResult(FetchListing(*session_, *body_, capacity_, sent_));
}
