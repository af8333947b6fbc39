// A POP3 peer for tests that follows a script: it listens on 127.0.0.1 with
// an ephemeral port, accepts one connection after another, and for each runs
// the steps in order. It records every line the client sent, so a test can
// assert the exact command sequence.
//
// Steps:
//   Send(bytes)            one write of the bytes
//   SendSplit(bytes, n)    writes of n bytes each, flushed one by one
//   SendPaced(bytes, n, ms) writes of n bytes each, `ms` apart: a server
//                          that trickles
//   Expect(line)           read one line (without CR LF); a mismatch is
//                          recorded as a failure and ends the session
//   ReadLine()             read one line whatever it holds
//   Stall()                stop reading and writing until the client closes
//                          or Stop() is called
//   Close()                close the connection now
//   Hold()                 wait until Release() is called; whatever the
//                          client sent meanwhile is recorded (SentWhileHeld)
//   Login(user, password, stat)
//                          a plain login accepted: Expect("USER user"),
//                          "+OK", Expect("PASS password"), "+OK",
//                          Expect("STAT"), then `stat` sent
//   Login(stat)            the same, whatever user name and password come
// After the last step the server reads and records lines until the client
// closes.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Socket.h"

namespace testing_support {

class ScriptedServer {
  public:
    struct Step {
        enum Kind { kSend, kExpect, kReadLine, kStall, kClose, kHold, kSteps } kind;
        std::string bytes;
        std::size_t chunk = 0;         // kSend: bytes per write, 0 = all at once
        int pauseMs = 2;               // kSend with a chunk: time between writes
        std::vector<Step> steps = {};  // kSteps: run in its place
    };
    static Step Send(std::string bytes) { return {Step::kSend, std::move(bytes), 0}; }
    static Step SendSplit(std::string bytes, std::size_t n) {
        return {Step::kSend, std::move(bytes), n};
    }
    static Step SendPaced(std::string bytes, std::size_t n, int ms) {
        return {Step::kSend, std::move(bytes), n, ms};
    }
    static Step Expect(std::string line) { return {Step::kExpect, std::move(line), 0}; }
    static Step ReadLine() { return {Step::kReadLine, {}, 0}; }
    static Step Stall() { return {Step::kStall, {}, 0}; }
    static Step Close() { return {Step::kClose, {}, 0}; }
    static Step Hold() { return {Step::kHold, {}, 0}; }
    static Step Login(const std::string& user, const std::string& password, std::string stat) {
        return {Step::kSteps,
                {},
                0,
                2,
                {Expect("USER " + user), Send("+OK\r\n"), Expect("PASS " + password),
                 Send("+OK\r\n"), Expect("STAT"), Send(std::move(stat))}};
    }
    static Step Login(std::string stat) {
        return {Step::kSteps,
                {},
                0,
                2,
                {ReadLine(), Send("+OK\r\n"), ReadLine(), Send("+OK\r\n"), ReadLine(),
                 Send(std::move(stat))}};
    }

    // `sessions` holds one script per connection, in order; later
    // connections reuse the last script.
    explicit ScriptedServer(std::vector<std::vector<Step>> sessions);
    explicit ScriptedServer(std::vector<Step> script)
        : ScriptedServer(std::vector<std::vector<Step>>{std::move(script)}) {}
    ~ScriptedServer();

    int Port() const { return port_; }

    // Lines the client sent, in order, over all connections.
    std::vector<std::string> Received() const;
    // Mismatches of Expect steps ("expected X, got Y").
    std::vector<std::string> Failures() const;
    // Waits (up to `timeoutMs`) until `count` lines have been received.
    bool WaitForLines(std::size_t count, int timeoutMs = 5000) const;
    // Waits until the client closed the current connection.
    bool WaitForSessionEnd(int timeoutMs = 5000) const;

    void Stop();

    // Waits (up to `timeoutMs`) until a Hold step is waiting.
    bool WaitUntilHeld(int timeoutMs = 5000) const;
    // Lets a Hold step go on.
    void Release();
    // Bytes the client had sent when each Hold step was released (empty
    // strings when it sent nothing while held).
    std::vector<std::string> SentWhileHeld() const;

  private:
    void Run();
    void Serve(int client, const std::vector<Step>& script);
    bool ReadOneLine(int client, std::string& line);

    std::vector<std::vector<Step>> sessions_;
    platform::SocketHandle listener_;
    platform::WakeSignal wake_;
    int port_ = 0;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> received_;
    std::vector<std::string> failures_;
    int sessionsEnded_ = 0;
    int sessionsStarted_ = 0;
    bool stopping_ = false;
    bool released_ = false;
    bool holding_ = false;
    std::vector<std::string> sentWhileHeld_;
    std::string pending_;  // bytes read past a line end (server thread only)
    std::thread thread_;
};

}  // namespace testing_support
