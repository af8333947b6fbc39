// One POP3 session of mfd-localpop (RFC 1939 plus OIDL): the commands of
// one client in, the replies out. Sockets stay outside; this class only
// turns command lines into reply bytes.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "tools/localpop/Maildrop.h"

namespace localpop {

// Mailboxes in use by a session: a second login to the same mailbox is
// refused, as RFC 1939 asks. Shared by the session threads.
class MailboxLocks {
  public:
    bool TryLock(const std::string& user);
    void Unlock(const std::string& user);

  private:
    std::mutex mutex_;
    std::set<std::string> locked_;  // guarded by mutex_
};

class Pop3Session {
  public:
    Pop3Session(const std::vector<MailboxConfig>& mailboxes, MailboxLocks& locks,
                std::string timestamp);
    ~Pop3Session();  // ends without QUIT: nothing is deleted
    Pop3Session(const Pop3Session&) = delete;
    Pop3Session& operator=(const Pop3Session&) = delete;

    // "+OK ... <timestamp>\r\n"; the timestamp serves APOP.
    std::string Greeting() const;

    // The complete reply to one command line (without its CR LF).
    std::string Handle(const std::string& line);

    // True after QUIT.
    bool Finished() const { return finished_; }

    // The line as it may be logged: passwords and digests masked.
    static std::string LoggedForm(const std::string& line);

  private:
    std::string Authorize(const std::string& verb, const std::vector<std::string>& args);
    std::string Transact(const std::string& verb, const std::vector<std::string>& args);
    std::string LogIn(const MailboxConfig& mailbox);
    const MailboxConfig* FindMailbox(const std::string& user) const;
    // The message named by `arg`, or null with `error` set.
    Message* Select(const std::string& arg, std::string& error);
    std::string Listing(const std::vector<std::string>& args, bool uidl, bool oidl);
    std::string Quit();

    const std::vector<MailboxConfig>& mailboxes_;
    MailboxLocks& locks_;
    std::string timestamp_;
    std::string user_;                        // from USER, until PASS
    const MailboxConfig* mailbox_ = nullptr;  // set once logged in
    std::vector<Message> messages_;
    bool finished_ = false;
};

}  // namespace localpop
