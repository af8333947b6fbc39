#include "pop3/ProtocolLog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/Text.h"
#include "pop3/StatusLine.h"

namespace pop3 {
namespace {

const std::string& Ellipsis() {
    static const std::string text = platform::Cp932("…");
    return text;
}

// Appends what still fits of `bytes` to `text` (kept within the cap plus one
// byte, which says that more came).
void AppendCapped(std::string& text, std::string_view bytes) {
    const std::size_t room =
        ProtocolLog::kMaxTextBytes + 1 - std::min(text.size(), ProtocolLog::kMaxTextBytes + 1);
    text.append(bytes.substr(0, std::min(room, bytes.size())));
}

// The text as an entry holds it: no CR at the end, no NUL, within the cap.
std::string EntryText(std::string text) {
    if (!text.empty() && text.back() == '\r') text.pop_back();
    std::replace(text.begin(), text.end(), '\0', ' ');
    if (text.size() > ProtocolLog::kMaxTextBytes) {
        // Never half a double-byte character.
        text = platform::CutToBytes(text, ProtocolLog::kMaxTextBytes) + Ellipsis();
    }
    return text;
}

// The command's first word, upper case, and whether an argument follows.
std::string Verb(std::string_view command, bool& hasArgument) {
    std::size_t end = command.find(' ');
    std::string verb = platform::AnsiUpperCase(command.substr(0, end));
    hasArgument = false;
    if (end != std::string_view::npos)
        hasArgument = command.find_first_not_of(" \t\r", end) != std::string_view::npos;
    return verb;
}

}  // namespace

ProtocolLog::ProtocolLog(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {}

void ProtocolLog::Add(LogEntry::Kind kind, std::string text, std::uint64_t lines,
                      std::uint64_t bytes, bool unfinished) {
    LogEntry entry;
    entry.time = std::chrono::system_clock::now();
    entry.kind = kind;
    entry.text = std::move(text);
    entry.lines = lines;
    entry.bytes = bytes;
    entry.unfinished = unfinished;
    platform::MutexLock lock(mutex_);
    entry.sequence = ++last_;
    if (entries_.size() >= capacity_) entries_.pop_front();
    entries_.push_back(std::move(entry));
}

std::vector<LogEntry> ProtocolLog::EntriesAfter(std::uint64_t sequence) const {
    platform::MutexLock lock(mutex_);
    std::vector<LogEntry> out;
    if (entries_.empty() || sequence >= last_) return out;
    // Sequences are consecutive, so the first one wanted is found by counting.
    const std::uint64_t first = entries_.front().sequence;
    const std::size_t skip = sequence < first ? 0 : static_cast<std::size_t>(sequence - first + 1);
    out.reserve(entries_.size() - skip);
    out.assign(entries_.begin() + static_cast<std::ptrdiff_t>(skip), entries_.end());
    return out;
}

std::uint64_t ProtocolLog::LastSequence() const {
    platform::MutexLock lock(mutex_);
    return last_;
}

std::string ProtocolLog::GroupedNumber(std::uint64_t value) {
    std::string digits = std::to_string(value);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string ProtocolLog::FormatEntry(const LogEntry& entry) {
    static const std::string sent = platform::Cp932(" → ");
    static const std::string received = platform::Cp932(" ← ");
    static const std::string note = platform::Cp932(" ・ ");
    static const std::string linesWord = platform::Cp932(" 行, ");
    static const std::string bytesWord = platform::Cp932(" バイト");
    static const std::string cut = platform::Cp932(" (終端行なし)");
    // The local date and time of a second is worked out once: a batch of a
    // pane's lines falls mostly within the same few seconds. The date is
    // there because a log saved to a file is read days later. The cache is
    // plain bytes: a thread_local with a destructor may be destroyed after
    // the thread's storage has gone, where threads are made by a library
    // (MinGW's) that frees it first.
    struct Cached {
        std::time_t second = -1;
        std::size_t length = 0;
        char text[64];
    };
    thread_local Cached cached;
    const std::time_t second = std::chrono::system_clock::to_time_t(entry.time);
    if (second != cached.second) {
        const std::string text = platform::LocalDateTimeText(second) + ".";
        cached.length = std::min(text.size(), sizeof cached.text);
        std::memcpy(cached.text, text.data(), cached.length);
        cached.second = second;
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        entry.time - std::chrono::system_clock::from_time_t(second))
                        .count();
    char millis[8];
    std::snprintf(millis, sizeof millis, "%03d", static_cast<int>(ms < 0 ? 0 : ms % 1000));
    std::string line(cached.text, cached.length);
    line += millis;
    switch (entry.kind) {
        case LogEntry::Kind::kSent:
            line += sent;
            break;
        case LogEntry::Kind::kReceived:
        case LogEntry::Kind::kBody:
            line += received;
            break;
        case LogEntry::Kind::kNote:
            line += note;
            break;
    }
    line += entry.text;
    if (entry.kind == LogEntry::Kind::kBody) {
        if (!entry.text.empty()) line += "  ";
        line += Ellipsis() + " " + GroupedNumber(entry.lines) + linesWord +
                GroupedNumber(entry.bytes) + bytesWord;
        if (entry.unfinished) line += cut;
    }
    return line;
}

ProtocolRecorder::ProtocolRecorder(std::shared_ptr<ProtocolLog> log) : log_(std::move(log)) {
    platform::MutexLock lock(mutex_);
    awaiting_.push_back(false);  // the greeting
}

ProtocolRecorder::~ProtocolRecorder() {
    platform::MutexLock lock(mutex_);
    if (inBody_) {
        EndBody(true);
    } else if (replyLineBytes_ > 0) {
        log_->Add(LogEntry::Kind::kReceived, EntryText(std::move(replyLine_)));
    }
}

std::string ProtocolRecorder::Masked(std::string_view command) {
    bool hasArgument = false;
    const std::string verb = Verb(command, hasArgument);
    if (verb == "PASS") return std::string(command.substr(0, 4)) + " ********";
    if (verb == "APOP") {
        // "APOP name digest": the name stays, the digest goes.
        std::string_view rest = command.substr(std::min<std::size_t>(5, command.size()));
        std::size_t blank = rest.rfind(' ');
        std::string_view name = blank == std::string_view::npos ? rest : rest.substr(0, blank);
        return std::string(command.substr(0, 4)) + " " + std::string(name) + " ********";
    }
    return std::string(command);
}

bool ProtocolRecorder::HasBody(std::string_view command) {
    bool hasArgument = false;
    const std::string verb = Verb(command, hasArgument);
    if (verb == "TOP" || verb == "RETR" || verb == "CAPA") return true;
    if (verb == "LIST" || verb == "UIDL" || verb == "OIDL") return !hasArgument;
    return false;
}

void ProtocolRecorder::CommandLine(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    awaiting_.push_back(HasBody(line));
    log_->Add(LogEntry::Kind::kSent, EntryText(Masked(line)));
}

void ProtocolRecorder::ReplyLine(std::string_view line) {
    bool opensBody = false;
    if (!awaiting_.empty()) {
        opensBody = awaiting_.front() && StatusOf(line) == Status::kOk;
        awaiting_.pop_front();
    }
    log_->Add(LogEntry::Kind::kReceived, EntryText(std::string(line)));
    if (opensBody) {
        inBody_ = true;
        bodyEnd_ = ReplyEnd();
        bodyFirst_.clear();
        bodyFirstDone_ = false;
        bodyLines_ = 0;
        bodyBytes_ = 0;
    }
}

void ProtocolRecorder::EndBody(bool unfinished) {
    inBody_ = false;
    log_->Add(LogEntry::Kind::kBody,
              bodyLines_ > 0 || unfinished ? EntryText(std::move(bodyFirst_)) : std::string(),
              bodyLines_, bodyBytes_, unfinished);
    bodyFirst_.clear();
}

std::size_t ProtocolRecorder::BodyBytes(std::string_view bytes) {
    // Where the body ends is the readers' own rule, so the log never shows a
    // reply ending where the program did not end it. Only the first line's
    // text is kept; the rest is counted.
    const std::uint64_t before = bodyEnd_.ReplyBytes();
    const std::size_t taken = bodyEnd_.Feed(bytes);
    const std::string_view body = bytes.substr(0, taken);
    if (!bodyFirstDone_) {
        const std::size_t lf = body.find('\n');
        AppendCapped(bodyFirst_, body.substr(0, lf));
        bodyFirstDone_ = lf != std::string_view::npos;
    }
    bodyLines_ += static_cast<std::uint64_t>(std::count(body.begin(), body.end(), '\n'));
    if (bodyEnd_.Ended()) {
        // The "." line is not part of the body.
        const std::uint64_t endLine = bodyEnd_.form() == ReplyEnd::Form::kLf ? 2 : 3;
        --bodyLines_;
        bodyBytes_ = bodyEnd_.ReplyBytes() - endLine;
        EndBody(false);
    } else if (const std::size_t lastLf = body.rfind('\n'); lastLf != std::string_view::npos) {
        bodyBytes_ = before + lastLf + 1;  // whole lines only
    }
    return taken;
}

void ProtocolRecorder::Sent(std::string_view bytes) {
    platform::MutexLock lock(mutex_);
    while (!bytes.empty()) {
        const std::size_t lf = bytes.find('\n');
        if (lf == std::string_view::npos) {
            AppendCapped(sentLine_, bytes);
            return;
        }
        AppendCapped(sentLine_, bytes.substr(0, lf));
        bytes.remove_prefix(lf + 1);
        CommandLine(sentLine_);
        sentLine_.clear();
    }
}

void ProtocolRecorder::Received(std::string_view bytes) {
    platform::MutexLock lock(mutex_);
    while (!bytes.empty()) {
        if (inBody_) {
            bytes.remove_prefix(BodyBytes(bytes));
            continue;
        }
        const void* found = std::memchr(bytes.data(), '\n', bytes.size());
        if (!found) {
            AppendCapped(replyLine_, bytes);
            replyLineBytes_ += bytes.size();
            return;
        }
        const std::size_t lf =
            static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data());
        AppendCapped(replyLine_, bytes.substr(0, lf));
        bytes.remove_prefix(lf + 1);
        std::string line = std::move(replyLine_);
        replyLine_.clear();
        replyLineBytes_ = 0;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        ReplyLine(line);
    }
}

void ProtocolRecorder::Note(std::string text) {
    platform::MutexLock lock(mutex_);
    log_->Add(LogEntry::Kind::kNote, EntryText(std::move(text)));
}

}  // namespace pop3
