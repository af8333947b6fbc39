// Where a multi-line reply ends (RFC 1939, section 3): at the first line that
// holds a single ".", and not one byte later. The matcher is fed the bytes
// that follow the status line, one receive at a time, and says how many of
// them belong to the reply; whatever follows the end in the same receive was
// sent for no command of ours.
//
// The end is CR LF "." CR LF (or "." CR LF as the very first line), as RFC
// 1939 writes it. A server that ends its lines with LF alone ends with LF
// "." LF (or "." LF first): that counts only while no CR has come in the
// reply, since inside a reply of a CR LF server such bare line breaks are
// text the server sent unstuffed. A last line ended by LF alone and then
// "." CR LF also ends the reply, but says that the server's line breaks
// cannot be trusted to show where it stopped. A CR right after the "." is
// decided by the byte that follows it, so a reply may end one receive after
// that CR arrived.
//
// A value: no OS calls, safe to copy; one reply per object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pop3 {

class ReplyEnd {
  public:
    enum class Form {
        kCrLf,   // CR LF "." CR LF, or "." CR LF as the first line
        kLf,     // LF "." LF in a reply with no CR, or "." LF as the first line
        kMixed,  // LF alone, then "." CR LF
    };

    // Looks at the next bytes of the reply. Returns how many of them belong
    // to it: all of them until the end is seen, then those up to and
    // including the end's last byte. Once Ended(), further calls take
    // nothing.
    std::size_t Feed(std::string_view bytes);

    bool Ended() const { return state_ == State::kEnded; }
    // Meaningful once Ended().
    Form form() const { return form_; }
    // Bytes of the reply in front of the end line's own leading line break:
    // the text without its last line break and without the "." line.
    std::uint64_t TextBytes() const { return textBytes_; }
    // Every byte of the reply fed so far, the end line included.
    std::uint64_t ReplyBytes() const { return fed_; }

  private:
    enum class State { kMidLine, kAfterCr, kLineStart, kDot, kDotCr, kEnded };
    enum class Break { kNone, kCrLf, kLf, kCr };

    void StartLine(Break kind);
    // The byte after a CR: whether it was taken (an LF), or is to be looked
    // at again as the first of the next line.
    bool TakeAfterCr(char c);
    void End(Break after);

    State state_ = State::kLineStart;
    Break lineBreak_ = Break::kNone;  // the break in front of the current line
    Break breakAtDot_ = Break::kNone;
    bool sawCr_ = false;  // a CR came in front of the current line
    std::uint64_t fed_ = 0;
    std::uint64_t textBytes_ = 0;
    Form form_ = Form::kMixed;
};

}  // namespace pop3
