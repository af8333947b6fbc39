/*
 * Finds where a POP3 multi-line reply ends with a state machine that is fed one receive at a time.
 * Feed walks the states, TakeAfterCr settles a CR by the byte after it, and End sorts the end
 * line's breaks into a Form. State persists across calls, so a break or "." split between receives
 * is still seen.
 */
#include "pop3/ReplyEnd.h"

#include <cstring>

namespace pop3 {

void ReplyEnd::StartLine(Break kind) {
    lineBreak_ = kind;
    state_ = State::kLineStart;
}

bool ReplyEnd::TakeAfterCr(char c) {
    sawCr_ = true;
    // An LF completes CR LF; any other byte starts the line after a CR
    // alone.
    StartLine(c == '\n' ? Break::kCrLf : Break::kCr);
    return c == '\n';
}

void ReplyEnd::End(Break after) {
    state_ = State::kEnded;
    const Break before = breakAtDot_;
    // Example: LF "." CR LF gives before kLf and after kCrLf, so the form is kMixed.
    if ((before == Break::kCrLf || before == Break::kNone) && after == Break::kCrLf)
        form_ = Form::kCrLf;
    else if ((before == Break::kLf || before == Break::kNone) && after == Break::kLf)
        form_ = Form::kLf;
    else
        form_ = Form::kMixed;
}

std::size_t ReplyEnd::Feed(std::string_view bytes) {
    std::size_t at = 0;
    while (at < bytes.size() && state_ != State::kEnded) {
        const char c = bytes[at];
        switch (state_) {
            case State::kMidLine: {
                // Inside a line only its end matters: skip to it at once.
                const char* from = bytes.data() + at;
                const std::size_t left = bytes.size() - at;
                // The CR is searched only in front of the first LF, so whichever line-end byte
                // comes first is found.
                const void* lf = std::memchr(from, '\n', left);
                const std::size_t before =
                    lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - from)
                                  : left;
                const void* cr = std::memchr(from, '\r', before);
                if (cr == nullptr && lf == nullptr) {
                    at = bytes.size();
                    continue;
                }
                at += cr != nullptr ? static_cast<std::size_t>(static_cast<const char*>(cr) - from)
                                    : before;
                // at now points at that byte; the ++at below consumes it.
                if (bytes[at] == '\r')
                    state_ = State::kAfterCr;
                else
                    StartLine(Break::kLf);
                break;
            }
            case State::kAfterCr:
                // A byte other than LF is not advanced past: continue looks at it again as the
                // first byte of the new line.
                if (!TakeAfterCr(c)) continue;
                break;
            case State::kLineStart:
                if (c == '.') {
                    breakAtDot_ = lineBreak_;
                    const std::uint64_t breakBytes = lineBreak_ == Break::kCrLf   ? 2
                                                     : lineBreak_ == Break::kNone ? 0
                                                                                  : 1;
                    // The dot's offset in the reply minus its leading break: for "ab\r\n.\r\n" the
                    // dot sits at 4, so textBytes_ is 2.
                    textBytes_ = fed_ + at - breakBytes;
                    state_ = State::kDot;
                } else if (c == '\r') {
                    state_ = State::kAfterCr;
                } else if (c == '\n') {
                    StartLine(Break::kLf);
                } else {
                    state_ = State::kMidLine;
                }
                break;
            case State::kDot:
                // sawCr_ is only ever set, never cleared, so one CR anywhere earlier in the reply
                // keeps LF "." LF from ending it.
                if (c == '\n' && !sawCr_ &&
                    (breakAtDot_ == Break::kLf || breakAtDot_ == Break::kNone)) {
                    End(Break::kLf);
                } else if (c == '\n') {
                    // Bare line breaks inside a reply whose server uses CR
                    // LF: text, however they look.
                    StartLine(Break::kLf);
                } else if (c == '\r') {
                    state_ = State::kDotCr;
                } else {
                    state_ = State::kMidLine;  // a dot-stuffed or ordinary line
                }
                break;
            case State::kDotCr:
                // After a bare CR, "." CR LF is text: TakeAfterCr then takes this LF as completing
                // that CR LF.
                if (c == '\n' && breakAtDot_ != Break::kCr) {
                    End(Break::kCrLf);
                    break;
                }
                // "." and a CR alone: text; this byte goes on from there.
                if (!TakeAfterCr(c)) continue;
                break;
            case State::kEnded:
                break;
        }
        ++at;
    }
    // at stops one past the end's last byte, so fed_ and the return leave out anything after the
    // end.
    fed_ += at;
    return at;
}

}  // namespace pop3
