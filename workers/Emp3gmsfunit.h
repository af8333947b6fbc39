// TEMP3GMSF: the size list ("LIST") for the connect-and-list operation.
#pragma once

#include <cstddef>
#include <string>

#include "workers/WorkerThread.h"

class TEMP3GMSF : public WorkerThread {
  public:
    // `body` belongs to the caller, which keeps it until the wait is over.
    TEMP3GMSF(int socket, std::string* body, std::size_t capacity);

    // The arguments of the most recent start; each worker works from its
    // own copy (see GETORGMAIL).
    static int Socket;
    static std::string* Body;
    static std::size_t Capacity;

  protected:
    void Execute() override;

  private:
    int socket_;
    std::string* body_;
    std::size_t capacity_;
};

// The exchange shared by the two listing workers: sends the line already in
// CommandBuffer, reads the status line and the body into `body`. Call while
// holding WorkerLock. Returns 1, -4 or -10.
int FetchListing(int socket, std::string& body, std::size_t capacity);
