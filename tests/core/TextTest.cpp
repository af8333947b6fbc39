#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/Text.h"

using platform::Utf8ToCp932;

TEST(Text, AnsiPosNeverMatchesInsideADoubleByteCharacter) {
    // "表" is 0x95 0x5C in CP932: its trail byte is an ASCII backslash.
    std::string text = Utf8ToCp932("表示\\x");
    ASSERT_EQ(text.size(), 6u);
    EXPECT_EQ(platform::AnsiPos("\\", text), 5u);
    EXPECT_EQ(platform::LastDelimiter("\\", Utf8ToCp932("a\\表")), 1u);
    EXPECT_EQ(platform::AnsiPos("x", "abc"), 0u);
    EXPECT_EQ(platform::AnsiPos("", "abc"), 0u);
}

TEST(Text, CharLengthTakesADoubleByteCharacterWholeButNeverPastTheEnd) {
    const std::string text = Utf8ToCp932("a表") + "\x82";
    ASSERT_EQ(text.size(), 4u);
    EXPECT_EQ(platform::CharLength(text, 0), 1u);
    EXPECT_EQ(platform::CharLength(text, 1), 2u);  // lead byte 0x95, trail "\\"
    EXPECT_EQ(platform::CharLength(text, 3), 1u);  // a lead byte with nothing after it
    EXPECT_EQ(platform::NativePath(text.substr(0, 3) + "\\b"), "a表/b");
}

TEST(Text, ReplaceFirstAndRemoveAll) {
    std::string text = "a - TOP b - TOP";
    EXPECT_TRUE(platform::ReplaceFirst(text, " - TOP", ""));
    EXPECT_EQ(text, "a b - TOP");
    platform::RemoveAll(text, " - TOP");
    EXPECT_EQ(text, "a b");
    EXPECT_FALSE(platform::ReplaceFirst(text, "zz", "y"));
    EXPECT_EQ(text, "a b");
}

TEST(Text, SplitLinesTakesEveryLineEnd) {
    struct Case {
        const char* text;
        std::vector<std::string> lines;
    } cases[] = {
        // clang-format off
        {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
        {"a\r\n", {"a"}},
        {"\n\n", {"", ""}},
        {"", {}},
        {"a\r\r\nb", {"a", "", "b"}},
        // clang-format on
    };
    for (const Case& c : cases) EXPECT_EQ(platform::SplitLines(c.text), c.lines) << c.text;
}

TEST(Text, TakeLineTakesOnlyWholeLines) {
    std::string pending = "USER a\r\nPASS b\nQU", line = "old";
    ASSERT_TRUE(platform::TakeLine(pending, line));
    EXPECT_EQ(line, "USER a");
    ASSERT_TRUE(platform::TakeLine(pending, line));
    EXPECT_EQ(line, "PASS b");
    EXPECT_FALSE(platform::TakeLine(pending, line));
    EXPECT_EQ(line, "PASS b");
    EXPECT_EQ(pending, "QU");
    pending += "IT\r\n";
    ASSERT_TRUE(platform::TakeLine(pending, line));
    EXPECT_EQ(line, "QUIT");
    EXPECT_EQ(pending, "");
}

TEST(Text, CaseMappingLeavesTrailBytesAlone) {
    // "ア" in CP932 is 0x83 0x41: the trail byte is "A".
    std::string text = Utf8ToCp932("アa");
    EXPECT_EQ(platform::AnsiLowerCase(text), Utf8ToCp932("アa"));
    EXPECT_EQ(platform::AnsiUpperCase(text), Utf8ToCp932("アA"));
}

TEST(Text, CutToBytesKeepsWholeCharacters) {
    std::string text = Utf8ToCp932("aあい");
    EXPECT_EQ(platform::CutToBytes(text, 4), Utf8ToCp932("aあ"));
    EXPECT_EQ(platform::CutToBytes(text, 2), "a");
}

TEST(Text, ParseDecimalRejectsAnythingButANumber) {
    long long v = 0;
    EXPECT_TRUE(platform::ParseDecimal(" 42 ", v));
    EXPECT_EQ(v, 42);
    EXPECT_TRUE(platform::ParseDecimal("-7", v));
    EXPECT_EQ(v, -7);
    for (const char* bad : {"", "4x", "x", "99999999999999999999", "1 2"})
        EXPECT_FALSE(platform::ParseDecimal(bad, v)) << bad;
}

TEST(CodePage, RoundTripAndUnrepresentableCharacters) {
    std::string sjis = Utf8ToCp932("デバック①㈱");
    EXPECT_EQ(platform::Cp932ToUtf8(sjis), "デバック①㈱");
    // clang-format off
    EXPECT_EQ(Utf8ToCp932("a\xF0\x9F\x98\x80" "b"), "a?b");  // emoji
    EXPECT_EQ(Utf8ToCp932("\xC3\xA9"), "?");                  // é
    EXPECT_EQ(platform::Cp932ToUtf8("\x81"), "?");           // lone lead byte
    // clang-format on
    std::string out;
    EXPECT_FALSE(platform::CharsetToCp932("x", "NO-SUCH-CHARSET", out));
}

// Threads that convert at once, each with many charsets, and then end: a
// converter is never shared by two threads at a time, and none is closed
// with a thread (where the iconv library may be on its way out already).
TEST(CodePage, ConvertersServeManyThreadsThatComeAndGo) {
    const std::string kanji = Utf8ToCp932("日本語の件名①");
    const struct {
        const char* charset;
        std::string bytes;
    } inputs[] = {
        {"ISO-2022-JP", "\x1B$BF|K\\8l\x1B(B"},
        {"UTF-8", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
        {"EUC-JP", "\xC6\xFC\xCB\xDC\xB8\xEC"},
        {"CP932", Utf8ToCp932("日本語")},
    };
    std::vector<std::string> expected;
    for (const auto& input : inputs) {
        std::string out;
        ASSERT_TRUE(platform::CharsetToCp932(input.bytes, input.charset, out)) << input.charset;
        ASSERT_EQ(out, Utf8ToCp932("日本語")) << input.charset;
        expected.push_back(out);
    }
    for (int wave = 0; wave < 3; ++wave) {
        std::vector<int> wrong(8, 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < 300; ++i) {
                    const auto& input = inputs[(i + t) % 4];
                    std::string out;
                    if (!platform::CharsetToCp932(input.bytes, input.charset, out) ||
                        out != expected[(i + t) % 4] ||
                        platform::Cp932ToUtf8(kanji) != "日本語の件名①" ||
                        platform::CharsetToCp932("x", "NO-SUCH-SET", out))
                        ++wrong[t];
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        for (int t = 0; t < 8; ++t) EXPECT_EQ(wrong[t], 0) << "wave " << wave << ", thread " << t;
    }
}

// Raw server text is shown as UTF-8 only when it is valid UTF-8; anything
// else, CP932 included (whose trail bytes may be ASCII), as CP932, and the
// shown text converts back to the same bytes.
TEST(CodePage, RawTextIsShownInTheCharsetItIsValidIn) {
    struct Case {
        std::string bytes;
        const char* charset;
    };
    const Case cases[] = {
        {"Subject: plain", "US-ASCII"},
        {"Subject: \xE6\x97\xA5\xE6\x9C\xAC", "UTF-8"},  // 日本
        {"X: \xF0\x9F\x93\xA7 mail", "UTF-8"},           // a 4-byte character
        {platform::Cp932("Subject: ソ十表"), "CP932"},   // trail bytes 0x5C
        {"X: \xC0\xAF", "CP932"},                        // overlong UTF-8
        {"X: \xED\xA0\x80", "CP932"},                    // a UTF-8 surrogate
        {"X: \xE6\x97", "CP932"},                        // cut short
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(platform::RawTextCharset(c.bytes), c.charset) << c.bytes;
        if (std::string(c.charset) != "CP932") {
            EXPECT_EQ(platform::RawTextToQString(c.bytes).toStdString(), c.bytes);
        }
    }
    EXPECT_EQ(platform::FromQString(platform::RawTextToQString(platform::Cp932("ソ十表"))),
              platform::Cp932("ソ十表"));
}
