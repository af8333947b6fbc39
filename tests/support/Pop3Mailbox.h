// A POP3 server for tests that serves a mailbox (RFC 1939 with APOP, UIDL,
// TOP and the host product's OIDL) on 127.0.0.1 with an ephemeral port. It
// answers commands by their content, so the client may ask in any order,
// and records every line the client sent.
//
// One connection at a time. Deletions take effect at QUIT.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Socket.h"

namespace testing_support {

struct MailboxMessage {
    std::string uid;
    std::string text;  // the whole message, lines ended by CR LF
};

class Pop3Mailbox {
  public:
    struct Options {
        std::string user = "user";
        std::string password = "secret";
        bool acceptApop = true;  // false: APOP answers -ERR
        bool uidl = true;        // false: UIDL and OIDL answer -ERR
        // The CAPA reply's lines (RFC 2449); empty: CAPA answers -ERR.
        std::vector<std::string> capabilities;
    };

    Pop3Mailbox(std::vector<MailboxMessage> messages, Options options);
    explicit Pop3Mailbox(std::vector<MailboxMessage> messages)
        : Pop3Mailbox(std::move(messages), Options{}) {}
    ~Pop3Mailbox();

    int Port() const { return port_; }

    // Lines the client sent, in order, over all connections.
    std::vector<std::string> Received() const;
    // Whether some received line starts with `prefix`.
    bool ReceivedLineStartingWith(const std::string& prefix) const;

    // The unique IDs of the messages still in the mailbox (deletions take
    // effect at QUIT).
    std::vector<std::string> RemainingUids() const;
    // A message's text as RETR sends it after the status line: dot-stuffed,
    // ended by the terminator line.
    static std::string WireForm(const std::string& text);

    // Called on the server's thread with each line, before it is answered.
    void SetCommandHook(std::function<void(const std::string&)> hook);

    // A message of `bodyLines` lines with the given header fields.
    static MailboxMessage Message(const std::string& uid, const std::string& from,
                                  const std::string& subject, const std::string& date,
                                  int bodyLines = 3, const std::string& extraHeader = "");

  private:
    void Run();
    void Serve(int client);
    struct Session {
        std::string user;
        bool authorised = false;
        bool quit = false;
        std::vector<bool> deleted;
    };
    std::string Answer(const std::string& line, Session& session);

    std::vector<MailboxMessage> messages_;  // replaced under mutex_; the server thread reads
    Options options_;
    std::string timestamp_;
    platform::SocketHandle listener_;
    platform::WakeSignal wake_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::vector<std::string> received_;
    std::function<void(const std::string&)> hook_;
    std::thread thread_;
};

}  // namespace testing_support
