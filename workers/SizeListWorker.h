// The two listing workers for the connect-and-list operation: SizeListWorker
// fetches the size list ("LIST"), IdListWorker the unique-ID list ("UIDL",
// or "OIDL" for the host product's local mailboxes). They differ only in
// the command line.
#pragma once

#include <cstddef>
#include <string>

#include "pop3/Connection.h"
#include "workers/WorkerThread.h"

// One multi-line listing: `command` sent, its body into `body`.
class ListingWorker : public WorkerThread {
  public:
    // `body` belongs to the caller, which keeps it until the wait is over.
    // `sent`: the command already went ahead of its reply (in a group of
    // pipelined commands); only the reply is read.
    ListingWorker(MailSession session, std::string* body, std::size_t capacity, std::string command,
                  bool sent = false);

  protected:
    void Execute() override;
    pop3::Connection& Session() const override { return *session_; }

  private:
    MailSession session_;
    std::string* body_;
    std::size_t capacity_;
    std::string command_;  // the command word, as it was at the start
    bool sent_;
};

class SizeListWorker : public ListingWorker {
  public:
    SizeListWorker(MailSession session, std::string* body, std::size_t capacity, bool sent = false)
        : ListingWorker(std::move(session), body, capacity, "LIST", sent) {}
};

// The exchange of a listing worker: sends the line already in CommandBuffer
// (unless `sent`: it went ahead already), reads the status line and the
// body into `body`. Call while holding the session's WorkerLock(). Returns
// 1, -4 or -10.
WorkerCode FetchListing(pop3::Connection& session, std::string& body, std::size_t capacity,
                        bool sent = false) REQUIRES(session.WorkerLock());
