#include "pop3/ReplyLines.h"

#include <string_view>

#include "pop3/StatusLine.h"

namespace pop3 {
namespace {

// The lines of a reply's body: split at LF (a CR before it dropped), the
// dot-stuffing undone, each kept with CR LF while the text stays within
// `keepBytes`; later lines are dropped too, so the kept text never has a
// gap.
class LineSink final : public BodySink {
  public:
    LineSink(std::string& body, const BodyLimits& limits, bool* dropped)
        : body_(body),
          keepBytes_(limits.keepBytes),
          maxLineBytes_(limits.maxLineBytes),
          dropped_(dropped) {
        body.clear();
        if (dropped != nullptr) *dropped = false;
    }

    Io Take(std::string_view data, bool ended) override {
        while (!data.empty()) {
            const std::size_t lf = data.find('\n');
            line_.append(data.substr(0, lf));
            // Room for the text and its CR.
            if (line_.size() > maxLineBytes_ + 1) return Io::kTooLong;
            if (lf == std::string_view::npos) break;
            data.remove_prefix(lf + 1);
            if (!line_.empty() && line_.back() == '\r') line_.pop_back();
            if (line_.size() > maxLineBytes_) return Io::kTooLong;
            // The last line of an ended reply is its "." line.
            if (!(ended && data.empty())) Keep(line_);
            line_.clear();
        }
        return Io::kOk;
    }

  private:
    void Keep(std::string_view text) {
        // A lone "." that did not end the reply is text the server did not
        // stuff; any other leading dot is the stuffing.
        if (text.size() > 1 && text.front() == '.') text.remove_prefix(1);
        if (body_.size() + text.size() + 2 <= keepBytes_) {
            body_.append(text);
            body_.append("\r\n");
        } else {
            keepBytes_ = body_.size();
            if (dropped_ != nullptr) *dropped_ = true;
        }
    }

    std::string& body_;
    std::size_t keepBytes_;
    const std::size_t maxLineBytes_;
    bool* dropped_;
    std::string line_;  // the line under way, carried across receives
};

BodyRules RulesOf(const BodyLimits& limits) {
    return BodyRules{limits.maxBytes, limits.repliesFollow};
}

}  // namespace

Io ReadMultiline(Connection& connection, std::string& body, const BodyLimits& limits,
                 ReplyClock& clock, bool* dropped) {
    LineSink lines(body, limits, dropped);
    return ReadBody(connection, clock, RulesOf(limits), lines).status;
}

Io ReadStatusAndBody(Connection& connection, std::string& status, std::size_t maxStatusBytes,
                     Deadline deadline, const BodyLimits& limits, std::string& body,
                     bool& hasBody) {
    status.clear();
    body.clear();
    hasBody = false;
    PeekRoom room;
    std::size_t peeked = 0;
    const Io ready = PeekQueued(connection, room, deadline, peeked);
    if (ready != Io::kOk) return ready;
    if (peeked == 0) return Io::kClosed;
    const std::string_view queued(room.data(), peeked);
    const std::size_t lf = queued.substr(0, maxStatusBytes + 2).find('\n');
    const bool statusWhole = lf != std::string_view::npos;
    if (statusWhole) {
        status.assign(queued.substr(0, lf));
        if (!status.empty() && status.back() == '\r') status.pop_back();
        const bool tooLong = status.size() > maxStatusBytes;
        if (tooLong || StatusOf(status) != Status::kOk) {
            // No body follows: only the status line is taken.
            if (connection.ReceiveNow(room.data(), lf + 1) != static_cast<long>(lf + 1))
                return Io::kClosed;
            return tooLong ? Io::kTooLong : Io::kOk;
        }
    } else {
        // The status line has not come whole yet: it is read on its own.
        const Io read = ReadLine(connection, status, maxStatusBytes, deadline);
        if (read != Io::kOk || StatusOf(status) != Status::kOk) return read;
    }
    hasBody = true;
    ReplyClock clock(limits.expectedBytes);
    LineSink lines(body, limits, nullptr);
    // Whole, the status line is taken with as much of the body as is
    // queued, in one receive.
    return ReadBodyAfterLook(connection, clock, RulesOf(limits), lines, room,
                             statusWhole ? peeked : 0, statusWhole ? lf + 1 : 0)
        .status;
}

}  // namespace pop3
