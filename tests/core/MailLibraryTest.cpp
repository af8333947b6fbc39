/*
 * Tests the POP3 client calls against a ScriptedServer that plays a fixed list of steps and
 * records each command line it receives. Each test writes a script, opens a session on the
 * server's port, makes library calls, and then compares the return values, the commands the server
 * saw, and any bytes left on the socket. The fixture shortens the reply timeout and restores 60 s
 * afterwards, closing any session still open. Close also waits for the server to see the client
 * leave, so Received() is complete before it is checked. Several tests bound a call's duration
 * with Elapsed.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "platform/CodePage.h"
#include "platform/Socket.h"
#include "pop3/MailLibrary.h"
#include "support/ScriptedServer.h"

using testing_support::ScriptedServer;
using Steps = std::vector<ScriptedServer::Step>;
using namespace std::chrono_literals;

namespace {

// RFC 1939's own APOP example.
const char kGreeting[] = "+OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>\r\n";
// The APOP line the client must build from the greeting's timestamp and the password used below.
const char kApopLine[] = "APOP mrose c4c9334bac560ecc979e58001b3e22fb";

class MailLibrary : public ::testing::Test {
  protected:
    void SetUp() override { platform::SetReplyTimeout(3000ms); }
    void TearDown() override {
        if (session_) MailClose(session_);
        platform::SetReplyTimeout(60000ms);
    }
    // Returns false when MailOpen gave a null session.
    bool Open(const ScriptedServer& server) {
        session_ = MailOpen("127.0.0.1", server.Port());
        return session_ != nullptr;
    }
    // Closes the session and waits until the server has seen the client go,
    // so that Received() is complete.
    void Close(const ScriptedServer& server) {
        MailClose(session_);
        session_.reset();
        EXPECT_TRUE(server.WaitForSessionEnd());
    }
    MailSession session_;
};

// Reads exactly `count` raw bytes the way the workers do after a library
// call, or what arrived until the deadline.
std::string ReadRaw(const MailSession& session, std::size_t count) {
    // Waits in 100 ms slices, up to 5 s in all, and asks for no more than the bytes still missing,
    // so it never takes a byte past count off the socket.
    std::string out;
    auto deadline = std::chrono::steady_clock::now() + 5s;
    char buffer[256];
    while (out.size() < count && std::chrono::steady_clock::now() < deadline) {
        if (session->WaitReadable(std::chrono::steady_clock::now() + 100ms) != pop3::Io::kOk)
            continue;
        long n = session->Receive(buffer, std::min(sizeof buffer, count - out.size()));
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

// The end of a script whose session the test closes normally.
void AddQuit(Steps& steps) {
    // Appended after the steps under test, so the QUIT sent by Close is expected and answered.
    steps.push_back(ScriptedServer::Expect("QUIT"));
    steps.push_back(ScriptedServer::Send("+OK bye\r\n"));
}

template <typename F>
std::chrono::milliseconds Elapsed(F&& f) {
    auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start);
}

}  // namespace

TEST_F(MailLibrary, WholeSessionSendsExactlyTheseCommands) {
    ScriptedServer server(Steps{
        ScriptedServer::Send(kGreeting),
        ScriptedServer::Expect(kApopLine),
        ScriptedServer::Send("+OK maildrop has 2 messages\r\n"),
        ScriptedServer::Expect("STAT"),
        ScriptedServer::Send("+OK 2 320\r\n"),
        ScriptedServer::Expect("LIST 2"),
        ScriptedServer::Send("+OK 2 200\r\n"),
        ScriptedServer::Expect("UIDL 2"),
        ScriptedServer::Send("+OK 2 QhdPYR:00WBw1Ph7x7\r\n"),
        ScriptedServer::Expect("TOP 2 0"),
        ScriptedServer::Send("+OK\r\nSubject: =?ISO-2022-JP?B?GyRCOzNFREJATzobKEI=?=\r\n"
                             "From: Taro <taro@example.jp>\r\n..dotted: yes\r\n\r\n.\r\n"),
        ScriptedServer::Expect("DELE 2"),
        ScriptedServer::Send("+OK message 2 deleted\r\n"),
        ScriptedServer::Expect("NOOP"),
        ScriptedServer::Send("+OK\r\n"),
        ScriptedServer::Expect("QUIT"),
        ScriptedServer::Send("+OK bye\r\n"),
    });
    ASSERT_TRUE(Open(server));
    // Returns the message count from the STAT answer, 2 here.
    EXPECT_EQ(MailLogin(session_, "mrose", "tanstaaf", 1), 2);
    // The LIST size for message 2, not the total of 320 from STAT.
    EXPECT_EQ(MailGetSize(session_, 2), 200);
    std::string uid;
    EXPECT_EQ(MailGetUid(session_, 2, uid, 256), 0);
    EXPECT_EQ(uid, "QhdPYR:00WBw1Ph7x7");
    MailHeader header;
    EXPECT_EQ(MailGetHeader(session_, 2, header, 65536), 0);
    EXPECT_EQ(header.subject, platform::Cp932("山田太郎"));
    EXPECT_EQ(header.sender, "Taro <taro@example.jp>");
    // The reply has no Date header, so the date stays empty.
    EXPECT_EQ(header.date, "");
    // The doubled leading dot on the wire comes back as a single dot in the raw header.
    EXPECT_NE(header.raw.find("\r\n.dotted: yes\r\n"), std::string::npos) << header.raw;
    EXPECT_EQ(MailDelete(session_, 2), 0);
    // With a deletion pending, QUIT follows only a NOOP that shows the
    // session in step.
    EXPECT_EQ(MailClose(session_), CloseResult::kQuitAnswered);
    session_.reset();
    EXPECT_TRUE(server.WaitForSessionEnd());
    EXPECT_EQ(server.Failures(), std::vector<std::string>{});
    // Exactly these lines, in this order: the login sends only APOP and STAT, and each later call
    // sends one command.
    EXPECT_EQ(server.Received(), (std::vector<std::string>{kApopLine, "STAT", "LIST 2", "UIDL 2",
                                                           "TOP 2 0", "DELE 2", "NOOP", "QUIT"}));
}

TEST_F(MailLibrary, RefusedApopThenPlainRetrySucceeds) {
    ScriptedServer server(Steps{
        ScriptedServer::Send(kGreeting),
        ScriptedServer::Expect(kApopLine),
        ScriptedServer::Send("-ERR permission denied\r\n"),
        ScriptedServer::Login("mrose", "tanstaaf", "+OK 0 0\r\n"),
        ScriptedServer::Expect("QUIT"),
        ScriptedServer::Send("+OK\r\n"),
    });
    ASSERT_TRUE(Open(server));
    // The server refuses APOP. The failed login leaves the session able to take the plain USER and
    // PASS login that follows.
    EXPECT_LT(MailLogin(session_, "mrose", "tanstaaf", 1), 0);
    // The count comes from "+OK 0 0", so a successful login can return 0.
    EXPECT_EQ(MailLogin(session_, "mrose", "tanstaaf", 0), 0);
    Close(server);
    EXPECT_EQ(server.Failures(), std::vector<std::string>{});
}

TEST_F(MailLibrary, ApopWithoutTimestampSendsNothingAndPlainRetryWorks) {
    ScriptedServer server(Steps{
        ScriptedServer::Send("+OK ready\r\n"),
        ScriptedServer::Login("u", "p", "+OK 7 1000\r\n"),
        ScriptedServer::Expect("QUIT"),
        ScriptedServer::Send("+OK\r\n"),
    });
    ASSERT_TRUE(Open(server));
    // The greeting has no timestamp, so the APOP login fails before anything is sent; the script
    // expects no command for it.
    EXPECT_LT(MailLogin(session_, "u", "p", 1), 0);
    EXPECT_EQ(MailLogin(session_, "u", "p", 0), 7);
    Close(server);
    EXPECT_EQ(server.Failures(), std::vector<std::string>{});
}

TEST_F(MailLibrary, WrongPasswordAndLineBreaksInCredentialsFail) {
    ScriptedServer server(Steps{
        ScriptedServer::Send("+OK ready\r\n"),
        ScriptedServer::Expect("USER u"),
        ScriptedServer::Send("+OK\r\n"),
        ScriptedServer::Expect("PASS wrong"),
        ScriptedServer::Send("-ERR invalid password\r\n"),
        ScriptedServer::Expect("QUIT"),
        ScriptedServer::Send("+OK\r\n"),
    });
    ASSERT_TRUE(Open(server));
    // A password with a line break would smuggle in a second command.
    EXPECT_LT(MailLogin(session_, "u", "x\r\nDELE 1", 0), 0);
    // The first login sent nothing at all, so Received below holds a single "USER u".
    EXPECT_LT(MailLogin(session_, "u", "wrong", 0), 0);
    Close(server);
    EXPECT_EQ(server.Received(), (std::vector<std::string>{"USER u", "PASS wrong", "QUIT"}));
}

TEST_F(MailLibrary, ErrAnswersFailButKeepTheSessionUsable) {
    ScriptedServer server(Steps{
        ScriptedServer::Send("+OK ready\r\n"),
        ScriptedServer::Expect("LIST 9"),
        ScriptedServer::Send("-ERR no such message\r\n"),
        ScriptedServer::Expect("UIDL 9"),
        ScriptedServer::Send("-ERR no such message\r\n"),
        ScriptedServer::Expect("TOP 9 0"),
        ScriptedServer::Send("-ERR no such message\r\n"),
        ScriptedServer::Expect("DELE 9"),
        ScriptedServer::Send("-ERR no such message\r\n"),
        ScriptedServer::Expect("LIST 1"),
        ScriptedServer::Send("+OK 1 0\r\n"),
        ScriptedServer::Expect("LIST 1"),
        ScriptedServer::Send("+OK 1 1234\r\n"),
        ScriptedServer::Expect("QUIT"),
        ScriptedServer::Send("+OK\r\n"),
    });
    ASSERT_TRUE(Open(server));
    // Set beforehand so the test can see a failed call clear it.
    std::string uid = "stale";
    MailHeader header;
    EXPECT_LT(MailGetSize(session_, 9), 0);
    EXPECT_LT(MailGetUid(session_, 9, uid, 256), 0);
    EXPECT_EQ(uid, "");
    EXPECT_LT(MailGetHeader(session_, 9, header, 65536), 0);
    EXPECT_LT(MailDelete(session_, 9), 0);
    EXPECT_EQ(MailGetSize(session_, 1), 0);  // a zero size is a failure to the caller
    EXPECT_EQ(MailGetSize(session_, 1), 1234);
    Close(server);
    EXPECT_EQ(server.Failures(), std::vector<std::string>{});
}

TEST_F(MailLibrary, EveryCallLeavesTheSocketAtTheNextReply) {
    // Each reply is followed, in the same segment, by bytes that belong to
    // the next exchange: a worker reads them straight off the socket.
    const std::string next = "+OK next reply\r\n";
    ScriptedServer server(Steps{
        ScriptedServer::Send("+OK ready\r\n" + next),
        ScriptedServer::Expect("QUIT"),
        ScriptedServer::Send("+OK\r\n"),
    });
    ASSERT_TRUE(Open(server));
    // The bytes that followed the greeting are still on the socket after MailOpen.
    EXPECT_EQ(ReadRaw(session_, next.size()), next);
    Close(server);

    ScriptedServer server2(Steps{
        ScriptedServer::Send("+OK ready\r\n"),
        ScriptedServer::Login("u", "p", "+OK 3 900\r\n" + next),
        ScriptedServer::Expect("LIST 1"),
        ScriptedServer::Send("+OK 1 300\r\n" + next),
        ScriptedServer::Expect("UIDL 1"),
        ScriptedServer::Send("+OK 1 abc\r\n" + next),
        ScriptedServer::Expect("TOP 1 0"),
        // One byte per segment: the CR and LF of the end mark arrive apart.
        // The next reply waits until the header is read: a byte right
        // behind a body's end line is one nobody asked for.
        ScriptedServer::SendSplit("+OK\r\nSubject: s\r\n\r\n.\r\n", 1),
        ScriptedServer::Hold(),
        ScriptedServer::Send(next),
        ScriptedServer::Expect("DELE 1"),
        ScriptedServer::Send("+OK\r\n" + next),
        // Deletions pending: the session shows it is in step before QUIT.
        ScriptedServer::Expect("NOOP"),
        ScriptedServer::Send("+OK\r\n"),
        ScriptedServer::Expect("QUIT"),
        ScriptedServer::Send("+OK\r\n"),
    });
    session_ = MailOpen("127.0.0.1", server2.Port());
    ASSERT_TRUE(session_);
    EXPECT_EQ(MailLogin(session_, "u", "p", 0), 3);
    EXPECT_EQ(ReadRaw(session_, next.size()), next);
    EXPECT_EQ(MailGetSize(session_, 1), 300);
    EXPECT_EQ(ReadRaw(session_, next.size()), next);
    std::string uid;
    EXPECT_EQ(MailGetUid(session_, 1, uid, 256), 0);
    EXPECT_EQ(ReadRaw(session_, next.size()), next);
    MailHeader header;
    EXPECT_EQ(MailGetHeader(session_, 1, header, 65536), 0);
    EXPECT_EQ(header.subject, "s");
    // Nothing arrived behind the header, so the session counts as in step.
    EXPECT_TRUE(session_->InStep());
    // Only now does the server send the next reply, which ReadRaw then finds.
    server2.Release();
    EXPECT_EQ(ReadRaw(session_, next.size()), next);
    EXPECT_EQ(MailDelete(session_, 1), 0);
    EXPECT_EQ(ReadRaw(session_, next.size()), next);
    Close(server2);
    EXPECT_EQ(server2.Failures(), std::vector<std::string>{});
}

TEST_F(MailLibrary, HeaderRepliesAreTakenToTheirEndHoweverTheyArrive) {
    // The status line and the header are taken together when both are
    // queued; whatever the split, not one byte of the next reply goes.
    const std::string next = "+OK next reply\r\n";
    const std::string ok = "+OK\r\nSubject: s\r\n\r\n.\r\n";
    struct Case {
        const char* name;
        std::string reply;
        std::size_t chunk;  // bytes per write; 0: one write
        int result;         // of MailGetHeader (-2: refused)
    } cases[] = {
        {"whole, the next reply in the same write", ok + next, 0, 0},
        {"the status line cut in two", ok + next, 3, 0},
        {"the status line alone, then the header", ok + next, 5, 0},
        {"refused, the next reply in the same write", "-ERR no such message\r\n" + next, 0, -2},
    };
    for (const Case& c : cases) {
        // Each case gets its own server, paced 20 ms per write, and ends with a QUIT.
        Steps steps{ScriptedServer::Send("+OK ready\r\n"), ScriptedServer::Expect("TOP 1 0"),
                    ScriptedServer::SendPaced(c.reply, c.chunk, 20)};
        AddQuit(steps);
        ScriptedServer server(steps);
        ASSERT_TRUE(Open(server)) << c.name;
        MailHeader header;
        EXPECT_EQ(MailGetHeader(session_, 1, header, 65536), c.result) << c.name;
        EXPECT_EQ(header.subject, c.result == 0 ? "s" : "") << c.name;
        // Bytes behind a header nobody asked for are seen as such.
        EXPECT_EQ(session_->InStep(), c.result != 0) << c.name;
        EXPECT_EQ(ReadRaw(session_, next.size()), next) << c.name;
        Close(server);
        EXPECT_EQ(server.Failures(), std::vector<std::string>{}) << c.name;
    }
}

TEST_F(MailLibrary, StalledServerFailsWithinTheTimeout) {
    // 200 ms keeps the stall tests short, and the fixture restores the long timeout.
    platform::SetReplyTimeout(200ms);
    {
        ScriptedServer silent(Steps{ScriptedServer::Stall()});
        // Starts non-null, so the check below shows that MailOpen itself returned null.
        MailSession session = std::make_shared<pop3::Connection>(platform::SocketHandle());
        auto took = Elapsed([&] { session = MailOpen("127.0.0.1", silent.Port()); });
        EXPECT_EQ(session, nullptr);
        // Only an upper bound: a greeting that never comes must not hang the open.
        EXPECT_LT(took, 5000ms);
    }
    ScriptedServer server(Steps{
        ScriptedServer::Send("+OK ready\r\n"),
        ScriptedServer::Expect("LIST 1"),
        ScriptedServer::Send("+OK 1 3"),  // no line end, then silence
        ScriptedServer::Stall(),
    });
    ASSERT_TRUE(Open(server));
    int size = 1;
    auto took = Elapsed([&] { size = MailGetSize(session_, 1); });
    EXPECT_LT(size, 0);
    // The read waits out most of the 200 ms before giving up.
    EXPECT_GE(took, 150ms);
    EXPECT_LT(took, 5000ms);
    // The session is broken: no further waits, no QUIT into the void.
    std::string uid;
    took = Elapsed([&] {
        EXPECT_LT(MailGetUid(session_, 1, uid, 256), 0);
        MailClose(session_);
        session_.reset();
    });
    // Well under one timeout: the broken session fails at once and closes without waiting.
    EXPECT_LT(took, 150ms);
    // Nothing was sent after LIST 1, not even QUIT.
    EXPECT_EQ(server.Received(), std::vector<std::string>{"LIST 1"});
}

// A reply whose lines each come well within a wait's slice must not hold
// the window's events back for the whole reply: a chain of quick replies
// through a slow link adds up the same way.
TEST_F(MailLibrary, EventsAreHandledWhileAReplyTricklesIn) {
    std::string reply = "+OK\r\n";
    // Twelve header lines, X-Line-10 to X-Line-21.
    for (int n = 10; n < 22; ++n) reply += "X-Line-" + std::to_string(n) + ": trickle\r\n";
    reply += "\r\n.\r\n";
    ScriptedServer server(Steps{
        ScriptedServer::Send("+OK ready\r\n"),
        ScriptedServer::Expect("TOP 1 0"),
        // 12 lines of 21 bytes, one every 10 ms: 120 ms and more in all.
        ScriptedServer::SendPaced(reply, 21, 10),
    });
    ASSERT_TRUE(Open(server));
    int pumps = 0;
    // The pump counts each time the library hands control to foreground events. The direct call
    // and the reset below it leave only the pumps made during MailGetHeader in the count.
    pop3::SetForegroundPump([&pumps](bool) { ++pumps; });
    pop3::PumpForegroundEvents();
    pumps = 0;
    MailHeader header;
    std::chrono::milliseconds took{};
    int result = -1;
    took = Elapsed([&] { result = MailGetHeader(session_, 1, header, 65536); });
    // Removed before the checks, so a failing assertion leaves no pump behind for later tests.
    pop3::SetForegroundPump(nullptr);
    EXPECT_EQ(result, 0);
    EXPECT_NE(header.raw.find("X-Line-21: trickle"), std::string::npos) << header.raw;
    // If the reply arrived faster than this, the pump count below would prove nothing.
    ASSERT_GE(took, 100ms);
    // Each line came within a slice, so without the events' own clock
    // there would have been none.
    EXPECT_GE(pumps, 2) << took.count() << " ms";
}

TEST_F(MailLibrary, HeaderWithoutEndMarkFailsWithinTheTimeout) {
    platform::SetReplyTimeout(200ms);
    ScriptedServer server(Steps{
        ScriptedServer::Send("+OK ready\r\n"),
        ScriptedServer::Expect("TOP 1 0"),
        ScriptedServer::Send("+OK\r\nSubject: x\r\n\r\n"),
        ScriptedServer::Stall(),
    });
    ASSERT_TRUE(Open(server));
    MailHeader header;
    auto took = Elapsed([&] { EXPECT_LT(MailGetHeader(session_, 1, header, 65536), 0); });
    EXPECT_LT(took, 5000ms);
}

TEST_F(MailLibrary, ServerThatClosesFails) {
    ScriptedServer closes(Steps{ScriptedServer::Send("+OK ready\r\n"),
                                ScriptedServer::Expect("USER u"), ScriptedServer::Close()});
    ASSERT_GE(Open(closes), 0);
    EXPECT_LT(MailLogin(session_, "u", "p", 0), 0);
    MailClose(session_);
    session_.reset();

    ScriptedServer midHeader(
        Steps{ScriptedServer::Send("+OK ready\r\n"), ScriptedServer::Expect("TOP 1 0"),
              ScriptedServer::Send("+OK\r\nSubject: cut"), ScriptedServer::Close()});
    ASSERT_GE(Open(midHeader), 0);
    MailHeader header;
    EXPECT_LT(MailGetHeader(session_, 1, header, 65536), 0);

    // Closes before sending any greeting, so the open itself fails.
    ScriptedServer greetsAndGoes(Steps{ScriptedServer::Close()});
    EXPECT_EQ(MailOpen("127.0.0.1", greetsAndGoes.Port()), nullptr);
}

TEST_F(MailLibrary, BadRepliesGiveFailureCodes) {
    struct Case {
        const char* name;
        std::string reply;
    } cases[] = {
        {"garbage", "hello there\r\n"},
        {"NUL in the status", std::string("+OK 1 1\0"
                                          "00\r\n",
                                          12)},
        {"answer for another message", "+OK 2 100\r\n"},
        {"no size", "+OK 1\r\n"},
        {"size not a number", "+OK 1 12x\r\n"},
        {"size too large", "+OK 1 99999999999\r\n"},
        {"overlong line", "+OK 1 " + std::string(100000, '9') + "\r\n"},
    };
    for (const Case& c : cases) {
        Steps steps{ScriptedServer::Send("+OK ready\r\n"), ScriptedServer::Expect("LIST 1"),
                    ScriptedServer::Send(c.reply)};
        AddQuit(steps);
        ScriptedServer server(steps);
        ASSERT_GE(Open(server), 0) << c.name;
        EXPECT_LT(MailGetSize(session_, 1), 0) << c.name;
        MailClose(session_);
        session_.reset();
    }
    // Greetings that are not "+OK".
    for (const char* greeting : {"-ERR busy\r\n", "* OK IMAP4 ready\r\n"}) {
        ScriptedServer server(Steps{ScriptedServer::Send(greeting)});
        EXPECT_EQ(MailOpen("127.0.0.1", server.Port()), nullptr) << greeting;
    }
    // Answers each line it reads with "+OK", except the command after USER and PASS, which gets
    // "+OK many", a count that is not a number, so the login fails.
    ScriptedServer stat(Steps{ScriptedServer::Send("+OK\r\n"), ScriptedServer::ReadLine(),
                              ScriptedServer::Send("+OK\r\n"), ScriptedServer::ReadLine(),
                              ScriptedServer::Send("+OK\r\n"), ScriptedServer::ReadLine(),
                              ScriptedServer::Send("+OK many\r\n"), ScriptedServer::ReadLine(),
                              ScriptedServer::Send("+OK\r\n")});
    ASSERT_GE(Open(stat), 0);
    EXPECT_LT(MailLogin(session_, "u", "p", 0), 0);
}

TEST_F(MailLibrary, OverlongHeaderLineFailsWithoutGrowing) {
    ScriptedServer server(
        Steps{ScriptedServer::Send("+OK ready\r\n"), ScriptedServer::Expect("TOP 1 0"),
              ScriptedServer::Send("+OK\r\nX-Junk: " + std::string(3 * 1024 * 1024, 'j'))});
    ASSERT_TRUE(Open(server));
    MailHeader header;
    EXPECT_LT(MailGetHeader(session_, 1, header, 65536), 0);
}

TEST_F(MailLibrary, OutputsAreCutToTheirCapacity) {
    std::string subject = platform::Cp932("件名件名件名件名件名");
    ScriptedServer server(Steps{
        ScriptedServer::Send("+OK ready\r\n"),
        ScriptedServer::Expect("UIDL 1"),
        ScriptedServer::Send("+OK 1 " + std::string(300, 'u') + "\r\n"),
        ScriptedServer::Expect("TOP 1 0"),
        ScriptedServer::Send(
            "+OK\r\nSubject: =?UTF-8?B?5Lu25ZCN5Lu25ZCN5Lu25ZCN5Lu25ZCN5Lu25ZCN?=\r\n"
            "Date: Tue, 02 Jan 2024 03:04:05 +0000\r\n"
            "From: a" +
            std::string(1, '\0') + "b@example.jp\r\n.\r\n"),
    });
    ASSERT_TRUE(Open(server));
    std::string uid;
    EXPECT_EQ(MailGetUid(session_, 1, uid, 256), 0);
    // A capacity of 256 leaves room for 255 characters of the ID.
    EXPECT_EQ(uid, std::string(255, 'u'));
    MailHeader header;
    // A capacity of 10 limits every header output.
    EXPECT_EQ(MailGetHeader(session_, 1, header, 10), 0);
    // 9 bytes: four double-byte characters, never half of the fifth.
    EXPECT_EQ(header.subject, subject.substr(0, 8));
    EXPECT_EQ(header.date, "");  // no room for the 19 characters
    // The raw header is cut as well.
    EXPECT_LE(header.raw.size(), 9u);
    // The NUL inside the From line is not passed on.
    EXPECT_EQ(header.raw.find('\0'), std::string::npos);
}

TEST_F(MailLibrary, OpenFailsWithoutAServer) {
    int port = 0;
    {
        // The server is destroyed at the end of this block, so its port has no listener and the
        // connect is refused.
        ScriptedServer gone(Steps{});
        port = gone.Port();
    }
    EXPECT_EQ(MailOpen("127.0.0.1", port), nullptr);  // refused
    EXPECT_EQ(MailOpen("", 110), nullptr);
    // The .invalid top-level domain is reserved and never resolves.
    EXPECT_EQ(MailOpen("no-such-host.invalid", 110), nullptr);
    // "localhost" may resolve to ::1 first; the IPv4 address still serves.
    ScriptedServer live(Steps{ScriptedServer::Send("+OK ready\r\n")});
    session_ = MailOpen("localhost", live.Port());
    EXPECT_TRUE(session_);
}
