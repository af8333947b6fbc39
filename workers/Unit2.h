// The socket equipment every worker shares, and the message fetch worker
// GETORGMAIL.
//
// The reply reader speaks POP3 (RFC 1939) directly on the session socket
// that the mail library opened: one command line out, one status line in
// (read a byte at a time so that nothing after its LF leaves the socket), and
// multi-line bodies in blocks of up to 4096 bytes. Everything a server sends
// is untrusted: no length, terminator or line is taken on trust, and no
// buffer below is ever written past its end.
//
// Threads: only worker threads call the reply reader, and only while they
// hold WorkerLock; the three buffers are shared by all workers and guarded by
// that lock. The text helpers (ReplaceAll, FindNoCase, ContainsPattern,
// AdjustLineBreaks) are pure and safe from any thread.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include "workers/WorkerThread.h"

// Held by every worker for its whole exchange, so at most one exchange uses
// the socket and the buffers at a time. The interface thread never takes it.
extern std::mutex WorkerLock;

// The command line being sent, NUL-terminated (guarded by WorkerLock).
extern char CommandBuffer[1025];
// One receive (at most 4096 bytes) and the NUL after it; also carries the
// status line from ReadStatusLine to its caller (guarded by WorkerLock).
extern char ReceiveBuffer[4097];
// The terminator search window of ReadListBody (guarded by WorkerLock).
extern char ScanBuffer[8193];

// True when `socket` becomes readable / writable within
// platform::ReplyTimeout(); a time-out and an error both count as not ready.
bool WaitReadable(int socket);
bool WaitWritable(int socket);

// Sends the line in CommandBuffer with one send() call. 1 sent; -4 the
// socket was not writable in time; -10 the send failed.
int SendCommand(int socket);

// Reads one status line, one byte per receive. Stray text in front of the
// first "+OK" (or, when there is none, the first "-ERR") is dropped, NUL
// bytes are dropped, and the line ends with the first LF after an indicator.
// On 1 ReceiveBuffer holds the line (at most 4096 bytes, NUL-terminated) in
// the server's letter case; the caller judges "+OK". -4 time-out; -10 the
// peer closed or the receive failed.
int ReadStatusLine(int socket);

// Reads the rest of a multi-line reply after the status line that
// ReadStatusLine left in ReceiveBuffer, which must begin with "+OK" exactly
// (else -10). Appends the body to `out`, which grows as needed: every
// "\r\n.\r\n" (or, from LF-only servers, "\n.\n") is removed, so the last
// line has no line break. 1 done (also when the peer closed mid-body: `out`
// holds what arrived); -4 time-out; -10 receive error.
int ReadListBody(int socket, std::string& out);

// Sends "NOOP" and reads until a status reply line is seen. On true `text`
// holds what arrived in front of the reply's indicator (the tail of earlier
// data). False when the send failed (text unchanged) or no reply came in
// time or the peer closed (text empty).
bool ProbeWithNoop(int socket, std::string& text);

// Replaces every occurrence of `pattern` (exact bytes, never empty), scanning
// on after each replacement so a replacement is never scanned again.
void ReplaceAll(std::string& text, std::string_view pattern, std::string_view replacement);

// Position of the first occurrence of `pattern`, ASCII letters compared
// without regard to case; npos when there is none. An empty pattern is found
// at 0.
std::size_t FindNoCase(std::string_view text, std::string_view pattern);

// True when the expression matches somewhere in `text`. Understood: literal
// characters (double-byte characters as a whole), "." any character but LF,
// "*" zero or more of the item before, "\n" LF, and "\" before a punctuation
// character for that character. An expression using anything else (groups,
// classes, "+", "?", anchors, alternation) is not understood and gives false.
bool ContainsPattern(std::string_view text, std::string_view expression);

// After a receive of `count` bytes (1..4096) into `buffer` (at least
// count + 1 bytes): sets the byte after them to NUL and removes every NUL
// among them. Returns the length of the text left.
std::size_t DropNulBytes(char* buffer, std::size_t count);

// Every lone CR, lone LF and LF CR pair becomes CR LF; CR LF stays.
// Double-byte characters are copied whole.
std::string AdjustLineBreaks(std::string_view text);

// Fetches one whole message with RETR or TOP into the caller's buffer and
// the temp file. Started by RunFetch.
class GETORGMAIL : public WorkerThread {
  public:
    GETORGMAIL(int socket, int number, char* buffer, std::size_t size, unsigned char useRetr);

    // The arguments of the most recent start of this class. Each worker
    // also keeps its own copy and works from that: a start nested in a wait
    // can overwrite these while an earlier worker still queues on the lock.
    static int Socket;
    static int Number;
    static char* Buffer;
    static std::size_t Size;
    static unsigned char UseRetr;

  protected:
    void Execute() override;

  private:
    int socket_;
    int number_;
    char* buffer_;
    std::size_t size_;
    unsigned char useRetr_;
};
