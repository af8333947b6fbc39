// TEMP3GUF: the unique-ID list for the connect-and-list operation.
#pragma once

#include "workers/SizeListWorker.h"
#include "workers/Workers.h"

class TEMP3GUF : public ListingWorker {
  public:
    // The command is IdListCommand as it is at the start.
    TEMP3GUF(MailSession session, std::string* body, std::size_t capacity)
        : ListingWorker(std::move(session), body, capacity, IdListCommand) {}
};
