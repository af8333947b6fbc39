// Where a multi-line reply ends: the matcher on its own, then every reader
// that reads a multi-line reply (listing, message fetch, header, pipelined
// header) against a peer that sends something after the end line, split at
// every position across two receives. Each must keep exactly the bytes in
// front of the first end line, and a connection that got anything after it
// must refuse to send a command that commits.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/Files.h"
#include "pop3/MailLibrary.h"
#include "pop3/ReplyEnd.h"
#include "support/ScriptedServer.h"
#include "support/WorkerTestSupport.h"
#include "workers/ReplyReader.h"
#include "workers/Workers.h"

using pop3::ReplyEnd;
using testing_support::ClientConnection;
using testing_support::ReplyTimeoutFor;
using testing_support::ScriptedServer;
using testing_support::TempProgramFolder;
using S = ScriptedServer;
using Steps = std::vector<ScriptedServer::Step>;
using namespace std::chrono_literals;

TEST(ReplyEnd, EndsAtTheFirstEndLineWhereverTheBytesAreCut) {
    struct Case {
        std::string reply;   // what follows the status line
        std::size_t length;  // bytes of the reply, the end line included; 0: no end yet
        std::size_t text;    // bytes in front of the end line's leading line break
        ReplyEnd::Form form;
    } cases[] = {
        {"a\r\nb\r\n.\r\n", 9, 4, ReplyEnd::Form::kCrLf},
        {"a\r\nb\r\n.\r\n+OK\r\n", 9, 4, ReplyEnd::Form::kCrLf},
        {"a\r\n.\r\n.\r\n", 6, 1, ReplyEnd::Form::kCrLf},
        {".\r\n.\r\n", 3, 0, ReplyEnd::Form::kCrLf},  // an empty message
        {".\n", 2, 0, ReplyEnd::Form::kLf},
        {"a\nb\n.\nstray", 6, 3, ReplyEnd::Form::kLf},
        {"a\r\n..\r\n...\r\n.\r\n", 15, 10, ReplyEnd::Form::kCrLf},  // dot-stuffed lines
        {"a\n.\r\n", 5, 1, ReplyEnd::Form::kMixed},  // the last line ended by LF alone
        // Once a CR has come, bare line breaks are text.
        {"a\r\nb\n.\nc\r\n.\r\n", 13, 8, ReplyEnd::Form::kCrLf},
        {"a\r\n.\n", 0, 0, ReplyEnd::Form::kMixed},
        {"a\r.\rx", 0, 0, ReplyEnd::Form::kMixed},
        {"a\r\n.x\r\n", 0, 0, ReplyEnd::Form::kMixed},
        {"a\r\n.\r", 0, 0, ReplyEnd::Form::kMixed},  // the LF may still come
        {"a.\r\n", 0, 0, ReplyEnd::Form::kMixed},
    };
    // Every split into two and three receives: each terminator form cut at
    // each of its positions, and every pair of positions.
    for (const Case& c : cases) {
        const std::string_view reply(c.reply);
        for (std::size_t first = 0; first <= reply.size(); ++first) {
            for (std::size_t second = first; second <= reply.size(); ++second) {
                SCOPED_TRACE(testing::Message() << "reply " << testing::PrintToString(c.reply)
                                                << ", cut at " << first << " and " << second);
                ReplyEnd end;
                std::size_t taken = end.Feed(reply.substr(0, first));
                taken += end.Feed(reply.substr(first, second - first));
                taken += end.Feed(reply.substr(second));
                EXPECT_EQ(taken, c.length == 0 ? c.reply.size() : c.length);
                ASSERT_EQ(end.Ended(), c.length != 0);
                if (!end.Ended()) continue;
                EXPECT_EQ(end.TextBytes(), c.text);
                EXPECT_EQ(end.ReplyBytes(), c.length);
                EXPECT_EQ(end.form(), c.form);
                EXPECT_EQ(end.Feed("more"), 0u);
            }
        }
    }
}

namespace {

const std::string kBody = "Subject: one\r\nX-Two: 2\r\n";
const std::string kEnd = ".\r\n";

// What one reader made of the reply.
struct ReaderResult {
    bool ok = false;
    std::string text;
};

// A reader sends its own command (if any) and reads one multi-line reply.
struct Reader {
    const char* name;
    const char* command;  // the line the server expects first, or empty
    // The text a reader yields for kBody.
    std::string expected;
    std::function<ReaderResult(const MailSession&)> read;
};

std::vector<Reader> Readers() {
    return {
        {"listing", "", "Subject: one\r\nX-Two: 2",
         [](const MailSession& session) {
             ReaderResult r;
             platform::MutexLock lock(session->WorkerLock());
             if (ReadStatusLine(*session, pop3::ReplyDeadline()) != 1) return r;
             r.ok = ReadListBody(*session, r.text, 1024) == 1;
             return r;
         }},
        {"message fetch", "RETR 1", kBody + kEnd,
         [](const MailSession& session) {
             ReaderResult r;
             std::vector<char> buffer(51200);
             r.ok = RunFetch(session, 1, buffer.data(), buffer.size(), 1) == 1;
             platform::ReadFileBytes(TempFilePath(), r.text);
             platform::DeleteFile(TempFilePath());
             return r;
         }},
        {"header", "TOP 1 0", kBody,
         [](const MailSession& session) {
             MailHeader header;
             ReaderResult r;
             r.ok = MailGetHeader(session, 1, header, 4096) == 0;
             r.text = header.raw;
             return r;
         }},
        {"pipelined header", "TOP 1 0", kBody,
         [](const MailSession& session) {
             HeaderPipeline pipeline(session, {1});
             MailHeader header;
             ReaderResult r;
             r.ok = pipeline.Take(1, header, 4096) == 0;
             r.text = header.raw;
             return r;
         }},
    };
}

// One reader against a server that sends `wire` in two parts, cut at
// `cut`, the second once the first has been taken (or the reader is done).
struct CutRead {
    static Steps Script(const Reader& reader, const std::string& wire, std::size_t cut) {
        Steps script;
        if (*reader.command) script.push_back(S::Expect(reader.command));
        script.push_back(S::Send(wire.substr(0, cut)));
        script.push_back(S::Hold());
        script.push_back(S::Send(wire.substr(cut)));
        return script;
    }

    CutRead(const Reader& reader, const std::string& wire, std::size_t cut)
        : server(Script(reader, wire, cut)), client(server) {
        const MailSession& session = client.Socket();
        std::atomic<bool> done{false};
        std::thread releaser(
            [&] { EXPECT_TRUE(testing_support::ReleaseOnceTaken(server, client, &done)); });
        result = reader.read(session);
        inStepAfterRead = session->InStep();
        done.store(true);
        releaser.join();
    }

    ScriptedServer server;
    ClientConnection client;
    ReaderResult result;
    bool inStepAfterRead = false;
};

}  // namespace

TEST(ReplyEnd, EveryReaderStopsAtTheFirstEndLineAndWhatFollowsForbidsACommit) {
    ReplyTimeoutFor timeout(2s);
    TempProgramFolder folder;
    const std::string status = "+OK\r\n";
    const std::string reply = status + kBody + kEnd;
    const struct {
        const char* name;
        std::string bytes;
    } tails[] = {
        {"nothing", ""},
        {"a second reply", "+OK\r\nSubject: two\r\n.\r\n"},
        {"a second end line", ".\r\n"},
        {"stray bytes", "junk"},
    };
    for (const Reader& reader : Readers()) {
        for (const auto& tail : tails) {
            const std::string wire = reply + tail.bytes;
            for (std::size_t cut = 1; cut < wire.size(); ++cut) {
                SCOPED_TRACE(testing::Message()
                             << reader.name << ", followed by " << tail.name << ", cut at " << cut);
                CutRead run(reader, wire, cut);
                const ReaderResult& result = run.result;
                const MailSession& session = run.client.Socket();
                const bool inStepAfterRead = run.inStepAfterRead;
                ScriptedServer& server = run.server;

                EXPECT_TRUE(result.ok);
                EXPECT_EQ(result.text, reader.expected);
                if (tail.bytes.empty()) {
                    EXPECT_TRUE(session->InStep()) << session->WhyOutOfStep();
                    EXPECT_FALSE(session->HasUnreadBytes());
                    continue;
                }
                // Bytes after the end line that came with it: the reader
                // itself finds them.
                if (cut > reply.size()) {
                    EXPECT_FALSE(inStepAfterRead);
                }
                // Wherever they came, nothing that commits goes out.
                const auto deadline = std::chrono::steady_clock::now() + 5s;
                while (session->InStep() && !session->HasUnreadBytes() &&
                       std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(1ms);
                EXPECT_NE(MailDelete(session, 1), 0);
                for (const std::string& line : server.Received())
                    EXPECT_NE(line.rfind("DELE", 0), 0u) << line;
            }
        }
    }
}

// A last line ended by LF alone and then "." CR LF ends the reply, but the
// server's line breaks no longer show where it meant to stop: every reader
// takes the reply to that end line, and none leaves the session fit for a
// command that commits.
TEST(ReplyEnd, EveryReaderTakesAMixedEndLineAsTheEndAndForbidsACommit) {
    ReplyTimeoutFor timeout(2s);
    TempProgramFolder folder;
    const std::string wire = "+OK\r\nSubject: one\r\nX-Two: 2\n.\r\n";
    for (const Reader& reader : Readers()) {
        for (std::size_t cut = 1; cut < wire.size(); ++cut) {
            SCOPED_TRACE(testing::Message() << reader.name << ", cut at " << cut);
            CutRead run(reader, wire, cut);
            const MailSession& session = run.client.Socket();
            EXPECT_TRUE(run.result.ok);
            EXPECT_FALSE(session->InStep());
            EXPECT_FALSE(session->HasUnreadBytes());
            EXPECT_NE(MailDelete(session, 1), 0);
            for (const std::string& line : run.server.Received())
                EXPECT_NE(line.rfind("DELE", 0), 0u) << line;
        }
    }
}
