// The start-and-wait operations and their workers against a scripted POP3
// peer on loopback: the fetch, the two listings, the keep-alive, and how
// workers keep out of each other's way.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/CodePage.h"
#include "support/ScriptedServer.h"
#include "support/WorkerTestSupport.h"
#include "workers/WorkerThread.h"
#include "workers/Workers.h"

using testing_support::ClientConnection;
using testing_support::PumpFor;
using testing_support::ReplyTimeoutFor;
using testing_support::ScriptedServer;
using testing_support::TempProgramFolder;
using S = ScriptedServer;
using Steps = std::vector<ScriptedServer::Step>;
using namespace std::chrono_literals;

namespace {

// Copies a character array literal of N bytes, its own closing NUL included, into a string by
// length rather than as a C string, so NUL bytes inside the literal survive. For example, "a\0b"
// has N = 4 and yields the 3 bytes a, NUL, b, where a const char* constructor would stop after
// "a".
template <std::size_t N>
std::string Bytes(const char (&text)[N]) {
    return std::string(text, N - 1);
}

// Tells the fetch loop whether the pump must release a held reply: a script with no Hold step
// needs no release.
bool HasHold(const Steps& script) {
    for (const auto& step : script)
        if (step.kind == S::Step::kHold) return true;
    return false;
}

// A message of `size` bytes or a little more in CR LF lines, with a
// dot-stuffed line in it, not yet terminated.
std::string LongMessage(std::size_t size) {
    std::string text = "Subject: long\r\n\r\n..a stuffed line\r\n";
    // Appends numbered lines until the size is reached, so the result overshoots by less than one
    // line. For 400000 the last line added crosses that mark by at most about 25 bytes.
    for (int i = 0; text.size() < size; ++i)
        text += "line " + std::to_string(i) + " of a long body\r\n";
    return text;
}

}  // namespace

// Each case gives the script, the expected return, the text expected in both the buffer and the
// temp file, the outcome flags, the in-step state and the lines the client sent; every case runs
// twice, once with and once without the pauses.
TEST(RunFetch, AssemblesTheMessageInBufferAndTempFile) {
    // Shortens the reply time-out so the stall cases end quickly; in these cases a time-out shows
    // as -4.
    ReplyTimeoutFor timeout(300ms);
    TempProgramFolder folder;
    const std::string big = LongMessage(400000) + ".\r\n";  // passes all three tiers
    struct Case {
        const char* name;
        // 1 makes the fetch send "RETR n"; 0 makes it send "TOP n 999999999", as the first two
        // cases show.
        unsigned char useRetr;
        Steps script;
        // 1 on success, -4 on a time-out, -10 on a refusal or a status line that is not exactly
        // "+OK", as the cases below show.
        int result;
        std::string text;  // buffer and temp file; no file when the result is negative
        bool whole;        // arrived whole: may be deleted
        bool inStep;       // the session still at a reply boundary
        std::vector<std::string> lines;  // what the client sent
    } cases[] = {
        {"RETR",
         1,
         {S::Expect("RETR 7"), S::Send("+OK 20 octets\r\nSubject: a\r\n\r\nbody\r\n.\r\n")},
         1,
         "Subject: a\r\n\r\nbody\r\n.\r\n",
         true,
         true,
         {"RETR 7"}},
        {"TOP",
         0,
         {S::Expect("TOP 7 999999999"), S::Send("+OK\r\nSubject: a\r\n\r\nbody\r\n.\r\n")},
         1,
         "Subject: a\r\n\r\nbody\r\n.\r\n",
         true,
         true,
         {"TOP 7 999999999"}},
        {"empty message",
         1,
         {S::Expect("RETR 7"), S::Send("+OK\r\n.\r\n")},
         1,
         ".\r\n",
         true,
         true,
         {"RETR 7"}},
        {"one byte per receive up to the closing CR LF",
         1,
         {S::Expect("RETR 7"), S::SendSplit("+OK\r\nabc\r\n.", 1), S::Send("\r\n")},
         1,
         "abc\r\n.\r\n",
         true,
         true,
         {"RETR 7"}},
        {"LF-only server, one byte per receive",
         1,
         {S::Expect("RETR 7"), S::SendSplit("+OK\nabc\n.\n", 1), S::Expect("NOOP"),
          S::Send("+OK\r\n")},
         1,
         "abc\n.\n",
         true,
         true,
         {"RETR 7", "NOOP"}},
        {"terminator split after its full stop",
         1,
         {S::Expect("RETR 7"), S::Send("+OK\r\nabc\r\n."), S::Hold(), S::Send("\r\n")},
         1,
         "abc\r\n.\r\n",
         true,
         true,
         {"RETR 7"}},
        // A CR after the full stop may be a lone one: the byte after it
        // decides, so the fetch waits for it.
        {"terminator split before its last LF",
         1,
         {S::Expect("RETR 7"), S::Send("+OK\r\nabc\r\n.\r"), S::Hold(), S::Send("\n")},
         1,
         "abc\r\n.\r\n",
         true,
         true,
         {"RETR 7"}},
        {"an empty message answered with a second end line",
         1,
         {S::Expect("RETR 7"), S::Send("+OK\r\n.\r\n.\r\n")},
         1,
         ".\r\n",
         false,
         false,
         {"RETR 7"}},
        {"bytes after the terminator in the same receive are no part of it",
         1,
         {S::Expect("RETR 7"), S::Send("+OK\r\nx\r\n.\r\nJUNK")},
         1,
         "x\r\n.\r\n",
         false,
         false,
         {"RETR 7"}},
        {"longer than 262144 bytes",
         1,
         {S::Expect("RETR 7"), S::Send("+OK\r\n" + big)},
         1,
         big,
         true,
         true,
         {"RETR 7"}},
        {"LF-only server: one NOOP, reported as 1",
         1,
         {S::Expect("RETR 7"), S::Send("+OK\nline one\nline two\n.\n"), S::Expect("NOOP"),
          S::Send("+OK\r\n")},
         1,
         "line one\nline two\n.\n",
         true,
         true,
         {"RETR 7", "NOOP"}},
        {"last line ended by LF alone, then the terminator line",
         1,
         {S::Expect("RETR 7"), S::Send("+OK\r\na\r\nb\n.\r\n")},
         1,
         "a\r\nb\n.\r\n",
         false,
         false,
         {"RETR 7"}},
        {"stall answered by NOOP",
         1,
         {S::Expect("RETR 7"), S::Send("+OK\r\npart one\r\n"), S::Expect("NOOP"),
          S::Send("+OK\r\n")},
         1,
         "part one\r\n",
         false,
         false,
         {"RETR 7", "NOOP"}},
        {"stall answered after a late tail",
         1,
         {S::Expect("RETR 7"), S::Send("+OK\r\npart"), S::Expect("NOOP"),
          S::Send(" two\r\n+OK\r\n")},
         1,
         "part two\r\n",
         false,
         false,
         {"RETR 7", "NOOP"}},
        {"stall not answered",
         1,
         {S::Expect("RETR 7"), S::Send("+OK\r\npart"), S::Expect("NOOP"), S::Stall()},
         -4,
         "",
         false,
         false,
         {"RETR 7", "NOOP"}},
        {"peer closes mid-message",
         1,
         {S::Expect("RETR 7"), S::Send("+OK\r\npart"), S::Close()},
         1,
         "part",
         false,
         false,
         {"RETR 7"}},
        {"no reply in time",
         1,
         {S::Expect("RETR 7"), S::Stall()},
         -4,
         "",
         false,
         false,
         {"RETR 7"}},
        {"-ERR",
         1,
         {S::Expect("RETR 7"), S::Send("-ERR no such message\r\n")},
         -10,
         "",
         false,
         true,
         {"RETR 7"}},
        {"lower-case +ok",
         1,
         {S::Expect("RETR 7"), S::Send("+ok\r\nx\r\n.\r\n")},
         -10,
         "",
         false,
         false,
         {"RETR 7"}},
        {"NUL bytes removed",
         1,
         {S::Expect("RETR 7"), S::Send(Bytes("+OK\r\na\0b\r\n\0.\r\n"))},
         1,
         "ab\r\n.\r\n",
         false,
         true,
         {"RETR 7"}},
    };
    // The same with the pauses between tiers left out: nothing else changes.
    for (const bool pauses : {true, false})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (pauses ? "" : ", no pauses"));
            // Removes any temp file left by the previous case, because the negative-result cases
            // check that the fetch leaves none.
            platform::DeleteFile(TempFilePath());
            // A fresh server and connection for each case keep bytes left on the socket, such as
            // the "JUNK" case's tail, from reaching the next case.
            ScriptedServer server(c.script);
            ClientConnection client(server);
            ASSERT_TRUE(client.Connected());
            // Cleared by the pump after one release, so a held script is released exactly once
            // while the fetch waits.
            bool held = HasHold(c.script);
            PumpFor pump([&] {
                if (held) {
                    held = false;
                    EXPECT_TRUE(testing_support::ReleaseOnceTaken(server, client));
                }
            });
            // Gives 100 bytes of room beyond the expected text, so only the long-message test
            // exercises a buffer that is too small.
            const std::size_t size = c.text.size() + 100;
            // The 'Z' filling also matters for failed fetches: zeros found later can only have
            // been written by the fetch itself.
            std::vector<char> buffer(size + 16, 'Z');  // 16 guard bytes after the given size
            FetchOutcome outcome;
            EXPECT_EQ(
                RunFetch(client.Socket(), 7, buffer.data(), size, c.useRetr, &outcome, pauses),
                c.result);
            // The start-and-wait call must both return its result and store it in WorkerResult.
            EXPECT_EQ(WorkerResult.load(), c.result);
            // The guard bytes must still read 'Z': nothing may be written past the given size.
            EXPECT_EQ(std::string(buffer.data() + size, 16), std::string(16, 'Z'));
            std::string file;
            if (c.result < 0) {
                // A failed fetch must leave zeros over the whole given size, not just the part it
                // received.
                EXPECT_EQ(std::string(buffer.data(), size), std::string(size, '\0'));
                EXPECT_FALSE(platform::FileExists(TempFilePath()));
            } else {
                // The buffer is read as a C string, so the text must be followed by a NUL within
                // the size. The NUL case shows why NULs are stripped: "a\0b" would otherwise cut
                // this read short.
                EXPECT_EQ(std::string(buffer.data()), c.text);
                ASSERT_TRUE(platform::ReadFileBytes(TempFilePath(), file));
                // Compares with EXPECT_TRUE so that a mismatch of the 400 kB text is reported by
                // its size instead of being printed in full.
                EXPECT_TRUE(file == c.text) << "temp file of " << file.size() << " bytes";
                // Whole is false whenever the end was unclean: a second end line, bytes after the
                // terminator, a bare-LF line before the terminator, a stall or a close.
                EXPECT_EQ(outcome.whole, c.whole);
                // Counts the bytes taken, even when the message did not arrive whole.
                EXPECT_EQ(outcome.bytes, c.text.size());
            }
            // After an -ERR the status line was read in full, so the session stays in step. After
            // trailing junk or an unanswered stall it does not.
            EXPECT_EQ(client.Socket()->InStep(), c.inStep);
            // Waits until the server has read all the expected lines before comparing, since the
            // server reads them on its own.
            ASSERT_TRUE(server.WaitForLines(c.lines.size()));
            EXPECT_EQ(server.Received(), c.lines);
            // An empty failure list means every Expect step matched what the client sent.
            EXPECT_TRUE(server.Failures().empty());
        }
}

// The buffer keeps only a prefix of the message, while the temp file still receives all of it.
TEST(RunFetch, MessageLongerThanTheBufferStillReachesTheTempFileWhole) {
    ReplyTimeoutFor timeout(300ms);
    TempProgramFolder folder;
    const std::string text = LongMessage(100000) + ".\r\n";
    ScriptedServer server({S::Expect("RETR 3"), S::Send("+OK\r\n" + text)});
    ClientConnection client(server);
    const std::size_t size = 1000;
    std::vector<char> buffer(size + 16, 'Z');
    FetchOutcome outcome;
    EXPECT_EQ(RunFetch(client.Socket(), 3, buffer.data(), size, 1, &outcome), 1);
    // One byte of the given size goes to the terminating NUL, so a 1000-byte buffer holds the
    // first 999 bytes of the text.
    EXPECT_EQ(std::string(buffer.data()), text.substr(0, size - 1));
    EXPECT_EQ(std::string(buffer.data() + size, 16), std::string(16, 'Z'));
    std::string file;
    ASSERT_TRUE(platform::ReadFileBytes(TempFilePath(), file));
    EXPECT_TRUE(file == text);
    EXPECT_TRUE(outcome.whole);
    EXPECT_EQ(outcome.bytes, text.size());
}

// The batch's staging buffer is sized for the worst the size column allows;
// fetched into pages that read as zeros until written, only the pages the
// message fills become resident, and a fetch that fails leaves zeros over
// the whole buffer as before.
TEST(RunFetch, IntoZeroedPagesTouchesOnlyWhatTheMessageFills) {
#ifdef _WIN32
    GTEST_SKIP() << "which pages are resident is asked with mincore, which Windows lacks";
#else
    ReplyTimeoutFor timeout(300ms);
    TempProgramFolder folder;
    const std::string text = LongMessage(400000) + ".\r\n";  // through all three tiers
    // 64 MiB, that is 67108864 bytes. With 4096-byte pages that is 16384 pages, none of them
    // resident at the start.
    const std::size_t size = 64u << 20;
    const long page = ::sysconf(_SC_PAGESIZE);
    auto residentPages = [&](const platform::ZeroedPages& pages) {
        // mincore writes one byte per page, with the low bit set when the page is resident, so the
        // map is rounded up to whole pages.
        std::vector<unsigned char> map((pages.Size() + page - 1) / page);
        EXPECT_EQ(::mincore(pages.Data(), pages.Size(), map.data()), 0);
        return std::count_if(map.begin(), map.end(), [](unsigned char c) { return c & 1; });
    };
    for (const bool whole : {true, false}) {
        SCOPED_TRACE(whole ? "whole" : "stalls mid-way, NOOP unanswered");
        // The whole pass ends with the server reading one more line. The other pass cuts the text
        // at 350000 bytes and then stalls, so the probe gets no answer.
        ScriptedServer server({S::Expect("RETR 2"),
                               S::Send("+OK\r\n" + (whole ? text : text.substr(0, 350000))),
                               whole ? S::ReadLine() : S::Stall()});
        ClientConnection client(server);
        // A fresh ZeroedPages for each pass starts the resident count from zero again.
        platform::ZeroedPages pages(size);
        ASSERT_NE(pages.Data(), nullptr);
        EXPECT_EQ(residentPages(pages), 0);
        // The ZeroedPages overload is called here with RETR, no outcome and no pauses.
        const int result = RunFetch(client.Socket(), 2, pages, 1, nullptr, false);
        // The text and its NUL, page by page, and the rest of the large
        // page (2 MiB) it may end in: far from the 64 MiB of the buffer.
        const long filled = static_cast<long>((text.size() + 1 + page - 1) / page + 1);
        // For example, with 4096-byte pages and a text of about 400020 bytes, filled is 98 + 1 =
        // 99 pages, and the bound adds 512 pages for 2 MiB: about 611 of the 16384 pages.
        EXPECT_LE(residentPages(pages), filled + (2L << 20) / page);
        if (whole) {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(std::string(pages.Data()), text);
        } else {
            EXPECT_EQ(result, -4);
            // The 350000 bytes received before the stall lie within the first filled pages, so
            // those pages must read as zeros again after the failure.
            const std::size_t zeros = static_cast<std::size_t>(filled) * page;
            EXPECT_EQ(std::count(pages.Data(), pages.Data() + zeros, '\0'),
                      static_cast<long>(zeros));
        }
        // Ends the stalled server before the next pass builds a new one.
        server.Stop();
    }
    // A refused fetch: nothing written, nothing resident.
    ScriptedServer refused({S::Expect("RETR 2"), S::Send("-ERR no\r\n")});
    ClientConnection client(refused);
    platform::ZeroedPages pages(size);
    EXPECT_EQ(RunFetch(client.Socket(), 2, pages, 1), -10);
    // After a refusal no page is resident, so the zeroing after a failure must not write pages the
    // fetch never wrote.
    EXPECT_EQ(residentPages(pages), 0);
#endif
}

// The size list and the ID lists leave only the lines between the status line and the terminator
// line, without the last line's end.
TEST(RunListings, LeaveTheBodyWithoutStatusAndTerminatorLines) {
    ReplyTimeoutFor timeout(300ms);
    std::string many;
    std::string manyBody;
    // 2000 lines of about 28 bytes each come to about 56 kB. That is far beyond the 768 bytes
    // planned in the calls below.
    for (int i = 1; i <= 2000; ++i) {
        many += std::to_string(i) + " uid-" + std::to_string(i) + "-abcdefghijklmnop\r\n";
        // Puts a CR LF before every line but the first, so the expected body has no final line
        // end, just as in the other cases.
        manyBody += (i > 1 ? "\r\n" : "") + std::to_string(i) + " uid-" + std::to_string(i) +
                    "-abcdefghijklmnop";
    }
    struct Case {
        const char* name;
        const char* idCommand;  // null: the size list
        Steps script;
        int result;
        std::string body;
    } cases[] = {
        {"sizes, CR LF",
         nullptr,
         {S::Expect("LIST"), S::Send("+OK 3 messages\r\n1 100\r\n2 200\r\n3 300\r\n.\r\n")},
         1,
         "1 100\r\n2 200\r\n3 300"},
        {"sizes, LF only",
         nullptr,
         {S::Expect("LIST"), S::Send("+OK 3 messages\n1 100\n2 200\n3 300\n.\n")},
         1,
         "1 100\n2 200\n3 300"},
        {"sizes, peer closes mid-body",
         nullptr,
         {S::Expect("LIST"), S::Send("+OK\r\n1 100\r\n2 2"), S::Close()},
         1,
         "1 100\r\n2 2"},
        {"sizes, stall",
         nullptr,
         {S::Expect("LIST"), S::Send("+OK\r\n1 100\r\n"), S::Stall()},
         -4,
         ""},
        {"sizes, NUL bytes",
         nullptr,
         {S::Expect("LIST"), S::Send(Bytes("+OK\r\n1 1\0"
                                           "00\r\n.\r\n"))},
         1,
         "1 100"},
        {"UIDL",
         "UIDL",
         {S::Expect("UIDL"), S::Send("+OK\r\n1 abc\r\n2 def\r\n3 ghi\r\n.\r\n")},
         1,
         "1 abc\r\n2 def\r\n3 ghi"},
        {"OIDL", "OIDL", {S::Expect("OIDL"), S::Send("+OK\r\n1 abc\r\n.\r\n")}, 1, "1 abc"},
        {"ID list -ERR", "UIDL", {S::Expect("UIDL"), S::Send("-ERR not supported\r\n")}, -10, ""},
        {"ID list larger than planned",
         "UIDL",
         {S::Expect("UIDL"), S::Send("+OK\r\n" + many + ".\r\n")},
         1,
         manyBody},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(c.script);
        ClientConnection client(server);
        ASSERT_TRUE(client.Connected());
        // The body is filled beforehand, so a pass shows that the listing replaces the old content
        // rather than appending to it.
        std::string body = "left from before";
        int result;
        if (c.idCommand == nullptr) {
            // 3 * 256 is the planned size. The last case proves that a longer listing still
            // arrives whole.
            result = RunSizeList(client.Socket(), body, 3 * 256);
        } else {
            result = RunIdList(client.Socket(), body, 3 * 256, c.idCommand);
        }
        EXPECT_EQ(result, c.result);
        // The body is compared only on success. A close mid-body counts as a success that keeps
        // the partial line, as the third case shows.
        if (c.result == 1) {
            EXPECT_EQ(body, c.body);
        }
        EXPECT_TRUE(server.Failures().empty());
    }
}

// The NOOP reply must be exactly "+OK" to yield 1. A refusal, a lower-case reply or a close yields
// -10, and a stall yields -4.
TEST(RunKeepAlive, JudgesTheNoopReplyAndKeepsPumpingWhileItWaits) {
    ReplyTimeoutFor timeout(300ms);
    struct Case {
        const char* name;
        Steps script;
        int result;
    } cases[] = {
        {"+OK", {S::Expect("NOOP"), S::Send("+OK\r\n")}, 1},
        {"-ERR", {S::Expect("NOOP"), S::Send("-ERR\r\n")}, -10},
        {"lower-case +ok", {S::Expect("NOOP"), S::Send("+ok\r\n")}, -10},
        {"peer closes", {S::Expect("NOOP"), S::Close()}, -10},
        {"no reply in time", {S::Expect("NOOP"), S::Stall()}, -4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(c.script);
        ClientConnection client(server);
        int pumped = 0;
        PumpFor pump([&] { ++pumped; });
        EXPECT_EQ(RunKeepAlive(client.Socket()), c.result);
        // Exactly one NOOP goes out, whatever the reply.
        EXPECT_EQ(server.Received(), std::vector<std::string>{"NOOP"});
        // A keep-alive not answered "+OK" may still be answered later.
        EXPECT_EQ(client.Socket()->InStep(), c.result == 1);
        // A 300 ms time-out spans several 50 ms slices, each with events.
        if (c.result == -4) {
            // Only 3 of the six possible slices are required, leaving slack for scheduling.
            EXPECT_GE(pumped, 3);
        }
    }
}

// With a null session, each operation returns -10, stores -10 in WorkerResult, and neither pumps,
// writes the buffer or body, nor creates a temp file.
TEST(StartAndWait, WithoutASessionReturnsMinusTenAndStartsNothing) {
    TempProgramFolder folder;
    int pumped = 0;
    PumpFor pump([&] { ++pumped; });
    char buffer[16] = "untouched";
    std::string body = "untouched";
    std::vector<std::function<int()>> operations = {
        [&] { return RunFetch(nullptr, 1, buffer, sizeof buffer, 1); },
        [&] { return RunSizeList(nullptr, body, 256); },
        [&] { return RunIdList(nullptr, body, 256, "UIDL"); },
        [&] { return RunKeepAlive(nullptr); },
    };
    for (const auto& run : operations) {
        // Set to 5 first, so the check proves each call wrote -10 itself rather than leaving the
        // value from the previous call.
        WorkerResult = 5;
        EXPECT_EQ(run(), -10);
        EXPECT_EQ(WorkerResult.load(), -10);
    }
    EXPECT_EQ(pumped, 0);  // no wait took place
    EXPECT_STREQ(buffer, "untouched");
    EXPECT_EQ(body, "untouched");
    EXPECT_FALSE(platform::FileExists(TempFilePath()));
}

// A command chosen while a keep-alive exchange is on the socket: its worker
// must queue behind the keep-alive one, never talk over it.
TEST(StartAndWait, CommandDuringAKeepAliveWaitsForIt) {
    ReplyTimeoutFor timeout(5s);  // nothing times out here
    // The NOOP reply is held back until the pump releases it. LIST then gets "-ERR busy".
    ScriptedServer server({S::Expect("NOOP"), S::Hold(), S::Send("+OK\r\n"), S::Expect("LIST"),
                           S::Send("-ERR busy\r\n")});
    ClientConnection client(server);
    int stage = 0;
    int nestedSlices = 0;
    int listResult = 0;
    std::string body;
    // Stage 0 waits for the NOOP to reach the server and then starts the list from inside the
    // keep-alive's pump, which is a nested wait. Stage 1 counts the nested wait's own slices and
    // releases the held reply on the third.
    PumpFor pump([&] {
        if (stage == 0 && !server.Received().empty()) {
            // The keep-alive is on the socket and its reply is held back.
            stage = 1;
            // Returns only after its own worker has ended, which it cannot do before the
            // keep-alive's reply is released.
            listResult = RunSizeList(client.Socket(), body, 256);
            stage = 2;
        } else if (stage == 1 && ++nestedSlices == 3) {
            server.Release();  // the list worker had time to talk over it
        }
    });
    EXPECT_EQ(RunKeepAlive(client.Socket()), 1);  // its own result, not the nested one
    EXPECT_EQ(stage, 2);
    // The queued LIST got "-ERR busy", hence -10.
    EXPECT_EQ(listResult, -10);
    // The server recorded one empty entry for what arrived while the NOOP reply was held, so the
    // list worker sent nothing before the keep-alive ended.
    EXPECT_EQ(server.SentWhileHeld(), std::vector<std::string>{""});
    // LIST reached the server only after NOOP.
    EXPECT_EQ(server.Received(), (std::vector<std::string>{"NOOP", "LIST"}));
}

TEST(StartAndWait, WaitForKeepAliveToEndBlocksUntilTheExchangeIsOver) {
    ReplyTimeoutFor timeout(300ms);
    WaitForKeepAliveToEnd();  // none runs: returns at once

    ScriptedServer server({S::Expect("NOOP"), S::Stall()});
    ClientConnection client(server);
    bool waited = false;
    int resultSeen = 0;
    // Once the NOOP is on the server, the pump blocks in WaitForKeepAliveToEnd until the
    // keep-alive worker ends through its 300 ms time-out.
    PumpFor pump([&] {
        if (!waited && !server.Received().empty()) {
            waited = true;
            WaitForKeepAliveToEnd();
            resultSeen = WorkerResult.load();  // -10 until the worker has written its own
        }
    });
    EXPECT_EQ(RunKeepAlive(client.Socket()), -4);
    EXPECT_TRUE(waited);
    // Seeing -4 rather than -10 proves the wait returned only after the worker had stored its
    // result.
    EXPECT_EQ(resultSeen, -4);
}

namespace {

// A worker whose exchange throws halfway, with the lock held.
class ThrowingWorker : public WorkerThread {
  public:
    // Takes the session over; Session hands its connection to the base class.
    explicit ThrowingWorker(MailSession session) : session_(std::move(session)) {}
    pop3::Connection& Session() const override { return *session_; }

  protected:
    // Throws while the session's worker lock is held, so the base class has to deal with an
    // exception thrown from inside the exchange.
    void Execute() override {
        platform::MutexLock lock(session_->WorkerLock());
        throw std::bad_alloc();
    }

  private:
    MailSession session_;
};

}  // namespace

TEST(WorkerThread, ExceptionFailsTheExchangeAndLeavesTheSessionOutOfStep) {
    // An empty script: any line the client sends shows up in Received and fails the check at the
    // end.
    ScriptedServer server(Steps{});
    ClientConnection client(server);
    std::shared_ptr<WorkerCompletion> done =
        WorkerThread::Resume(std::make_unique<ThrowingWorker>(client.Socket()));
    ASSERT_TRUE(done);
    // Polls in 25 ms slices until the worker has ended, then joins it.
    while (!done->WaitForEnd(25ms)) {
    }
    done->Join();
    EXPECT_EQ(done->result, kWorkerFailed);
    EXPECT_FALSE(client.Socket()->InStep());
    // The reason is compared in Cp932, the encoding WhyOutOfStep returns it in.
    EXPECT_EQ(client.Socket()->WhyOutOfStep(), platform::Cp932(pop3::why::kInternal));
    // Nothing more goes out on it.
    EXPECT_EQ(RunKeepAlive(client.Socket()), kWorkerFailed);
    EXPECT_TRUE(server.Received().empty());
}

// An exception from the event pump leaves the wait, but never before the
// worker it waited for has ended: the caller may free what it lent it.
TEST(StartAndWait, ExceptionFromThePumpEndsTheExchangeBeforeItLeaves) {
    // Nothing times out in 5 s, so only the pump's exception can end this wait.
    ReplyTimeoutFor timeout(5s);
    ScriptedServer server({S::Expect("NOOP"), S::Stall()});
    ClientConnection client(server);
    PumpFor pump([&] {
        if (!server.Received().empty()) throw std::runtime_error("from a handler");
    });
    // The handler's exception reaches the caller of RunKeepAlive.
    EXPECT_THROW(RunKeepAlive(client.Socket()), std::runtime_error);
    // The keep-alive is over (no wait), cut short: the session is out of step.
    WaitForKeepAliveToEnd();
    EXPECT_FALSE(client.Socket()->InStep());
    // Cut short by the pump, the reason is kStopped, unlike kInternal for an exception thrown by
    // the worker itself.
    EXPECT_EQ(client.Socket()->WhyOutOfStep(), platform::Cp932(pop3::why::kStopped));
}
