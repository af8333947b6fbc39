#include "workers/IdListWorker.h"

#include <cstdio>

#include "workers/ReplyReader.h"
#include "workers/SizeListWorker.h"

TEMP3GUF::TEMP3GUF(MailSession session, std::string* body, std::size_t capacity)
    : session_(std::move(session)), body_(body), capacity_(capacity), command_(IdListCommand) {}

void TEMP3GUF::Execute() {
    platform::MutexLock lock(session_->WorkerLock());
    // An over-long command word is cut to fit, never written past the buffer.
    std::snprintf(session_->CommandBuffer, sizeof session_->CommandBuffer, "%s\r\n",
                  command_.c_str());
    SetResult(FetchListing(*session_, *body_, capacity_));
}
