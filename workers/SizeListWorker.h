// TEMP3GMSF: the size list ("LIST") for the connect-and-list operation.
#pragma once

#include <cstddef>
#include <string>

#include "pop3/Connection.h"
#include "workers/WorkerThread.h"

class TEMP3GMSF : public WorkerThread {
  public:
    // `body` belongs to the caller, which keeps it until the wait is over.
    TEMP3GMSF(MailSession session, std::string* body, std::size_t capacity);

  protected:
    void Execute() override;

  private:
    MailSession session_;
    std::string* body_;
    std::size_t capacity_;
};

// The exchange shared by the two listing workers: sends the line already in
// CommandBuffer, reads the status line and the body into `body`. Call while
// holding the session's WorkerLock(). Returns 1, -4 or -10.
int FetchListing(pop3::Connection& session, std::string& body, std::size_t capacity)
    REQUIRES(session.WorkerLock());
