// The reply reader against a scripted POP3 peer on loopback: status lines,
// listing bodies, the idle probe, and the text helpers they rest on.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Text.h"
#include "pop3/Connection.h"
#include "support/ScriptedServer.h"
#include "support/WorkerTestSupport.h"
#include "workers/ReplyReader.h"

using testing_support::ClientConnection;
using testing_support::ReplyTimeoutFor;
using testing_support::ScriptedServer;
using Steps = std::vector<ScriptedServer::Step>;
using namespace std::chrono_literals;

namespace {

// Everything the server sends, read until it closes (or nothing comes for
// the reply time-out).
std::string ReadRest(pop3::Connection& session) {
    // Loops until WaitReadable stops returning kOk or Receive returns zero or less. Because each
    // script closes or stalls after its last step, this gives back every byte the reader under
    // test left unread.
    std::string rest;
    char block[4096];
    while (session.WaitReadable(pop3::ReplyDeadline()) == pop3::Io::kOk) {
        long n = session.Receive(block, sizeof block);
        if (n <= 0) break;
        rest.append(block, static_cast<std::size_t>(n));
    }
    return rest;
}

// A literal with NUL bytes inside, all of it.
template <std::size_t N>
std::string Bytes(const char (&text)[N]) {
    // N counts the literal's closing NUL, so N - 1 keeps the embedded NULs that a const char*
    // constructor would stop at; "+O\0K h\0i\r\n" becomes 10 bytes.
    return std::string(text, N - 1);
}

}  // namespace

// Each case scripts the peer and reads one status line under the worker lock. It then checks the
// return code, the reply boundary, the line left in ReceiveBuffer and what is still in the socket.
TEST(ReadStatusLine, TakesTheLineFromItsIndicatorAndLeavesTheBodyInTheSocket) {
    // A short reply time-out bounds the stall case, which can only end when the deadline passes.
    ReplyTimeoutFor timeout(300ms);
    // 5000 bytes exceed the 4096 bytes the line buffer keeps, so the over-long case shows the cut.
    const std::string longTail(5000, 'y');
    struct Case {
        const char* name;
        Steps script;
        int result;
        std::string line;
        std::string rest;    // what is still in the socket afterwards
        // Every case that skipped or dropped bytes around its indicator, or that failed, expects
        // false. An over-long line cut to the buffer still counts as in step.
        bool inStep = true;  // whether the connection still stands at a reply boundary
    } cases[] = {
        {"one byte per segment",
         {ScriptedServer::SendSplit("+OK 3 messages\r\n", 1), ScriptedServer::Close()},
         1,
         "+OK 3 messages\r\n",
         ""},
        {"together with the first body bytes",
         {ScriptedServer::Send("+OK\r\n1 100\r\n2 200\r\n"), ScriptedServer::Close()},
         1,
         "+OK\r\n",
         "1 100\r\n2 200\r\n"},
        {"stray lines in front are skipped",
         {ScriptedServer::Send("2 200\r\n.\r\n+OK done\r\n"), ScriptedServer::Close()},
         1,
         "+OK done\r\n",
         "",
         false},
        {"-ERR is returned whole",
         {ScriptedServer::Send("-ERR no such message\r\n"), ScriptedServer::Close()},
         1,
         "-ERR no such message\r\n",
         ""},
        {"lower-case indicator keeps its case",
         {ScriptedServer::Send("+ok fine\r\nx"), ScriptedServer::Close()},
         1,
         "+ok fine\r\n",
         "x"},
        {"+OK after -ERR on the same line wins",
         {ScriptedServer::Send("-ERR x +OK y\r\n"), ScriptedServer::Close()},
         1,
         "+OK y\r\n",
         "",
         false},
        {"NUL bytes are dropped",
         {ScriptedServer::Send(Bytes("+O\0K h\0i\r\n")), ScriptedServer::Close()},
         1,
         "+OK hi\r\n",
         "",
         false},
        {"LF ends the line only after an indicator",
         {ScriptedServer::Send("hello\n+OK\r\n"), ScriptedServer::Close()},
         1,
         "+OK\r\n",
         "",
         false},
        {"long junk in front costs nothing",
         {ScriptedServer::Send(std::string(10000, 'x') + "+OK\r\n"), ScriptedServer::Close()},
         1,
         "+OK\r\n",
         "",
         false},
        {"an over-long line is cut to the buffer",
         {ScriptedServer::Send("+OK " + longTail + "\r\nz"), ScriptedServer::Close()},
         1,
         ("+OK " + longTail).substr(0, 4096),
         "z"},
        {"peer closes before the LF",
         {ScriptedServer::Send("+OK"), ScriptedServer::Close()},
         -10,
         "",
         "",
         false},
        {"nothing arrives in time",
         {ScriptedServer::Send("+OK"), ScriptedServer::Stall()},
         -4,
         "",
         "",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(c.script);
        ClientConnection client(server);
        ASSERT_TRUE(client.Connected());
        pop3::Connection& session = *client.Socket();
        // The reader runs under the connection's worker lock, as every call into the reader in
        // this file does.
        platform::MutexLock lock(session.WorkerLock());
        // ASSERT stops this case on a wrong code, so the buffer checks below never run after a
        // failed read; -10 is the close and -4 the time-out.
        ASSERT_EQ(ReadStatusLine(session, pop3::ReplyDeadline()), c.result);
        EXPECT_EQ(session.InStep(), c.inStep);
        if (c.result != 1) continue;
        // ReceiveBuffer holds the line as a NUL-terminated string, with its line break kept and
        // any NUL bytes already dropped.
        EXPECT_EQ(std::string(session.ReceiveBuffer), c.line);
        // For the over-long case this is the byte right after the 4096 kept, so the cut line must
        // end with its terminator there.
        EXPECT_EQ(session.ReceiveBuffer[4096], '\0');
        // Body bytes that arrived in the same segment must still be in the socket, so
        // ReadStatusLine takes nothing past the status line's LF.
        EXPECT_EQ(ReadRest(session), c.rest);
    }
}

// A reader thread reads the status line and then the body, passing 1024 as the planned size. For
// scripts with a Hold, the main thread releases the rest of the script.
TEST(ReadListBody, YieldsTheEntriesWithoutStatusAndTerminatorLines) {
    ReplyTimeoutFor timeout(300ms);
    std::string many;
    std::string manyBody;
    // many holds 3000 entries, each ended by CR LF. manyBody joins the same entries with CR LF but
    // has no break after the last one, the form ReadListBody yields.
    for (int i = 1; i <= 3000; ++i) {
        std::string entry = std::to_string(i) + " " + std::to_string(1000 + i);
        many += entry + "\r\n";
        manyBody += (i > 1 ? "\r\n" : "") + entry;
    }
    using S = ScriptedServer;
    struct Case {
        const char* name;
        Steps script;
        int result;
        std::string body;
        bool inStep = true;
    } cases[] = {
        {"CR LF server",
         {S::Send("+OK 3\r\n1 10\r\n2 20\r\n3 30\r\n.\r\n")},
         1,
         "1 10\r\n2 20\r\n3 30"},
        {"LF-only server", {S::Send("+OK 3\n1 10\n2 20\n3 30\n.\n")}, 1, "1 10\n2 20\n3 30"},
        {"terminator split after its full stop",
         {S::Send("+OK\r\n1 10\r\n2 20\r\n."), S::Hold(), S::Send("\r\n")},
         1,
         "1 10\r\n2 20"},
        {"terminator split after its first CR",
         {S::Send("+OK\r\n1 10\r\n2 20\r"), S::Hold(), S::Send("\n.\r\n")},
         1,
         "1 10\r\n2 20"},
        {"terminator split across a full block",
         {S::Send("+OK\r\n" + many + "."), S::Hold(), S::Send("\r\n")},
         1,
         manyBody},
        {"one byte per receive",
         {S::SendSplit("+OK\r\n1 10\r\n2 20\r\n.\r\n", 1)},
         1,
         "1 10\r\n2 20"},
        {"peer closes mid-body",
         {S::Send("+OK\r\n1 10\r\n2 2"), S::Close()},
         1,
         "1 10\r\n2 2",
         false},
        {"bytes after the terminator belong to no reply",
         {S::Send("+OK\r\n1 10\r\n.\r\n+OK late\r\n")},
         1,
         "1 10",
         false},
        {"an empty listing is the end line alone", {S::Send("+OK\r\n.\r\n")}, 1, ""},
        {"a flood beyond the planned size and its slack",
         {S::Send("+OK\r\n" + std::string(1024 + 70000, 'x'))},
         -10,
         "",
         false},
        {"NUL bytes removed",
         {S::Send(Bytes("+OK\r\n1 1\0\0"
                        "0\r\n2 20\r\n.\r\n"))},
         1,
         "1 10\r\n2 20"},
        {"larger than any planned buffer", {S::Send("+OK\r\n" + many + ".\r\n")}, 1, manyBody},
        {"-ERR", {S::Send("-ERR not now\r\n")}, -10, ""},
        {"lower-case +ok fails the exact check", {S::Send("+ok\r\n1 10\r\n.\r\n")}, -10, "", false},
        {"stall mid-body", {S::Send("+OK\r\n1 10\r\n"), S::Stall()}, -4, "", false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool held = false;
        // Only scripts with a Hold step wait for the client to take what was sent; the others run
        // through on their own.
        for (const auto& step : c.script) held = held || step.kind == S::Step::kHold;
        ScriptedServer server(c.script);
        ClientConnection client(server);
        ASSERT_TRUE(client.Connected());
        pop3::Connection& session = *client.Socket();
        std::string body;
        int result = 0;
        // The read runs on its own thread because a held script sends its rest only after
        // ReleaseOnceTaken, called from the main thread, sees the first part taken.
        std::thread reader([&] {
            platform::MutexLock lock(session.WorkerLock());
            result = ReadStatusLine(session, pop3::ReplyDeadline());
            // ReadStatusLine returns 1 for "-ERR" and "+ok" as well, so the -10 those cases expect
            // comes from ReadListBody checking the status line itself.
            if (result == 1) result = ReadListBody(session, body, 1024);
        });
        if (held) {
            EXPECT_TRUE(testing_support::ReleaseOnceTaken(server, client));
        }
        reader.join();
        EXPECT_EQ(result, c.result);
        // A close mid-body still yields 1 with the partial body, but it leaves the connection out
        // of step. So do bytes after the terminator.
        EXPECT_EQ(session.InStep(), c.inStep);
        if (c.result == 1) {
            EXPECT_EQ(body, c.body);
        }
    }
}

// After NOOP goes out, the probe sets text to whatever came before the status reply. The cut falls
// at "-ERR" when both indicators are present, so "a+OK b-ERR c" yields "a+OK b". A lower-case
// "+ok" also counts.
TEST(ProbeWithNoop, ReturnsWhatCameBeforeTheReply) {
    ReplyTimeoutFor timeout(300ms);
    using S = ScriptedServer;
    struct Case {
        const char* name;
        Steps script;
        bool result;
        std::string text;
    } cases[] = {
        {"tail of earlier data, then the reply",
         {S::Expect("NOOP"), S::Send("end of it\r\n"), S::Send("+OK\r\n")},
         true,
         "end of it\r\n"},
        {"the reply alone", {S::Expect("NOOP"), S::Send("+OK\r\n")}, true, ""},
        {"reply split before its LF",
         {S::Expect("NOOP"), S::SendSplit("ab+OK x\r\n", 1)},
         true,
         "ab"},
        {"-ERR is preferred when cutting",
         {S::Expect("NOOP"), S::Send("a+OK b-ERR c\r\n")},
         true,
         "a+OK b"},
        {"lower-case reply", {S::Expect("NOOP"), S::Send("x+ok\r\n")}, true, "x"},
        {"no reply in time", {S::Expect("NOOP"), S::Stall()}, false, ""},
        {"peer closes", {S::Expect("NOOP"), S::Send("part"), S::Close()}, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(c.script);
        ClientConnection client(server);
        ASSERT_TRUE(client.Connected());
        pop3::Connection& session = *client.Socket();
        // Stale text shows that the probe replaces it rather than appending: even the stall and
        // close cases expect an empty string afterwards.
        std::string text = "left from before";
        platform::MutexLock lock(session.WorkerLock());
        EXPECT_EQ(ProbeWithNoop(session, text), c.result);
        EXPECT_EQ(text, c.text);
        // No failures on the server means it got NOOP as the line its script expected.
        EXPECT_TRUE(server.Failures().empty());
    }
}

TEST(ProbeWithNoop, LeavesTheTextAloneWhenTheSendFails) {
    ReplyTimeoutFor timeout(300ms);
    std::string text = "kept";
    // A default SocketHandle cannot send, so the probe fails before reading anything, and text
    // keeps its value, unlike after a failed read.
    pop3::Connection closed{platform::SocketHandle()};
    platform::MutexLock lock(closed.WorkerLock());
    EXPECT_FALSE(ProbeWithNoop(closed, text));
    EXPECT_EQ(text, "kept");
}

// A match needs "+OK" or "-ERR" with an LF somewhere after it. The scan steps over two-byte
// characters, so the byte right after a lead byte is never taken as the start of an indicator or
// as the line's LF.
TEST(ReplyText, StatusReplyLineNeedsAnIndicatorAndALaterLineFeed) {
    struct Case {
        std::string text;  // upper-cased, as the probe hands it over
        bool match;
    } cases[] = {
        {"XX+OK ABC\n", true},       {"+OK\n", true},    {"+OK ABC", false},
        {"+OK ABC\r", false},        {"+O\nK\n", false}, {"-ERR\nMORE", true},
        {"ERR X\n", false},          {"+ok\n", false},  // the caller upper-cases
        {"+OK \x82\xa0\n", true},                       // a double-byte character on the line
        {"\x82+OK\n", false},                           // 0x82 "+" is one character, no indicator
        {"+OK\x82\n", false},                           // nor is 0x82 LF the end of the line
        {"\x82+OK\n-ERR X\n", true},                    // the next indicator still counts
    };
    for (const Case& c : cases) EXPECT_EQ(HasStatusReplyLine(c.text), c.match) << c.text;
}

TEST(ReplyText, ReplaceAllFindNoCaseAndDropNulBytes) {
    std::string text = "1 a\r\n.\r\n\r\n.\r\nz";
    // After a match the scan resumes past it and still finds the second "\r\n.\r\n", so both runs
    // go and "1 a" meets "z".
    ReplaceAll(text, "\r\n.\r\n", "");
    EXPECT_EQ(text, "1 az");
    text = "aaa";
    ReplaceAll(text, "a", "aa");  // a replacement is never scanned again
    EXPECT_EQ(text, "aaaaaa");

    // FindNoCase returns the offset of a match that ignores case, 0 for an empty needle, and npos
    // when the needle is longer than the text.
    EXPECT_EQ(platform::FindNoCase("xx+ok", "+OK"), 2u);
    EXPECT_EQ(platform::FindNoCase("abc", ""), 0u);
    EXPECT_EQ(platform::FindNoCase("abc", "abcd"), std::string_view::npos);

    // DropNulBytes compacts the first n bytes in place, returns how many it kept and writes a NUL
    // after them. The trailing X bytes, and plain[3] being overwritten, show it reads no further
    // than n.
    char buffer[8] = {'a', '\0', 'b', '\0', '\0', 'c', 'X', 'X'};
    EXPECT_EQ(DropNulBytes(buffer, 6), 3u);
    EXPECT_STREQ(buffer, "abc");
    char plain[4] = {'a', 'b', 'c', 'X'};
    EXPECT_EQ(DropNulBytes(plain, 3), 3u);
    EXPECT_STREQ(plain, "abc");

    // Each lone LF, lone CR and LF CR pair becomes CR LF, while an existing CR LF stays one break:
    // "c\n\rd" gives a single break, not two.
    EXPECT_EQ(AdjustLineBreaks("a\nb\rc\n\rd\r\ne"), "a\r\nb\r\nc\r\nd\r\ne");
}
