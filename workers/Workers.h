// The program's own POP3 exchanges on the session socket, each on a
// short-lived worker thread, and the start-and-wait operations that the
// interface thread calls.
//
// The start-and-wait operations are called on the interface thread only.
// Each sets WorkerResult to -10, returns -10 at once for socket -1, else
// starts its worker and waits for it in 50 ms slices, running the event pump
// between slices, and returns WorkerResult. Results: 1 success, -4 the socket
// was not ready within platform::ReplyTimeout(), -10 any other failure.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>

// The one result code of the workers.
extern std::atomic<int> WorkerResult;

// What the fetch saw besides its result; filled by RunFetch when given.
struct FetchOutcome {
    bool terminated = false;  // the body ended on the terminator line
    std::size_t bytes = 0;    // bytes of message text assembled
};

// Fetches message `number` ("RETR n" when useRetr != 0, else
// "TOP n 999999999") into `buffer` (NUL-terminated, cut to `size`) and,
// whole, into the temp file TEMP/_mfdkest.tmp. A worker result of 2 (the
// terminator found only after normalising line breaks) is followed by one
// keep-alive exchange and reported as 1.
int RunFetch(int socket, int number, char* buffer, std::size_t size, unsigned char useRetr,
             FetchOutcome* outcome = nullptr);

// LIST / the command in IdListCommand: the listing body (without status
// line and terminator line) in `body`; `capacity` is the size the caller
// planned for (256 bytes a message); a larger body still arrives whole.
int RunSizeList(int socket, std::string& body, std::size_t capacity);
int RunIdList(int socket, std::string& body, std::size_t capacity);

// NOOP.
int RunKeepAlive(int socket);

// "UIDL" or "OIDL"; set by the connect operation before RunIdList.
extern std::string IdListCommand;

// Blocks until no keep-alive exchange is on the socket (returns at once when
// none runs). Connect, disconnect and batch call it before their first
// command. Interface thread only.
void WaitForKeepAliveToEnd();

// The function run between the 50 ms slices of a wait; by default
// QCoreApplication::processEvents() when an application object exists.
void SetWorkerEventPump(std::function<void()> pump);

// The temp file path: program folder + "TEMP/_mfdkest.tmp".
std::string TempFilePath();
