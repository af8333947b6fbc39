// TEMP3GUF: the unique-ID list for the connect-and-list operation.
#pragma once

#include "workers/SizeListWorker.h"
#include "workers/Workers.h"

class TEMP3GUF : public ListingWorker {
  public:
    // `command`: "UIDL", or "OIDL" for the host product's local mailboxes.
    TEMP3GUF(MailSession session, std::string* body, std::size_t capacity, std::string command,
             bool sent = false)
        : ListingWorker(std::move(session), body, capacity, std::move(command), sent) {}
};
