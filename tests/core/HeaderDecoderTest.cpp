#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "platform/CodePage.h"
#include "platform/HeaderDecoder.h"

using platform::Cp932;
using platform::DecodeHeader;

namespace {

// JIS X 0208 codes of characters that only CP932 (not glibc's ISO-2022-JP)
// knows: row 13 (①, ㈱, Ⅰ) and the NEC-selected IBM row (髙).
const std::string kJisExtensions = "\x1b$B-!-j-5|b\x1b(B";

// The local zone of the process, for as long as it lives: the date column
// is in local time, so a test of it must not run in UTC alone, where local
// time and UTC cannot be told apart.
class LocalZone {
  public:
    explicit LocalZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        SetZone(zone);
    }
    ~LocalZone() { SetZone(old_ ? old_->c_str() : nullptr); }
    LocalZone(const LocalZone&) = delete;
    LocalZone& operator=(const LocalZone&) = delete;

  private:
    // TZ set (null: removed) and read again by the C library.
    static void SetZone(const char* zone) {
#ifdef _WIN32
        ::_putenv_s("TZ", zone != nullptr ? zone : "");
        ::_tzset();
#else
        if (zone != nullptr)
            ::setenv("TZ", zone, 1);
        else
            ::unsetenv("TZ");
        ::tzset();
#endif
    }

    std::optional<std::string> old_;
};

// 2024-01-02 03:04:05 UTC as the date column shows it in two zones east and
// west of UTC (POSIX zone strings, so no zone data is needed).
struct ZoneCase {
    const char* zone;
    const char* local;
} const kZones[] = {
    {"JST-9", "2024/01/02 12:04:05"},
    {"EST5", "2024/01/01 22:04:05"},
};

struct HeaderCase {
    const char* name;
    std::string raw;
    std::string subject;  // expected, UTF-8 (converted to CP932 for the check)
    std::string sender;
};

}  // namespace

TEST(HeaderDecoder, DecodesRealWorldSubjectsAndSenders) {
    const HeaderCase cases[] = {
        {"utf8 word split inside a character",
         "Subject: =?UTF-8?B?5pel5g==?=\r\n =?UTF-8?B?nKzoqp7jga7ku7blkI0=?=\r\nFrom: "
         "a@example.jp\r\n",
         "日本語の件名", "a@example.jp"},
        {"jis word split inside a character pair",
         "Subject: =?ISO-2022-JP?B?GyRCJQ==?= =?iso-2022-jp?B?RiU5JUg3b0w+GyhC?=\r\n", "テスト件名",
         ""},
        {"several words, mixed charsets and plain text",
         "Subject: Re: =?UTF-8?Q?=E3=81=82?= =?ISO-2022-JP?B?GyRCOzNFREJATzobKEI=?= (2)\r\n",
         "Re: あ山田太郎 (2)", ""},
        // Decoded once: words in different charsets side by side, the first
        // of a length that base64 pads, each keep their text.
        {"padded word before a word in another charset",
         "Subject: =?UTF-8?B?YQ==?= =?ISO-2022-JP?B?GyRCOzNFREJATzobKEI=?=\r\n", "a山田太郎", ""},
        {"word glued to a stray end marker", "Subject: x?==?UTF-8?B?44GC?=\r\n", "x?=あ", ""},
        {"shift_jis word with NEC extension", "Subject: =?Shift_JIS?B?h0CJ74tj?=\r\n", "①会議", ""},
        {"unencoded ISO-2022-JP with CP932 extensions",
         "Subject: " + kJisExtensions + " x\r\nFrom: " + kJisExtensions + " <k@example.jp>\r\n",
         "①㈱Ⅰ髙 x", "①㈱Ⅰ髙 <k@example.jp>"},
        {"raw Shift_JIS with backslash trail bytes",
         "Subject: \x95\\\x8e\xa6\x83\\\x83t\x83g\r\nFrom: \x8eR\x93"
         "c \x95\\ <hyo@example.jp>\r\n",
         "表示ソフト", "山田 表 <hyo@example.jp>"},
        {"raw EUC-JP", "Subject: \xb2\xf1\xb5\xc4\xa4\xce\xcd\xbd\xc4\xea\r\n", "会議の予定", ""},
        {"folded subject, name field case",
         "subject: first\r\n\tsecond\r\nFROM: \"Yamada, Taro\" <taro@example.jp>\r\n",
         "first\tsecond", "Yamada, Taro <taro@example.jp>"},
        {"quoted encoded word as display name",
         "From: \"=?ISO-2022-JP?B?GyRCOzNFREJATzobKEI=?=\" <yamada@example.jp>\r\n", "",
         "山田太郎 <yamada@example.jp>"},
        {"only an address", "From: taro@example.jp\r\n", "", "taro@example.jp"},
        {"only an address in angle brackets", "From: <taro@example.jp>\r\n", "", "taro@example.jp"},
        {"several mailboxes, first counts", "From: A <a@example.jp>, B <b@example.jp>\r\n", "",
         "A <a@example.jp>"},
        {"group syntax", "From: Team: x@example.jp, y@example.jp;\r\n", "", "x@example.jp"},
        {"fields after the blank line are body",
         "X-Other: 1\r\n\r\nSubject: body\r\nFrom: body@example.jp\r\n", "", ""},
        {"NUL bytes and bare LF", std::string("Subject: a\0b\nFrom: c@d\n", 22), "ab", "c@d"},
        {"broken encoded word stays text", "Subject: =?UTF-8?X?abc?= =?UTF-8?B?\r\n",
         "=?UTF-8?X?abc?= =?UTF-8?B?", ""},
    };
    for (const HeaderCase& c : cases) {
        platform::DecodedHeader header = DecodeHeader(c.raw);
        // The first row decodes tab as a blank: list rows hold no controls.
        std::string subject = c.subject;
        for (char& ch : subject) {
            if (ch == '\t') ch = ' ';
        }
        EXPECT_EQ(header.subject, Cp932(subject)) << c.name;
        EXPECT_EQ(header.sender, Cp932(c.sender)) << c.name;
    }
}

TEST(HeaderDecoder, JisEscapesConvertStraightToCp932) {
    // JIS rows 89-92 land on CP932's NEC-selected IBM rows (0xED, 0xEE).
    EXPECT_EQ(platform::JisToCp932(kJisExtensions), "\x87\x40\x87\x8a\x87\x54\xee\xe0");
    // Half-width kana by ESC ( I and by SO/SI; ASCII after ESC ( J.
    EXPECT_EQ(platform::JisToCp932("\x1b(I12\x1b(Jab\x0e"
                                   "3\x0f"
                                   "c"),
              "\xb1\xb2"
              "ab\xb3"
              "c");
    // A dangling first byte, an unknown escape and JIS X 0212 never
    // produce half a character.
    EXPECT_EQ(platform::JisToCp932("\x1b$B0"), "?");
    EXPECT_EQ(platform::JisToCp932("\x1bZx"), "?Zx");
    EXPECT_EQ(platform::JisToCp932("\x1b$(D0!\x1b(Bz"), "?z");
    // A line break returns to ASCII even without ESC ( B.
    EXPECT_EQ(platform::JisToCp932("\x1b$B0!\nA"), "\x88\x9f\nA");
}

TEST(HeaderDecoder, DateIsLocalTimeOrEmpty) {
    for (const ZoneCase& zone : kZones) {
        SCOPED_TRACE(zone.zone);
        LocalZone local(zone.zone);
        EXPECT_EQ(DecodeHeader("Date: Tue, 02 Jan 2024 03:04:05 +0000\r\n").date, zone.local);
        EXPECT_EQ(DecodeHeader("Date: Tue, 02 Jan 2024 12:04:05 +0900\r\n").date, zone.local);
    }
    EXPECT_EQ(DecodeHeader("Subject: no date\r\n").date, "");
    EXPECT_EQ(DecodeHeader("Date: yesterday, around noon\r\n").date, "");
    EXPECT_EQ(DecodeHeader("Date: \r\n").date, "");

    // Whatever a server sends, the date is the 19-character form or empty:
    // it becomes part of a file name.
    const char* hostile[] = {
        "Date: ../../etc/passwd\r\n",
        "Date: Fri, 31 Dec 99999 23:59:59 +0000\r\n",
        "Date: 1 Jan 0000 00:00:00 -9999\r\n",
        "Date: \xe6\x97\xa5\xe4\xbb\x98\r\n",
        "Date: Mon, 99 Foo 2024 99:99:99 +0000\r\n",
    };
    for (const char* raw : hostile) {
        std::string date = DecodeHeader(raw).date;
        if (date.empty()) continue;
        ASSERT_EQ(date.size(), 19u) << raw;
        for (std::size_t i = 0; i < date.size(); ++i) {
            char expected = i == 4 || i == 7 ? '/' : i == 10 ? ' ' : i == 13 || i == 16 ? ':' : '0';
            if (expected == '0') {
                EXPECT_TRUE(date[i] >= '0' && date[i] <= '9') << raw;
            } else {
                EXPECT_EQ(date[i], expected) << raw;
            }
        }
    }
}

// Every field below names the same instant, 2024-01-02 03:04:05 UTC, in the
// zone it is written in. GMime alone reads any zone name it does not know,
// and "+09:00" or "GMT+0900", as UTC: a mail from Japan stamped "JST" would
// show nine hours late.
TEST(HeaderDecoder, DateZoneNamesGiveTheRightLocalTime) {
    const char* fields[] = {
        // As older Japanese mail programs write it.
        "Tue, 02 Jan 2024 12:04:05 JST",
        "Tue, 2 Jan 2024 12:04:05 jst",
        "Tue, 02 Jan 2024 12:04:05 (JST)",
        "Tue Jan  2 12:04:05 JST 2024",
        "Tue, 02 Jan 2024 12:04:05 +09:00",
        "Tue, 02 Jan 2024 12:04:05 GMT+0900",
        "Tue, 02 Jan 2024 12:04:05 GMT+9",
        "Tue, 02 Jan 2024 12:04:05 +0900 (JST)",
        "Tue, 02 Jan 2024 12:04:05 +0900 JST",
        "Tue,  02 Jan 2024	12:04:05	JST",
        // Neighbours that wrote their names the same way.
        "Tue, 02 Jan 2024 12:04:05 KST",
        "Tue, 02 Jan 2024 11:04:05 HKT",
        "Tue, 02 Jan 2024 04:04:05 CET",
        "Tue, 02 Jan 2024 14:04:05 AEDT",
        // The obsolete names of RFC 5322.
        "Tue, 02 Jan 2024 03:04:05 UT",
        "Tue, 02 Jan 2024 03:04:05 GMT",
        "Mon, 01 Jan 2024 22:04:05 EST",
        "Mon, 01 Jan 2024 23:04:05 EDT",
        "Mon, 01 Jan 2024 21:04:05 CST",
        "Mon, 01 Jan 2024 22:04:05 CDT",
        "Mon, 01 Jan 2024 20:04:05 MST",
        "Mon, 01 Jan 2024 21:04:05 MDT",
        "Mon, 01 Jan 2024 19:04:05 PST",
        "Mon, 01 Jan 2024 20:04:05 PDT",
        // Military letters: RFC 822 had their signs backwards, so RFC 5322
        // reads every one of them as UTC.
        "Tue, 02 Jan 2024 03:04:05 Z",
        "Tue, 02 Jan 2024 03:04:05 A",
        "Tue, 02 Jan 2024 03:04:05 M",
        "Tue, 02 Jan 2024 03:04:05 N",
        "Tue, 02 Jan 2024 03:04:05 Y",
        // A name that means different zones in different places is not
        // guessed at.
        "Tue, 02 Jan 2024 03:04:05 IST",
    };
    for (const ZoneCase& zone : kZones) {
        SCOPED_TRACE(zone.zone);
        LocalZone local(zone.zone);
        const std::string expected = zone.local;
        for (const char* field : fields) {
            EXPECT_EQ(DecodeHeader(std::string("Date: ") + field + "\r\n").date, expected) << field;
        }
        // A name never moves a date whose offset is given in numbers.
        EXPECT_EQ(DecodeHeader("Date: Tue, 02 Jan 2024 03:04:05 +0000 (JST)\r\n").date, expected);
        // A zone the text cannot be read as leaves the date as GMime reads it.
        EXPECT_EQ(DecodeHeader("Date: Tue, 02 Jan 2024 03:04:05 +99:99\r\n").date, expected);
    }
}

TEST(HeaderDecoder, HeaderFieldValueUnfoldsTheFirstOccurrence) {
    std::string raw = "Subject: one\r\n two\r\nSubject: second\r\n";
    EXPECT_EQ(platform::HeaderFieldValue(raw, "subject"), "one two");
    EXPECT_EQ(platform::HeaderFieldValue(raw, "From"), "");
    EXPECT_EQ(platform::HeaderFieldValue("Subject : obsolete\r\n", "Subject"), "obsolete");
}
