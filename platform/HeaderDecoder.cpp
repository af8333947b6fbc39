#include "platform/HeaderDecoder.h"

#include <memory>
#include <vector>

#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/MimeLibrary.h"
#include "platform/Text.h"

namespace platform {
namespace {

// GMime and the options every call of it takes; null when the library
// cannot be loaded (texts are then shown undecoded).
struct Mime {
    const mime::Api* api = nullptr;
    GMimeParserOptions* options = nullptr;
};

Mime LoadMime() {
    Mime mime;
    const mime::Api* api = mime::Library();
    if (api == nullptr) return mime;
    mime.options = api->parserOptionsNew();
    // Every text reaches GMime as UTF-8 (see ValueToUtf8), so UTF-8 is the
    // only charset it ever needs to guess.
    const char* fallback[] = {"UTF-8", nullptr};
    api->parserOptionsSetFallbackCharsets(mime.options, fallback);
    api->parserOptionsSetRfc2047ComplianceMode(mime.options, GMIME_RFC_COMPLIANCE_LOOSE);
    api->parserOptionsSetAddressComplianceMode(mime.options, GMIME_RFC_COMPLIANCE_LOOSE);
    mime.api = api;
    return mime;
}

const Mime& MimeLibrary() {
    static const Mime mime = LoadMime();
    return mime;
}

struct GFreeDeleter {
    void operator()(char* p) const { g_free(p); }
};
using GString = std::unique_ptr<char, GFreeDeleter>;

std::string WithoutNul(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c != '\0') out.push_back(c);
    }
    return out;
}

// Display text holds no line breaks, tabs or other control characters. In
// CP932 every byte below 0x20 is one of them (trail bytes start at 0x40).
std::string ControlsToBlanks(std::string text) {
    for (char& c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) c = ' ';
    }
    return std::string(TrimBlanks(text));
}

bool IsValidEucJp(std::string_view text) {
    std::size_t i = 0;
    auto in = [&](std::size_t k, unsigned lo, unsigned hi) {
        if (k >= text.size()) return false;
        unsigned char c = static_cast<unsigned char>(text[k]);
        return c >= lo && c <= hi;
    };
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
        } else if (c == 0x8E && in(i + 1, 0xA1, 0xDF)) {
            i += 2;
        } else if (c == 0x8F && in(i + 1, 0xA1, 0xFE) && in(i + 2, 0xA1, 0xFE)) {
            i += 3;
        } else if (c >= 0xA1 && c <= 0xFE && in(i + 1, 0xA1, 0xFE)) {
            i += 2;
        } else {
            return false;
        }
    }
    return true;
}

std::string EucJpToUtf8(std::string_view text) {
    std::string cp932;
    if (!CharsetToCp932(text, "EUC-JP-MS", cp932)) CharsetToCp932(text, "EUC-JP", cp932);
    return Cp932ToUtf8(cp932);
}

// Header text that is not made of encoded words: 8-bit bytes in some
// Japanese encoding, or JIS with its escapes. Everything leaves as UTF-8.
std::string RawToUtf8(std::string_view text) {
    if (text.find('\x1B') != std::string_view::npos) return Cp932ToUtf8(JisToCp932(text));
    if (IsValidUtf8(text)) return std::string(text);
    // CP932 kana and kanji lead bytes 0x81-0x9F are never valid EUC-JP, so
    // real Shift_JIS text almost never passes this test.
    if (IsValidEucJp(text)) return EucJpToUtf8(text);
    return Cp932ToUtf8(text);
}

std::string Base64Decode(std::string_view text) {
    // Mail programs leave out the padding, or cut a word short: everything
    // up to the first "=" counts, letters outside the alphabet are skipped,
    // and a short last group gives the whole bytes it holds.
    std::string letters;
    for (char c : text.substr(0, text.find('='))) {
        if (g_ascii_isalnum(c) || c == '+' || c == '/') letters.push_back(c);
    }
    // A single letter holds no whole byte.
    if (letters.size() % 4 == 1) letters.pop_back();
    while (letters.size() % 4 != 0) letters.push_back('=');
    gsize length = 0;
    GString decoded(reinterpret_cast<char*>(g_base64_decode(letters.c_str(), &length)));
    return std::string(decoded.get(), length);
}

std::string Base64Encode(std::string_view bytes) {
    GString encoded(g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size()));
    return std::string(encoded.get());
}

std::string QDecode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '_') {
            out.push_back(' ');
        } else if (c == '=' && i + 2 < text.size() && g_ascii_isxdigit(text[i + 1]) &&
                   g_ascii_isxdigit(text[i + 2])) {
            out.push_back(static_cast<char>(g_ascii_xdigit_value(text[i + 1]) * 16 +
                                            g_ascii_xdigit_value(text[i + 2])));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

bool IsCharsetNameChar(char c) {
    return g_ascii_isalnum(c) || c == '-' || c == '_' || c == '.' || c == ':' || c == '+';
}

// The decoded bytes of one run of encoded words in `charset`, as UTF-8.
std::string WordBytesToUtf8(const std::string& charset, std::string_view bytes) {
    std::string name = AnsiLowerCase(charset);
    if (name.rfind("iso-2022-jp", 0) == 0 || name == "csiso2022jp") {
        return Cp932ToUtf8(JisToCp932(bytes));
    }
    if (name == "shift_jis" || name == "shift-jis" || name == "sjis" || name == "x-sjis" ||
        name == "windows-31j" || name == "cp932" || name == "ms_kanji" || name == "csshiftjis" ||
        name == "x-ms-cp932" || name == "ms932") {
        return Cp932ToUtf8(bytes);
    }
    if (name == "euc-jp" || name == "x-euc-jp" || name == "eucjp" || name == "euc-jp-ms" ||
        name == "cseucpkdfmtjapanese") {
        return EucJpToUtf8(bytes);
    }
    if (name == "utf-8" || name == "utf8" || name == "us-ascii" || name == "ascii") {
        return std::string(bytes);
    }
    std::string cp932;
    if (name.size() <= 40 && CharsetToCp932(bytes, name.c_str(), cp932)) return Cp932ToUtf8(cp932);
    // A charset nobody knows: read the bytes as if they were raw header text.
    return RawToUtf8(bytes);
}

struct EncodedWord {
    std::string charset;
    std::string bytes;
    std::size_t length = 0;  // of the whole "=?...?=" text
};

// Parses an encoded word at the start of `text` (loosely: it may stand
// inside other text or quotes, as Japanese mail programs write it).
bool ParseEncodedWord(std::string_view text, EncodedWord& word) {
    if (text.size() < 8 || text[0] != '=' || text[1] != '?') return false;
    std::size_t i = 2;
    while (i < text.size() && IsCharsetNameChar(text[i])) ++i;
    std::size_t charsetEnd = i;
    // An RFC 2231 language ("*ja") follows the charset.
    if (i < text.size() && text[i] == '*') {
        while (i < text.size() && text[i] != '?') ++i;
    }
    if (charsetEnd == 2 || i + 2 >= text.size() || text[i] != '?' || text[i + 2] != '?')
        return false;
    char encoding = g_ascii_toupper(text[i + 1]);
    if (encoding != 'B' && encoding != 'Q') return false;
    std::size_t start = i + 3;
    std::size_t end = start;
    while (end + 1 < text.size() && !(text[end] == '?' && text[end + 1] == '=')) {
        unsigned char c = static_cast<unsigned char>(text[end]);
        if (c <= ' ' || c >= 0x7F) return false;
        ++end;
    }
    if (end + 1 >= text.size()) return false;
    word.charset = std::string(text.substr(2, charsetEnd - 2));
    std::string_view payload = text.substr(start, end - start);
    word.bytes = encoding == 'B' ? Base64Decode(payload) : QDecode(payload);
    word.length = end + 2;
    return true;
}

bool IsBlankRun(std::string_view text) {
    for (char c : text) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
    }
    return true;
}

// A header value after its encoded words are read: pieces of text as they
// stood and the UTF-8 of each run of encoded words, in order.
struct Piece {
    bool word = false;
    std::string utf8;
};

// Adjacent words in the same charset are joined before their bytes are
// converted: mail programs split the bytes of one character (or the escape
// state of JIS) across words. A run that gives no text leaves no piece.
std::vector<Piece> ReadEncodedWords(std::string_view text) {
    std::vector<Piece> pieces;
    auto add = [&](bool word, std::string_view utf8) {
        if (utf8.empty()) return;
        if (!word && !pieces.empty() && !pieces.back().word)
            pieces.back().utf8 += utf8;
        else
            pieces.push_back(Piece{word, std::string(utf8)});
    };
    std::string pendingCharset;
    std::string pendingBytes;
    std::string gap;  // blanks after the pending run, not yet added
    bool pending = false;
    auto flush = [&] {
        if (!pending) return;
        add(true, WordBytesToUtf8(pendingCharset, pendingBytes));
        add(false, gap);
        gap.clear();
        pending = false;
    };
    std::size_t i = 0;
    std::size_t literalStart = 0;
    auto takeLiteral = [&](std::size_t end) {
        std::string_view literal = text.substr(literalStart, end - literalStart);
        if (literal.empty()) return;
        if (pending && IsBlankRun(literal)) {
            gap += literal;
        } else {
            flush();
            add(false, literal);
        }
    };
    while (i < text.size()) {
        EncodedWord word;
        if (text[i] == '=' && ParseEncodedWord(text.substr(i), word)) {
            std::string_view between = text.substr(literalStart, i - literalStart);
            if (pending && IsBlankRun(between) && EqualsNoCase(word.charset, pendingCharset)) {
                pendingBytes += word.bytes;
                gap.clear();
            } else {
                takeLiteral(i);
                flush();
                pending = true;
                pendingCharset = word.charset;
                pendingBytes = word.bytes;
            }
            i += word.length;
            literalStart = i;
        } else {
            ++i;
        }
    }
    takeLiteral(text.size());
    flush();
    return pieces;
}

// The header value with every raw byte and every encoded word in UTF-8.
std::vector<Piece> ValueToUtf8(std::string_view value) {
    return ReadEncodedWords(RawToUtf8(WithoutNul(value)));
}

// Unstructured text (Subject): the decoded runs in place of their words.
// Blanks between two encoded words separate nothing (RFC 2047, 6.2). A byte
// that is no part of a UTF-8 character becomes U+FFFD, which CP932 shows as
// "?".
std::string DecodedText(const std::vector<Piece>& pieces) {
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const Piece& piece = pieces[i];
        if (!piece.word && i > 0 && i + 1 < pieces.size() && pieces[i - 1].word &&
            pieces[i + 1].word && IsBlankRun(piece.utf8))
            continue;
        if (!piece.word) {
            out += piece.utf8;
            continue;
        }
        GString valid(g_utf8_make_valid(piece.utf8.data(), static_cast<gssize>(piece.utf8.size())));
        out += valid.get();
    }
    return out;
}

// An address field (From) goes to GMime's address parser with each run
// encoded again, as one UTF-8 word: decoded, a display name's ",", "<",
// ";" or quote would end the name or split the list where the sender's
// program never meant it to, and only the parser knows where words may
// stand in an address.
std::string ReencodedText(const std::vector<Piece>& pieces) {
    std::string out;
    for (const Piece& piece : pieces)
        out += piece.word ? "=?UTF-8?B?" + Base64Encode(piece.utf8) + "?=" : piece.utf8;
    return out;
}

std::string DecodeUtf8Text(const std::string& utf8) {
    const Mime& mime = MimeLibrary();
    if (mime.api == nullptr) return utf8;
    GString decoded(mime.api->headerDecodeText(mime.options, utf8.c_str()));
    return decoded ? std::string(decoded.get()) : utf8;
}

bool IsA(const mime::Api& api, InternetAddress* address, GType type) {
    return address != nullptr &&
           api.typeCheckInstanceIsA(reinterpret_cast<GTypeInstance*>(address), type);
}

InternetAddressMailbox* FirstMailbox(const mime::Api& api, InternetAddressList* list) {
    if (list == nullptr) return nullptr;
    int count = api.addressListLength(list);
    for (int i = 0; i < count; ++i) {
        InternetAddress* address = api.addressListGetAddress(list, i);
        if (IsA(api, address, api.mailboxGetType()))
            return reinterpret_cast<InternetAddressMailbox*>(address);
        if (IsA(api, address, api.groupGetType())) {
            InternetAddressMailbox* inner = FirstMailbox(
                api, api.groupGetMembers(reinterpret_cast<InternetAddressGroup*>(address)));
            if (inner != nullptr) return inner;
        }
    }
    return nullptr;
}

bool IsDigits(std::string_view text) {
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return !text.empty();
}

bool IsDateTimeText(std::string_view text) {
    return text.size() == 19 && IsDigits(text.substr(0, 4)) && text[4] == '/' &&
           IsDigits(text.substr(5, 2)) && text[7] == '/' && IsDigits(text.substr(8, 2)) &&
           text[10] == ' ' && IsDigits(text.substr(11, 2)) && text[13] == ':' &&
           IsDigits(text.substr(14, 2)) && text[16] == ':' && IsDigits(text.substr(17, 2));
}

// Zone names that mail programs write in place of a numeric offset, which
// GMime reads as UTC. The RFC 5322 obsolete names come first; the rest are
// the unambiguous names of zones whose mail programs (Japanese ones above all:
// "JST") wrote them without an offset. Names that mean different zones in
// different places (IST, BST, ...) are not guessed at.
struct ZoneName {
    std::string_view name;
    int minutes;  // east of UTC
};
constexpr ZoneName kZoneNames[] = {
    {"UT", 0},         {"UTC", 0},        {"GMT", 0},
    {"Z", 0},          {"EST", -5 * 60},  {"EDT", -4 * 60},
    {"CST", -6 * 60},  {"CDT", -5 * 60},  {"MST", -7 * 60},
    {"MDT", -6 * 60},  {"PST", -8 * 60},  {"PDT", -7 * 60},
    {"JST", 9 * 60},   {"KST", 9 * 60},   {"HKT", 8 * 60},
    {"SGT", 8 * 60},   {"AWST", 8 * 60},  {"ACST", 9 * 60 + 30},
    {"AEST", 10 * 60}, {"AEDT", 11 * 60}, {"NZST", 12 * 60},
    {"NZDT", 13 * 60}, {"HST", -10 * 60}, {"AKST", -9 * 60},
    {"AKDT", -8 * 60}, {"WET", 0},        {"WEST", 60},
    {"CET", 60},       {"CEST", 2 * 60},  {"MET", 60},
    {"MEST", 2 * 60},  {"EET", 2 * 60},   {"EEST", 3 * 60},
};

// "+hh:mm", "+hhmm", or with `hoursAlone` also "+h" and "+hh" (as in
// "GMT+9"), as minutes east of UTC.
bool ParseOffset(std::string_view text, bool hoursAlone, int& minutes) {
    if (text.size() < 2 || (text[0] != '+' && text[0] != '-')) return false;
    std::string_view digits = text.substr(1);
    int hours = 0, mins = 0;
    if (digits.size() == 5 && digits[2] == ':' && IsDigits(digits.substr(0, 2)) &&
        IsDigits(digits.substr(3, 2))) {
        hours = (digits[0] - '0') * 10 + (digits[1] - '0');
        mins = (digits[3] - '0') * 10 + (digits[4] - '0');
    } else if (digits.size() == 4 && IsDigits(digits)) {
        hours = (digits[0] - '0') * 10 + (digits[1] - '0');
        mins = (digits[2] - '0') * 10 + (digits[3] - '0');
    } else if (hoursAlone && digits.size() <= 2 && IsDigits(digits)) {
        hours = digits.size() == 1 ? digits[0] - '0' : (digits[0] - '0') * 10 + (digits[1] - '0');
    } else {
        return false;
    }
    if (hours > 23 || mins > 59) return false;
    minutes = (hours * 60 + mins) * (text[0] == '-' ? -1 : 1);
    return true;
}

// The zone a Date field names after its time of day, as minutes east of
// UTC: a name from the table (any case, also alone in parentheses), a
// military letter, "+hh:mm", or a name followed by an offset ("GMT+0900").
// False when the token is a plain "+hhmm" (GMime reads that itself) or
// nothing this function knows.
bool ZoneMinutes(std::string_view token, int& minutes) {
    if (token.size() > 2 && token.front() == '(' && token.back() == ')')
        token = token.substr(1, token.size() - 2);
    std::size_t nameEnd = 0;
    while (nameEnd < token.size() && g_ascii_isalpha(token[nameEnd])) ++nameEnd;
    std::string_view name = token.substr(0, nameEnd);
    std::string_view rest = token.substr(nameEnd);
    if (!rest.empty()) {
        // "+hhmm" is left to GMime; "+hh:mm" and "GMT+9" are not read by it.
        if (name.empty() && rest.size() == 5 && IsDigits(rest.substr(1))) return false;
        if (!name.empty() && !EqualsNoCase(name, "GMT") && !EqualsNoCase(name, "UTC") &&
            !EqualsNoCase(name, "UT"))
            return false;
        return ParseOffset(rest, !name.empty(), minutes);
    }
    if (name.empty()) return false;
    for (const ZoneName& zone : kZoneNames) {
        if (EqualsNoCase(name, zone.name)) {
            minutes = zone.minutes;
            return true;
        }
    }
    // RFC 822 gave the military letters the wrong signs, so a letter says
    // nothing reliable; RFC 5322 reads all of them as UTC (-0000).
    if (name.size() == 1 && name != "J" && name != "j") {
        minutes = 0;
        return true;
    }
    return false;
}

bool IsTimeOfDay(std::string_view token) {
    // "hh:mm" or "hh:mm:ss", one-digit hours allowed.
    std::size_t colon = token.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon > 2) return false;
    if (!IsDigits(token.substr(0, colon))) return false;
    std::string_view rest = token.substr(colon + 1);
    if (rest.size() == 2) return IsDigits(rest);
    return rest.size() == 5 && IsDigits(rest.substr(0, 2)) && rest[2] == ':' &&
           IsDigits(rest.substr(3, 2));
}

// Rewrites the zone after the time of day as "+hhmm" when GMime would not
// read it right; everything else stays as it was.
std::string WithNumericZone(std::string text) {
    auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    std::size_t at = 0;
    bool afterTime = false;
    while (at < text.size()) {
        while (at < text.size() && isBlank(text[at])) ++at;
        std::size_t end = at;
        while (end < text.size() && !isBlank(text[end])) ++end;
        if (end == at) break;
        std::string_view token(text.data() + at, end - at);
        if (afterTime) {
            int minutes = 0;
            if (!ZoneMinutes(token, minutes)) return text;
            const int magnitude = minutes < 0 ? -minutes : minutes;
            char zone[6] = {minutes < 0 ? '-' : '+',
                            static_cast<char>('0' + magnitude / 600),
                            static_cast<char>('0' + magnitude / 60 % 10),
                            static_cast<char>('0' + magnitude % 60 / 10),
                            static_cast<char>('0' + magnitude % 10),
                            '\0'};
            text.replace(at, end - at, zone);
            return text;
        }
        afterTime = IsTimeOfDay(token);
        at = end;
    }
    return text;
}

}  // namespace

std::string JisToCp932(std::string_view jis) {
    enum class Mode { kAscii, kKana, kKanji, kUnsupported };
    Mode mode = Mode::kAscii;
    bool shiftedOut = false;  // SO/SI kana, as some programs write it
    std::string out;
    out.reserve(jis.size());
    auto byteAt = [&](std::size_t k) -> int {
        return k < jis.size() ? static_cast<unsigned char>(jis[k]) : -1;
    };
    std::size_t i = 0;
    while (i < jis.size()) {
        unsigned char c = static_cast<unsigned char>(jis[i]);
        if (c == 0x1B) {
            int a = byteAt(i + 1), b = byteAt(i + 2), d = byteAt(i + 3);
            if (a == '(' && (b == 'B' || b == 'J' || b == 'H')) {
                mode = Mode::kAscii;
                i += 3;
            } else if (a == '(' && b == 'I') {
                mode = Mode::kKana;
                i += 3;
            } else if (a == '$' && (b == '@' || b == 'B')) {
                mode = Mode::kKanji;
                i += 3;
            } else if (a == '$' && b == '(' && (d == 'B' || d == '@' || d == 'O' || d == 'Q')) {
                // JIS X 0213 plane 1 agrees with JIS X 0208 where CP932 can follow.
                mode = Mode::kKanji;
                i += 4;
            } else if (a == '$' && b == '(') {
                mode = Mode::kUnsupported;  // JIS X 0212 and the like
                i += d < 0 ? 3 : 4;
            } else if (a == '&' && b == '@') {
                i += 3;  // announces the 1990 revision; the ESC $ B follows
            } else {
                out.push_back('?');
                ++i;
            }
            continue;
        }
        if (c == 0x0E) {
            shiftedOut = true;
            ++i;
            continue;
        }
        if (c == 0x0F) {
            shiftedOut = false;
            ++i;
            continue;
        }
        if (c == '\r' || c == '\n') {
            // Every line of ISO-2022-JP text starts in ASCII.
            mode = Mode::kAscii;
            shiftedOut = false;
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        bool graphic = c >= 0x21 && c <= 0x7E;
        if ((shiftedOut || mode == Mode::kKana) && c >= 0x21 && c <= 0x5F) {
            out.push_back(static_cast<char>(c + 0x80));
            ++i;
            continue;
        }
        if ((mode == Mode::kKanji || mode == Mode::kUnsupported) && graphic) {
            int next = byteAt(i + 1);
            if (next < 0x21 || next > 0x7E) {
                out.push_back('?');
                ++i;
                continue;
            }
            i += 2;
            if (mode == Mode::kUnsupported) {
                out.push_back('?');
                continue;
            }
            unsigned j1 = c, j2 = static_cast<unsigned>(next);
            unsigned s1 = ((j1 + 1) >> 1) + (j1 <= 0x5E ? 0x70 : 0xB0);
            unsigned s2 = j2 + ((j1 & 1) ? (j2 >= 0x60 ? 0x20 : 0x1F) : 0x7E);
            // Rows CP932 leaves empty (JIS rows 9-12, 85-88, 93-94).
            if ((s1 >= 0x85 && s1 <= 0x86) || (s1 >= 0xEB && s1 <= 0xEC) || s1 >= 0xEF) {
                out.push_back('?');
                continue;
            }
            out.push_back(static_cast<char>(s1));
            out.push_back(static_cast<char>(s2));
            continue;
        }
        out.push_back(static_cast<char>(c));
        ++i;
    }
    return out;
}

std::string HeaderFieldValue(std::string_view rawHeader, std::string_view name) {
    std::string value;
    bool inField = false;
    std::size_t at = 0;
    while (at < rawHeader.size()) {
        std::size_t lf = rawHeader.find('\n', at);
        std::size_t end = lf == std::string_view::npos ? rawHeader.size() : lf;
        std::string_view line = rawHeader.substr(at, end - at);
        at = lf == std::string_view::npos ? rawHeader.size() : lf + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) break;  // end of the header block
        if (line.front() == ' ' || line.front() == '\t') {
            if (inField) value.append(line);
            continue;
        }
        if (inField) break;
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        if (EqualsNoCase(TrimBlanks(line.substr(0, colon)), name)) {
            inField = true;
            value.assign(line.substr(colon + 1));
        }
    }
    return std::string(TrimBlanks(value));
}

std::string DecodeHeaderText(std::string_view value) {
    if (TrimBlanks(value).empty()) return {};
    return ControlsToBlanks(Utf8ToCp932(DecodedText(ValueToUtf8(value))));
}

std::string DecodeSender(std::string_view value) {
    if (TrimBlanks(value).empty()) return {};
    std::string utf8 = ReencodedText(ValueToUtf8(value));
    std::string text;
    const Mime& mime = MimeLibrary();
    InternetAddressList* list =
        mime.api ? mime.api->addressListParse(mime.options, utf8.c_str()) : nullptr;
    InternetAddressMailbox* mailbox = list ? FirstMailbox(*mime.api, list) : nullptr;
    if (mailbox != nullptr) {
        const char* rawName = mime.api->addressGetName(reinterpret_cast<InternetAddress*>(mailbox));
        const char* rawAddr = mime.api->mailboxGetAddr(mailbox);
        std::string name(TrimBlanks(rawName ? rawName : ""));
        std::string addr(TrimBlanks(rawAddr ? rawAddr : ""));
        if (name.empty()) {
            text = addr;
        } else if (addr.empty()) {
            text = name;
        } else {
            text = name + " <" + addr + ">";
        }
    }
    if (list != nullptr) mime.api->objectUnref(list);
    // No mailbox in it at all: show what the field says.
    if (text.empty()) text = DecodeUtf8Text(utf8);
    return ControlsToBlanks(Utf8ToCp932(text));
}

std::string DecodeDate(std::string_view value) {
    std::string text = WithoutNul(TrimBlanks(value));
    if (text.empty()) return {};
    const Mime& mime = MimeLibrary();
    if (mime.api == nullptr) return {};
    text = WithNumericZone(std::move(text));
    GDateTime* parsed = mime.api->headerDecodeDate(text.c_str());
    if (parsed == nullptr) return {};
    gint64 seconds = g_date_time_to_unix(parsed);
    g_date_time_unref(parsed);
    std::string local = LocalDateTimeText(static_cast<std::time_t>(seconds));
    return IsDateTimeText(local) ? local : std::string();
}

DecodedHeader DecodeHeader(std::string_view rawHeader) {
    DecodedHeader header;
    header.subject = DecodeHeaderText(HeaderFieldValue(rawHeader, "Subject"));
    header.sender = DecodeSender(HeaderFieldValue(rawHeader, "From"));
    header.date = DecodeDate(HeaderFieldValue(rawHeader, "Date"));
    return header;
}

}  // namespace platform
