// The program's own POP3 exchanges on the session, each on a short-lived
// worker thread, and the start-and-wait operations that the interface
// thread calls.
//
// The start-and-wait operations are called on the interface thread only.
// Each sets WorkerResult to kWorkerFailed, returns kWorkerFailed at once for
// no session or a session out of step (nothing is sent on it), else starts
// its worker and waits for it in 25 ms slices, running the event pump
// between slices, and returns the worker's own result: kWorkerOk, or
// kWorkerTimedOut when the socket was not ready within
// platform::ReplyTimeout(), or kWorkerFailed for any other failure (the
// session's WhyOutOfStep() says why when it fell out of step).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/Files.h"
#include "platform/Memory.h"
#include "pop3/Connection.h"

// The worker result codes, shared by the workers, the reply reader and
// every caller of the start-and-wait operations. Their numbers are those
// WorkerResult holds; this is the one place that names them, and no caller
// compares with a number.
enum WorkerCode : int {
    kWorkerFailed = -10,   // no result yet, or any failure but a time-out
    kWorkerTimedOut = -4,  // the socket was not ready within the reply time-out
    kWorkerOk = 1,
    kWorkerOkNormalised = 2,  // fetch only: the terminator showed after normalising
};

// The one result code of the workers.
extern std::atomic<int> WorkerResult;

// What a fetch saw besides its result.
struct FetchOutcome {
    // The message arrived whole: the server's own terminator line ended it
    // (CR LF "." CR LF, or LF "." LF from a server that used LF alone), no
    // byte was dropped on the way, and the temp file holds every byte.
    bool whole = false;
    bool nulDropped = false;  // NUL bytes were removed from the text
    std::uint64_t bytes = 0;  // bytes of message text assembled
    // The temp file could not be written whole (the fetch then fails).
    platform::WriteError writeError = platform::WriteError::kNone;
    platform::FileFault writeFault = platform::FileFault::kNone;  // the system's reason
    bool tooLarge = false;  // more than the cap arrived (the fetch fails)
};

// Fetches message `number` ("RETR n" when useRetr != 0, else
// "TOP n 999999999") into `buffer` (NUL-terminated, cut to `size`) and,
// whole, into the temp file SAVE/_mfdkest.tmp. `size` also sets the caps:
// a message larger than 2 × size + 64 MiB on the wire is refused, and the
// reply's ceiling grows with it. A worker result of 2 (the terminator found
// only after normalising line breaks) is followed by one keep-alive
// exchange and reported as 1. On a negative result no temp file is left.
// Without `pauses` the 5 ms pause at each move between the text's tiers is
// left out; nothing else changes.
WorkerCode RunFetch(MailSession session, int number, char* buffer, std::size_t size,
                    unsigned char useRetr, FetchOutcome* outcome = nullptr, bool pauses = true);

// RunFetch into pages made for this fetch and not written since
// (platform::ZeroedPages): they read as zeros already, so they are not
// zeroed again, and those the message does not reach never become resident.
WorkerCode RunFetch(MailSession session, int number, platform::ZeroedPages& buffer,
                    unsigned char useRetr, FetchOutcome* outcome = nullptr, bool pauses = true);

// LIST / the ID list command ("UIDL", or "OIDL" for the host product's local
// mailboxes): the listing body (without status
// line and terminator line) in `body`; `capacity` is the size the caller
// planned for (256 bytes a message); a body more than 64 KiB over it is a
// flood and fails. `sent`: the command already went ahead in a group of
// pipelined commands, and only its reply is read.
WorkerCode RunSizeList(MailSession session, std::string& body, std::size_t capacity,
                       bool sent = false);
WorkerCode RunIdList(MailSession session, std::string& body, std::size_t capacity,
                     const std::string& command, bool sent = false);

// NOOP. A keep-alive that fails or times out leaves the session out of
// step: its reply may still arrive and would be taken for the next one's.
WorkerCode RunKeepAlive(MailSession session);

// Waits until no keep-alive exchange is on the session (returns at once
// when none runs), in 25 ms slices that repaint the window but take no user
// input, so that no handler overtakes the caller. Connect, disconnect and
// batch call it before their first command. Interface thread only.
void WaitForKeepAliveToEnd();

// The function run between the 25 ms slices of a wait, on the thread that
// installs it (see pop3::SetForegroundPump); `userInput` false: keys and
// clicks stay queued.
void SetWorkerEventPump(std::function<void(bool userInput)> pump);

// The temp file path: program folder + "SAVE/_mfdkest.tmp".
std::string TempFilePath();
