// Text helpers over CP932 byte strings. Double-byte characters (a lead byte
// 0x81-0x9F or 0xE0-0xFC and the byte after it) are never split: a search
// only matches at character starts, and a trail byte such as 0x5C ("\") or
// 0x7C ("|") is never mistaken for the ASCII character of the same value.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

bool IsLeadByte(unsigned char byte);

// Length in bytes (1 or 2) of the character that starts at `at`, which must
// lie inside `text`. A lead byte at the very end stands alone.
std::size_t CharLength(std::string_view text, std::size_t at);

// 1-based position of the first occurrence of `needle` in `text` that begins
// at a character boundary; 0 when there is none. An empty needle gives 0.
std::size_t AnsiPos(std::string_view needle, std::string_view text);

// Replaces the first occurrence of `find` (found with AnsiPos) by
// `replacement`. Returns whether a replacement was made; leaves `text`
// unchanged otherwise.
bool ReplaceFirst(std::string& text, std::string_view find, std::string_view replacement);

// Removes every occurrence of `find`: ReplaceFirst with the empty text until
// it reports false.
void RemoveAll(std::string& text, std::string_view find);

// Upper-cases ASCII letters, leaving both bytes of double-byte characters
// alone. The result has the length of the input.
std::string AnsiUpperCase(std::string_view text);
std::string AnsiLowerCase(std::string_view text);
// One byte: an ASCII letter in upper case, any other byte as it is. Only
// for bytes known not to be the trail byte of a double-byte character.
char AsciiUpper(char c);
// Equal but for the case of ASCII letters (double-byte characters whole).
bool EqualsNoCase(std::string_view a, std::string_view b);
// Where `pattern` (ASCII) first occurs in `text`, letters compared without
// regard to case; npos when it does not; an empty pattern at 0.
std::size_t FindNoCase(std::string_view text, std::string_view pattern);

// 0-based index of the last character of `text` that is one of
// `delimiters` (single-byte characters only); npos when there is none.
std::size_t LastDelimiter(std::string_view delimiters, std::string_view text);

// Where each line of `text` lies, split as SplitLines splits: the line
// without its end, as offset and length.
struct LineSpan {
    std::size_t start = 0;
    std::size_t length = 0;
};
std::vector<LineSpan> SplitLineSpans(std::string_view text);

// Splits at CR LF, LF or CR. A final line break adds no empty line.
std::vector<std::string> SplitLines(std::string_view text);

// Moves the first LF-ended line of `pending` into `line` without its CR LF
// or LF. False, leaving both alone, while `pending` holds no LF yet.
bool TakeLine(std::string& pending, std::string& line);

// Cuts `text` to at most `maxBytes` bytes without splitting a double-byte
// character.
std::string CutToBytes(std::string_view text, std::size_t maxBytes);

// Strips blanks (space and tab) at both ends.
std::string_view TrimBlanks(std::string_view text);

// Whole text as a decimal integer (optional sign, digits only, surrounding
// blanks allowed). Returns false for anything else, including overflow.
bool ParseDecimal(std::string_view text, long long& value);

}  // namespace platform
