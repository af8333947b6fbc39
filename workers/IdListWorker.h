// The ID-list worker: the unique-ID list for the connect-and-list operation.
#pragma once

#include "workers/SizeListWorker.h"
#include "workers/Workers.h"

class IdListWorker : public ListingWorker {
  public:
    // `command`: "UIDL", or "OIDL" for the host product's local mailboxes.
    IdListWorker(MailSession session, std::string* body, std::size_t capacity, std::string command,
                 bool sent = false)
        : ListingWorker(std::move(session), body, capacity, std::move(command), sent) {}
};
