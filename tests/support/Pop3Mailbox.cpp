/*
 * A small POP3 server on loopback for tests, serving a list of messages from a background thread
 * that handles one client at a time. Each command line is recorded under the mutex, passed to the
 * optional hook, then answered from the per-connection Session. Deletions marked by DELE reach the
 * shared message list only after QUIT. The destructor sets the wake event, which ends every wait
 * in the thread, then joins it.
 */
#include "support/Pop3Mailbox.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "platform/Digest.h"
#include "support/LoopbackSocket.h"

namespace testing_support {

namespace {

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// The lines of `text` (CR LF), dot-stuffed, each ended by CR LF.
std::string Stuffed(const std::string& text) {
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find("\r\n", at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // A line beginning with a dot gets a second one so a lone '.' in the text is not read as
        // the terminator; '.sig' goes out as '..sig'.
        if (!line.empty() && line[0] == '.') out += '.';
        out += line + "\r\n";
        // Text whose last line lacks CR LF still gets one. Text ending in CR LF ends through the
        // loop test, so no empty line is added: "a\r\n" yields just "a\r\n".
        if (end == std::string::npos) break;
        at = end + 2;
    }
    return out;
}

}  // namespace

// The fixed timestamp is both the greeting's APOP challenge and the prefix of the expected APOP
// digest.
Pop3Mailbox::Pop3Mailbox(std::vector<MailboxMessage> messages, Options options)
    : messages_(std::move(messages)),
      options_(std::move(options)),
      timestamp_("<1234.5678@mailbox.test>") {
    // Without a wake event, neither a listener nor the thread is started.
    if (!wake_.IsOpen()) return;
    listener_ = ListenOnLoopback(port_);
    thread_ = std::thread([this] { Run(); });
}

Pop3Mailbox::~Pop3Mailbox() {
    // Setting the wake makes WaitForPeer in Run and ReadClientLine in Serve return false, so the
    // thread ends and the join returns.
    wake_.Set();
    if (thread_.joinable()) thread_.join();
}

std::vector<std::string> Pop3Mailbox::Received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

bool Pop3Mailbox::ReceivedLineStartingWith(const std::string& prefix) const {
    for (const std::string& line : Received())
        if (line.rfind(prefix, 0) == 0) return true;
    return false;
}

std::vector<std::string> Pop3Mailbox::RemainingUids() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> uids;
    for (const MailboxMessage& message : messages_) uids.push_back(message.uid);
    return uids;
}

// The multi-line form RETR sends after its +OK line: dot-stuffed lines, then a lone dot.
std::string Pop3Mailbox::WireForm(const std::string& text) {
    return Stuffed(text) + ".\r\n";
}

void Pop3Mailbox::SetCommandHook(std::function<void(const std::string&)> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    hook_ = std::move(hook);
}

MailboxMessage Pop3Mailbox::Message(const std::string& uid, const std::string& from,
                                    const std::string& subject, const std::string& date,
                                    int bodyLines, const std::string& extraHeader) {
    std::string text = "From: " + from + "\r\nSubject: " + subject + "\r\nDate: " + date +
                       "\r\nMessage-ID: <" + uid + "@mailbox.test>\r\n" + extraHeader + "\r\n";
    for (int i = 0; i < bodyLines; ++i) text += "body line " + std::to_string(i) + "\r\n";
    return {uid, text};
}

void Pop3Mailbox::Run() {
    while (true) {
        if (!WaitForPeer(listener_.Get(), wake_.Get())) return;
        platform::SocketHandle client = platform::Accept(listener_);
        // The next client is accepted only after this one is served to the end.
        if (client.IsOpen()) Serve(client.Get());
    }
}

void Pop3Mailbox::Serve(int client) {
    std::string greeting = "+OK test mailbox ready " + timestamp_ + "\r\n";
    if (!platform::SendAll(client, greeting.data(), greeting.size(), std::chrono::seconds(30)))
        return;
    std::string pending, line;
    // Each connection starts unauthorised with no message marked deleted.
    Session session;
    session.deleted.assign(messages_.size(), false);
    while (!session.quit && ReadClientLine(client, wake_.Get(), pending, line)) {
        // The hook is copied under the lock and called after it is released, so a hook may call
        // Received or SetCommandHook without deadlocking on the mutex.
        std::function<void(const std::string&)> hook;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            received_.push_back(line);
            hook = hook_;
        }
        if (hook) hook(line);
        std::string answer = Answer(line, session);
        if (!platform::SendAll(client, answer.data(), answer.size(), std::chrono::seconds(30)))
            return;
    }
    // Marked deletions apply only after QUIT; a dropped connection or a stop leaves every message
    // in place.
    if (session.quit) {
        std::vector<MailboxMessage> kept;
        for (std::size_t i = 0; i < messages_.size(); ++i)
            if (!session.deleted[i]) kept.push_back(messages_[i]);
        std::lock_guard<std::mutex> lock(mutex_);
        messages_ = std::move(kept);
    }
}

std::string Pop3Mailbox::Answer(const std::string& line, Session& session) {
    std::vector<bool>& deleted = session.deleted;
    bool& authorised = session.authorised;
    std::string& user = session.user;
    const std::vector<std::string> words = Words(line);
    // Commands are matched case-insensitively. An empty line gives an empty command, answered by
    // one of the error replies below.
    const std::string command = words.empty() ? "" : Upper(words[0]);
    if (command == "QUIT") {
        session.quit = true;
        return "+OK bye\r\n";
    }
    if (command == "NOOP") return "+OK\r\n";
    // With no capabilities configured, CAPA falls through to the error answers below.
    if (command == "CAPA" && !options_.capabilities.empty()) {
        std::string out = "+OK Capability list follows\r\n";
        for (const std::string& capability : options_.capabilities) out += capability + "\r\n";
        return out + ".\r\n";
    }
    if (!authorised) {
        if (command == "USER" && words.size() == 2) {
            user = words[1];
            return "+OK\r\n";
        }
        if (command == "PASS" && words.size() == 2) {
            // PASS is checked against the last USER name; after a failure that name stays set.
            if (user == options_.user && words[1] == options_.password) {
                authorised = true;
                return "+OK logged in\r\n";
            }
            return "-ERR wrong password\r\n";
        }
        if (command == "APOP" && words.size() == 3) {
            // The expected digest is the MD5 hex of the greeting timestamp followed by the
            // password.
            if (options_.acceptApop && words[1] == options_.user &&
                words[2] == platform::Md5Hex(timestamp_ + options_.password)) {
                authorised = true;
                return "+OK logged in\r\n";
            }
            return "-ERR APOP refused\r\n";
        }
        return "-ERR not logged in\r\n";
    }
    // Accepts only numbers from 1 to the message count that are not marked deleted. atoi gives 0
    // for a non-number, so that is refused too.
    auto number = [&](std::size_t at, int& n) {
        if (words.size() <= at) return false;
        n = std::atoi(words[at].c_str());
        return n >= 1 && n <= static_cast<int>(messages_.size()) &&
               !deleted[static_cast<std::size_t>(n - 1)];
    };
    int n = 0;
    if (command == "STAT") {
        // Sizes are the stored text lengths, before dot-stuffing.
        std::size_t count = 0, bytes = 0;
        for (std::size_t i = 0; i < messages_.size(); ++i)
            if (!deleted[i]) ++count, bytes += messages_[i].text.size();
        return "+OK " + std::to_string(count) + " " + std::to_string(bytes) + "\r\n";
    }
    // UIDL and OIDL are answered only when options_.uidl is set. With an argument the answer is
    // one line; without one, every undeleted message is listed under its original number.
    if (command == "LIST" || ((command == "UIDL" || command == "OIDL") && options_.uidl)) {
        auto value = [&](std::size_t i) {
            return command == "LIST" ? std::to_string(messages_[i].text.size()) : messages_[i].uid;
        };
        if (words.size() > 1) {
            if (!number(1, n)) return "-ERR no such message\r\n";
            return "+OK " + std::to_string(n) + " " + value(static_cast<std::size_t>(n - 1)) +
                   "\r\n";
        }
        std::string out = "+OK\r\n";
        for (std::size_t i = 0; i < messages_.size(); ++i)
            if (!deleted[i]) out += std::to_string(i + 1) + " " + value(i) + "\r\n";
        return out + ".\r\n";
    }
    if (command == "RETR") {
        if (!number(1, n)) return "-ERR no such message\r\n";
        return "+OK\r\n" + Stuffed(messages_[static_cast<std::size_t>(n - 1)].text) + ".\r\n";
    }
    if (command == "TOP") {
        // TOP sends the headers, the blank line and up to the requested number of body lines. With
        // five body lines, "TOP 1 2" sends the first two. A count of zero or less sends the
        // headers only. Text with no blank line is sent whole.
        if (!number(1, n) || words.size() < 3) return "-ERR no such message\r\n";
        long long lines = std::atoll(words[2].c_str());
        const std::string& text = messages_[static_cast<std::size_t>(n - 1)].text;
        std::size_t end = text.find("\r\n\r\n");
        std::size_t cut = end == std::string::npos ? text.size() : end + 4;
        for (long long i = 0; i < lines && cut < text.size(); ++i) {
            std::size_t next = text.find("\r\n", cut);
            cut = next == std::string::npos ? text.size() : next + 2;
        }
        return "+OK\r\n" + Stuffed(text.substr(0, cut)) + ".\r\n";
    }
    if (command == "DELE") {
        if (!number(1, n)) return "-ERR no such message\r\n";
        // A marked message is refused by RETR, TOP, LIST and a second DELE until the session ends.
        deleted[static_cast<std::size_t>(n - 1)] = true;
        return "+OK deleted\r\n";
    }
    return "-ERR unknown command\r\n";
}

}  // namespace testing_support
