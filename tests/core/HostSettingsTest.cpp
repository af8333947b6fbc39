#include <gtest/gtest.h>

#include <string>

#include "platform/CodePage.h"
#include "settings/Scramble.h"

using platform::Utf8ToCp932;

namespace {

TEST(Scramble, HexDigitsReversed) {
    EXPECT_EQ(ScramblePassword("abc"), "362616");
    EXPECT_EQ(ScramblePassword(""), "");
    // Bytes from 0x80 up (a CP932 password) are written as two digits too.
    EXPECT_EQ(ScramblePassword(Utf8ToCp932("表")), "C559");
    for (const std::string& plain : {std::string("abc"), std::string("P@ss w0rd!"),
                                     Utf8ToCp932("パスワード表"), std::string("\x7f\xff", 2)})
        EXPECT_EQ(UnscramblePassword(ScramblePassword(plain)), plain);
}

TEST(Scramble, UnscrambleFollowsTheHostProductsRule) {
    struct Case {
        std::string scrambled;
        std::string plain;
    } cases[] = {
        {"362616", "abc"},
        {"", ""},
        // Odd length: the last character pairs with the zero byte (-0x30):
        // 1 * 16 - 0x30 = -32 = 0xE0.
        {"163", "6\xE0"},
        // A pair that decodes to zero ends the result.
        {"160026", "b"},
        // Not a hexadecimal digit: 'a' counts 0x61 - 0x37; 6 * 16 + 42 = 0x8A.
        {"a6", "\x8A"},
        // A code from 0x80 counts code - 0x30: 0x50 * 16 + 1 = 0x501 -> 0x01.
        {"1\x80", "\x01"},
    };
    for (const Case& c : cases) EXPECT_EQ(UnscramblePassword(c.scrambled), c.plain) << c.scrambled;
}

TEST(Scramble, OverlongTextsAreCutNotOverrun) {
    // 600 bytes to scramble: only the first 499 count.
    EXPECT_EQ(ScramblePassword(std::string(600, 'a')).size(), 2 * kMaxScrambleBytes);
    EXPECT_EQ(UnscramblePassword(ScramblePassword(std::string(600, 'a'))), std::string(499, 'a'));
    // A double-byte character across the 499-byte limit is left out whole.
    std::string dbcs = std::string(498, 'a') + Utf8ToCp932("表");
    EXPECT_EQ(UnscramblePassword(ScramblePassword(dbcs)), std::string(498, 'a'));
    // 1000 characters to unscramble: the 999th is the last, paired with zero (0xE0).
    std::string longText;
    for (int i = 0; i < 500; ++i) longText += "16";
    EXPECT_EQ(UnscramblePassword(longText), std::string(499, '\x16') + "\xE0");
}

}  // namespace
