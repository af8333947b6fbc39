// Conversions between the program's own text (bytes in the system code page,
// CP932) and the encodings of the world around it (UTF-8 for paths and
// widgets, the mail's own charsets).
//
// Every function here is pure, thread-safe and never throws: a character
// that the target cannot hold becomes "?" and a malformed input sequence is
// replaced the same way, one byte at a time.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace platform {

// UTF-8 -> CP932. Characters outside CP932 become "?".
std::string Utf8ToCp932(std::string_view utf8);

// CP932 -> UTF-8. Byte sequences that are not CP932 become "?".
std::string Cp932ToUtf8(std::string_view cp932);

// Any charset iconv knows -> CP932. Returns false (and leaves `out` empty)
// only when iconv does not know `charset`; otherwise unconvertible input
// becomes "?".
bool CharsetToCp932(std::string_view text, const char* charset, std::string& out);

// Source files are UTF-8; the program's texts are CP932. Japanese literals
// go through this: Cp932("接続待機中 ...").
std::string Cp932(std::string_view utf8Literal);

// Widgets speak QString; the program speaks CP932.
QString ToQString(std::string_view cp932);
std::string FromQString(const QString& text);

// A file-system path (the system's own bytes, see Files.h) as a widget
// shows it, every character kept.
QString PathToQString(std::string_view path);
// The same path as program text, for a message in CP932: characters CP932
// lacks become "?". Never use the result as a path again.
std::string PathToText(std::string_view path);
// A path the user typed or picked in a widget, as the system's own bytes.
std::string PathFromQString(const QString& path);

// Bytes of unknown charset as they came from a server (a header line with
// 8-bit text, say), for showing: UTF-8 when they are valid UTF-8, else
// CP932. Either way, for text that is valid in its charset, converting the
// result back gives the same bytes.
QString RawTextToQString(std::string_view bytes);
// Whether `text` is UTF-8 in the strict sense: shortest forms only, no
// surrogates, nothing above U+10FFFF (NUL allowed).
bool IsValidUtf8(std::string_view text);
// The charset RawTextToQString takes for `bytes`: "UTF-8" or "CP932"
// ("US-ASCII" for 7-bit text).
const char* RawTextCharset(std::string_view bytes);

}  // namespace platform
