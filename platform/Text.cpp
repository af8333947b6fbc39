/*
 * Byte-string helpers for CP932 text that step through it one character at a time with CharLength,
 * so searches, case changes, cuts and delimiter scans treat both bytes of a double-byte character
 * as one unit. AnsiPos is the search under ReplaceFirst, which RemoveAll repeats; SplitLines
 * copies out what SplitLineSpans finds, and ParseDecimal trims with TrimBlanks before parsing.
 * Nothing is kept between calls.
 */
#include "platform/Text.h"

#include <algorithm>
#include <charconv>

namespace platform {

bool IsLeadByte(unsigned char byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

std::size_t CharLength(std::string_view text, std::size_t at) {
    // A lead byte that is the last byte counts as 1, so stepping by this length never passes
    // text.size(); e.g. "\x82" alone gives 1, "\x82\xA0" at 0 gives 2.
    if (IsLeadByte(static_cast<unsigned char>(text[at])) && at + 1 < text.size()) return 2;
    return 1;
}

std::size_t AnsiPos(std::string_view needle, std::string_view text) {
    if (needle.empty() || needle.size() > text.size()) return 0;
    // Stepping by CharLength keeps i on character starts: in "\x95\x5C", i goes 0 then 2, so a
    // needle "\" (0x5C) is never matched at the trail byte.
    for (std::size_t i = 0; i + needle.size() <= text.size(); i += CharLength(text, i)) {
        // Result is 1-based so that 0 is free to mean no match.
        if (text.compare(i, needle.size(), needle) == 0) return i + 1;
    }
    return 0;
}

bool ReplaceFirst(std::string& text, std::string_view find, std::string_view replacement) {
    std::size_t pos = AnsiPos(find, text);
    if (pos == 0) return false;
    text.replace(pos - 1, find.size(), replacement);
    return true;
}

void RemoveAll(std::string& text, std::string_view find) {
    // Each pass searches from the start again, so an occurrence formed by joining the text around
    // a removed one goes too: removing "ab" from "aabb" gives "ab", then "". An empty `find` stops
    // at once, since AnsiPos gives 0.
    while (ReplaceFirst(text, find, {})) {
    }
}

namespace {

// Moves the ASCII letters from `first` to `first` + 25 by `shift`; both bytes
// of a double-byte character stay as they are.
std::string ShiftAsciiLetters(std::string_view text, char first, int shift) {
    std::string out(text);
    // Stepping by character skips trail bytes, which can fall in the ASCII letter range and must
    // not be shifted.
    for (std::size_t i = 0; i < out.size(); i += CharLength(out, i)) {
        char c = out[i];
        // `first` + 25 covers the 26 letters of the alphabet.
        if (c >= first && c <= first + 25) out[i] = static_cast<char>(c + shift);
    }
    return out;
}

}  // namespace

std::string AnsiUpperCase(std::string_view text) {
    return ShiftAsciiLetters(text, 'a', 'A' - 'a');
}

std::string AnsiLowerCase(std::string_view text) {
    return ShiftAsciiLetters(text, 'A', 'a' - 'A');
}

char AsciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    // Case shifting keeps the length, so unequal sizes cannot match and both conversions are
    // skipped.
    return a.size() == b.size() && AnsiUpperCase(a) == AnsiUpperCase(b);
}

std::size_t FindNoCase(std::string_view text, std::string_view pattern) {
    auto it = std::search(text.begin(), text.end(), pattern.begin(), pattern.end(),
                          [](char a, char b) { return AsciiUpper(a) == AsciiUpper(b); });
    // std::search returns text.begin() for an empty pattern, so an empty pattern gives 0 even in
    // empty text instead of npos.
    if (it == text.end() && !pattern.empty()) return std::string_view::npos;
    return static_cast<std::size_t>(it - text.begin());
}

std::size_t LastDelimiter(std::string_view delimiters, std::string_view text) {
    std::size_t found = std::string_view::npos;
    for (std::size_t i = 0; i < text.size(); i += CharLength(text, i)) {
        // Only one-byte characters are tested, so a trail byte equal to a delimiter never counts;
        // a later match overwrites an earlier one, leaving the last.
        if (CharLength(text, i) == 1 && delimiters.find(text[i]) != std::string_view::npos) {
            found = i;
        }
    }
    return found;
}

std::vector<LineSpan> SplitLineSpans(std::string_view text) {
    std::vector<LineSpan> spans;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            spans.push_back({start, i - start});
            // CR LF is one break; a lone CR or LF is one break each. "a\r\nb\n" gives {0,1} and
            // {3,1}, and the final LF leaves start equal to the size, so no empty line follows.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            ++i;
            start = i;
        } else {
            ++i;
        }
    }
    // Text after the last break becomes the last line; empty text gives no spans.
    if (start < text.size()) spans.push_back({start, text.size() - start});
    return spans;
}

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    for (const LineSpan& span : SplitLineSpans(text))
        lines.emplace_back(text.substr(span.start, span.length));
    return lines;
}

std::string CutToBytes(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return std::string(text);
    std::size_t end = 0;
    while (end < text.size()) {
        // Whole characters are added until the next would pass maxBytes: "a\x82\xA0" cut to 2
        // bytes gives "a".
        std::size_t next = end + CharLength(text, end);
        if (next > maxBytes) break;
        end = next;
    }
    return std::string(text.substr(0, end));
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool ParseDecimal(std::string_view text, long long& value) {
    text = TrimBlanks(text);
    // std::from_chars takes a '-' but not a '+', so a leading plus is dropped here.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(first, last, value, 10);
    // from_chars reports overflow as an error, and ptr == last demands that every byte was digits,
    // so "12a" and "1 2" fail.
    return ec == std::errc() && ptr == last;
}

bool TakeLine(std::string& pending, std::string& line) {
    std::size_t lf = pending.find('\n');
    if (lf == std::string::npos) return false;
    line.assign(pending, 0, lf);
    pending.erase(0, lf + 1);
    // Only a CR right before the LF is dropped.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

}  // namespace platform
