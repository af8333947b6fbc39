/*
 * Implements the POP3 command state machine. Handle splits a line into words, upper-cases the
 * verb, and routes it to Authorize until LogIn sets mailbox_, then to Transact. MailboxLocks is a
 * mutex-guarded set of upper-cased user names shared by all sessions. The lock is taken in LogIn
 * and released in Quit or in the destructor. Messages are scanned once at login; DELE only marks
 * them, and files are removed at QUIT, so a session dropped without QUIT deletes nothing.
 */
#include "tools/localpop/Pop3Session.h"

#include "platform/Digest.h"
#include "platform/Files.h"
#include "platform/Text.h"

namespace localpop {
namespace {

// Runs of spaces or tabs collapse, so "LIST   2" gives two words and a blank line gives none.
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < line.size()) {
        std::size_t start = line.find_first_not_of(" \t", at);
        if (start == std::string::npos) break;
        std::size_t end = line.find_first_of(" \t", start);
        if (end == std::string::npos) end = line.size();
        words.push_back(line.substr(start, end - start));
        at = end;
    }
    return words;
}

// Compares through the same upper-casing as the lock keys, so lookup and locking agree on one
// name.
bool SameUser(const std::string& a, const std::string& b) {
    return platform::AnsiUpperCase(a) == platform::AnsiUpperCase(b);
}

}  // namespace

bool MailboxLocks::TryLock(const std::string& user) {
    std::lock_guard<std::mutex> lock(mutex_);
    // insert reports false when the name is already present, so a second login to "bob" or "BOB"
    // is refused.
    return locked_.insert(platform::AnsiUpperCase(user)).second;
}

void MailboxLocks::Unlock(const std::string& user) {
    std::lock_guard<std::mutex> lock(mutex_);
    locked_.erase(platform::AnsiUpperCase(user));
}

Pop3Session::Pop3Session(const std::vector<MailboxConfig>& mailboxes, MailboxLocks& locks,
                         std::string timestamp)
    : mailboxes_(mailboxes), locks_(locks), timestamp_(std::move(timestamp)) {}

Pop3Session::~Pop3Session() {
    // A session dropped while logged in frees its lock; marked deletions are lost because Quit
    // never ran.
    if (mailbox_ != nullptr) locks_.Unlock(mailbox_->user);
}

std::string Pop3Session::Greeting() const {
    return "+OK mfd-localpop ready " + timestamp_ + "\r\n";
}

std::string Pop3Session::LoggedForm(const std::string& line) {
    std::vector<std::string> words = Words(line);
    if (words.empty()) return line;
    std::string verb = platform::AnsiUpperCase(words[0]);
    // Masks every argument, including a password containing blanks.
    if (verb == "PASS") return "PASS ****";
    if (verb == "APOP") return "APOP " + (words.size() > 1 ? words[1] : std::string()) + " ****";
    return line;
}

std::string Pop3Session::Handle(const std::string& line) {
    // After QUIT, every further line is refused.
    if (finished_) return "-ERR session ended\r\n";
    std::vector<std::string> words = Words(line);
    if (words.empty()) return "-ERR empty command\r\n";
    std::string verb = platform::AnsiUpperCase(words[0]);
    words.erase(words.begin());
    if (verb == "QUIT") return Quit();
    // NOOP before login falls through to Authorize and gets "-ERR not logged in".
    if (verb == "NOOP" && mailbox_ != nullptr) return "+OK\r\n";
    return mailbox_ == nullptr ? Authorize(verb, words) : Transact(verb, words);
}

const MailboxConfig* Pop3Session::FindMailbox(const std::string& user) const {
    for (const MailboxConfig& mailbox : mailboxes_) {
        if (SameUser(mailbox.user, user)) return &mailbox;
    }
    return nullptr;
}

std::string Pop3Session::LogIn(const MailboxConfig& mailbox) {
    // The lock is taken before mailbox_ is set, so a refused login leaves the session in the
    // authorization state.
    if (!locks_.TryLock(mailbox.user)) return "-ERR [IN-USE] maildrop already locked\r\n";
    mailbox_ = &mailbox;
    // A snapshot of the folder: files added later are not seen by this session.
    messages_ = ScanMessages(mailbox.folder);
    long long octets = 0;
    for (const Message& message : messages_) octets += message.size;
    return "+OK " + std::to_string(messages_.size()) + " messages (" + std::to_string(octets) +
           " octets)\r\n";
}

std::string Pop3Session::Authorize(const std::string& verb, const std::vector<std::string>& args) {
    if (verb == "USER") {
        if (args.size() != 1) return "-ERR usage: USER name\r\n";
        user_ = args[0];
        return "+OK\r\n";
    }
    if (verb == "PASS") {
        // user_ is cleared before any check, so after any PASS, failed or not, the client must
        // send USER again.
        std::string user = user_;
        user_.clear();
        if (user.empty()) return "-ERR USER first\r\n";
        const MailboxConfig* mailbox = FindMailbox(user);
        // PASS takes the rest of the line: a password may hold blanks.
        std::string password;
        // Rejoins with single spaces, so tabs or runs of blanks inside a password become one
        // space.
        for (std::size_t i = 0; i < args.size(); ++i) password += (i ? " " : "") + args[i];
        // An unknown user and a wrong password get the same reply.
        if (mailbox == nullptr) return "-ERR authentication failed\r\n";
        std::string expected = ReadMailboxPassword(mailbox->folder);
        // An empty or missing password file never allows login, even with an empty PASS.
        if (expected.empty() || password != expected) return "-ERR authentication failed\r\n";
        return LogIn(*mailbox);
    }
    if (verb == "APOP") {
        if (args.size() != 2) return "-ERR usage: APOP name digest\r\n";
        const MailboxConfig* mailbox = FindMailbox(args[0]);
        if (mailbox == nullptr) return "-ERR authentication failed\r\n";
        std::string expected = ReadMailboxPassword(mailbox->folder);
        // The client's digest is lower-cased, then compared with Md5Hex over the greeting
        // timestamp followed by the password.
        if (expected.empty() ||
            platform::AnsiLowerCase(args[1]) != platform::Md5Hex(timestamp_ + expected))
            return "-ERR authentication failed\r\n";
        return LogIn(*mailbox);
    }
    return "-ERR not logged in\r\n";
}

Message* Pop3Session::Select(const std::string& arg, std::string& error) {
    long long number = 0;
    // Numbers are 1-based; "0", a negative number, a non-number or one past the count all give "no
    // such message".
    if (!platform::ParseDecimal(arg, number) || number < 1 ||
        number > static_cast<long long>(messages_.size())) {
        error = "-ERR no such message\r\n";
        return nullptr;
    }
    Message& message = messages_[static_cast<std::size_t>(number - 1)];
    // Deleted messages keep their numbers but cannot be selected again until RSET.
    if (message.deleted) {
        error = "-ERR message " + std::to_string(number) + " already deleted\r\n";
        return nullptr;
    }
    return &message;
}

std::string Pop3Session::Listing(const std::vector<std::string>& args, bool uidl, bool oidl) {
    auto value = [&](const Message& m) {
        // oidl takes precedence over uidl; with neither set, the value is the size.
        return oidl ? m.oidl : uidl ? m.uidl : std::to_string(m.size);
    };
    if (args.size() > 1) return "-ERR too many arguments\r\n";
    if (args.size() == 1) {
        std::string error;
        Message* message = Select(args[0], error);
        if (message == nullptr) return error;
        return "+OK " + args[0] + " " + value(*message) + "\r\n";
    }
    std::string reply = "+OK\r\n";
    for (std::size_t i = 0; i < messages_.size(); ++i) {
        // Deleted messages are omitted and the rest keep their numbers; after DELE 2, the listing
        // shows 1 and 3.
        if (!messages_[i].deleted)
            reply += std::to_string(i + 1) + " " + value(messages_[i]) + "\r\n";
    }
    return reply + ".\r\n";
}

std::string Pop3Session::Transact(const std::string& verb, const std::vector<std::string>& args) {
    if (verb == "STAT") {
        long long count = 0, octets = 0;
        for (const Message& message : messages_) {
            if (message.deleted) continue;
            ++count;
            octets += message.size;
        }
        return "+OK " + std::to_string(count) + " " + std::to_string(octets) + "\r\n";
    }
    if (verb == "LIST") return Listing(args, false, false);
    if (verb == "UIDL") return Listing(args, true, false);
    if (verb == "OIDL") return Listing(args, false, true);
    if (verb == "RETR" || verb == "TOP") {
        // RETR takes one argument and TOP two; for RETR, lines stays -1, which sends the whole
        // body.
        std::size_t want = verb == "RETR" ? 1 : 2;
        if (args.size() != want)
            return "-ERR usage: " + verb + (want == 1 ? " n" : " n lines") + "\r\n";
        long long lines = -1;
        if (want == 2 && (!platform::ParseDecimal(args[1], lines) || lines < 0))
            return "-ERR bad line count\r\n";
        std::string error;
        Message* message = Select(args[0], error);
        if (message == nullptr) return error;
        std::string text;
        // The file is read again here, so its current size can differ from the size LIST gave.
        if (!LoadMessageText(message->path, text)) return "-ERR message cannot be read\r\n";
        std::string status =
            want == 1 ? "+OK " + std::to_string(text.size()) + " octets\r\n" : "+OK\r\n";
        return status + MultilineBody(text, lines);
    }
    if (verb == "DELE") {
        if (args.size() != 1) return "-ERR usage: DELE n\r\n";
        std::string error;
        Message* message = Select(args[0], error);
        if (message == nullptr) return error;
        message->deleted = true;
        return "+OK message " + args[0] + " deleted\r\n";
    }
    if (verb == "RSET") {
        for (Message& message : messages_) message.deleted = false;
        return "+OK\r\n";
    }
    return "-ERR unknown command\r\n";
}

std::string Pop3Session::Quit() {
    finished_ = true;
    if (mailbox_ == nullptr) return "+OK bye\r\n";
    bool allRemoved = true;
    for (const Message& message : messages_) {
        // Files are removed only here; one failure does not stop the others, but the reply becomes
        // -ERR.
        if (message.deleted && !platform::DeleteFile(message.path)) allRemoved = false;
    }
    // Free the mailbox before the reply leaves: a client that logs in again
    // right after "+OK" must not find it still locked.
    locks_.Unlock(mailbox_->user);
    mailbox_ = nullptr;
    return allRemoved ? "+OK bye\r\n" : "-ERR some deleted messages not removed\r\n";
}

}  // namespace localpop
