// The connect-and-list sequence against a scripted POP3 peer, without a
// window: a listing that meets a fault or a stop ends, and a session out of
// step is closed without QUIT.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/CodePage.h"
#include "session/ListingRun.h"
#include "support/ScriptedServer.h"
#include "support/WorkerTestSupport.h"

using testing_support::PumpFor;
using testing_support::ReplyTimeoutFor;
using testing_support::ScriptedServer;
using testing_support::TempProgramFolder;
using S = ScriptedServer;
using Steps = std::vector<ScriptedServer::Step>;
using namespace std::chrono_literals;

namespace {

class RecordingView : public ListingView {
  public:
    void ShowProgress(int number, int) override {
        if (onProgress) onProgress(number);
    }
    bool StopRequested() const override { return stop; }
    void TablesFetched(int count) override { tablesFor = count; }
    void AddRow(MessageRow row) override { rows.push_back(std::move(row)); }

    std::function<void(int)> onProgress;
    bool stop = false;
    int tablesFor = 0;
    std::vector<MessageRow> rows;
};

// Greeting, plain login, two messages, both tables.
Steps LoginAndTables() {
    return {S::Send("+OK ready\r\n"),
            S::Expect("USER u"),
            S::Send("+OK\r\n"),
            S::Expect("PASS p"),
            S::Send("+OK\r\n"),
            S::Expect("STAT"),
            S::Send("+OK 2 600\r\n"),
            S::Expect("LIST"),
            S::Send("+OK\r\n1 300\r\n2 300\r\n.\r\n"),
            S::Expect("UIDL"),
            S::Send("+OK\r\n1 id-one\r\n2 id-two\r\n.\r\n")};
}

// The first `count` steps of the login and the tables.
Steps LoginUpTo(std::size_t count) {
    Steps steps = LoginAndTables();
    steps.resize(count);
    return steps;
}

Steps With(Steps steps, std::initializer_list<ScriptedServer::Step> more) {
    steps.insert(steps.end(), more);
    return steps;
}

// Plain login as "u" / "p" to the server.
ListingRequest RequestFor(const ScriptedServer& server) {
    ListingRequest request;
    request.account.host = "127.0.0.1";
    request.account.port = server.Port();
    request.account.user = "u";
    request.account.password = "p";
    return request;
}

const std::string kHeader = "+OK\r\nSubject: s\r\nFrom: a@example.jp\r\n\r\n.\r\n";

}  // namespace

TEST(ListingRun, EndsOnFaultsAndClosesWithoutQuitWhenOutOfStep) {
    ReplyTimeoutFor timeout(300ms);
    TempProgramFolder folder;
    struct Case {
        const char* name;
        Steps script;
        ListingEnd end;
        bool quit;      // whether QUIT was sent
        bool unsteady;  // the box says why the session became unreliable
        std::size_t rows;
    } cases[] = {
        {"healthy",
         With(LoginAndTables(), {S::Expect("TOP 1 0"), S::Send(kHeader), S::Expect("TOP 2 0"),
                                 S::Send(kHeader)}),
         ListingEnd::kListed, false, false, 2},
        {"a header that stops arriving",
         With(LoginAndTables(), {S::Expect("TOP 1 0"), S::Send("+OK\r\nSubject: s\r\n"),
                                 S::Stall()}),
         ListingEnd::kHeaderFailed, false, true, 0},
        {"a header answered -ERR: in step, QUIT",
         With(LoginAndTables(), {S::Expect("TOP 1 0"), S::Send("-ERR gone\r\n"),
                                 S::Expect("QUIT"), S::Send("+OK\r\n")}),
         ListingEnd::kHeaderFailed, true, false, 0},
        {"a size list that floods past its cap",
         With(LoginUpTo(8), {S::Send("+OK\r\n" + std::string(2 * 256 + 70000, '9'))}),
         ListingEnd::kSizeFailed, false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(c.script);
        RecordingView view;
        MailSession session;
        const ListingResult result = RunListing(RequestFor(server), session, view);
        EXPECT_EQ(result.end, c.end);
        EXPECT_EQ(view.rows.size(), c.rows);
        if (c.end == ListingEnd::kListed) {
            ASSERT_TRUE(session);
            MailClose(session);
        } else {
            EXPECT_FALSE(session);
        }
        ASSERT_TRUE(server.WaitForSessionEnd());
        const std::vector<std::string> lines = server.Received();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "QUIT"),
                  c.quit || c.end == ListingEnd::kListed ? 1 : 0);
        EXPECT_TRUE(server.Failures().empty());
        const std::string text = platform::Cp932ToUtf8(ListingFailureText(result));
        EXPECT_EQ(text.find("QUIT を送らずに切断しました") != std::string::npos, c.unsteady)
            << text;
    }
}

TEST(ListingRun, StopWhileAHeaderIsAwaitedEndsAtOnceWithoutQuit) {
    ReplyTimeoutFor timeout(5s);  // the stop, not a time-out, ends the wait
    TempProgramFolder folder;
    ScriptedServer server(With(LoginAndTables(), {S::Expect("TOP 1 0"), S::Stall()}));
    RecordingView view;
    MailSession session;
    MailSession* live = &session;
    PumpFor pump([&] {
        if (*live && server.Received().size() == 6) (*live)->RequestStop();
    });
    const ListingResult result = RunListing(RequestFor(server), session, view);
    EXPECT_EQ(result.end, ListingEnd::kStopped);
    EXPECT_TRUE(ListingFailureText(result).empty());  // a stop has no box
    EXPECT_FALSE(session);
    ASSERT_TRUE(server.WaitForSessionEnd());
    EXPECT_EQ(server.Received(),
              (std::vector<std::string>{"USER u", "PASS p", "STAT", "LIST", "UIDL", "TOP 1 0"}));
}
