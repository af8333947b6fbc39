/*
 * Checks how ComposeCaption builds a window caption from a CP932 base and CaptionOptions, and how
 * ApplyTopSuffix adds or strips the TOP suffix in place.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/CodePage.h"
#include "settings/Caption.h"

using platform::Cp932;
using platform::Cp932ToUtf8;

namespace {

const char* const kBase = "デバック用メールデータ受信";

// The expected captions show the order: after " - " come the simple-view text, the view label and
// the emergency-folder text joined by " & ", then " - TOP 受信" as a separate last suffix. An empty
// view label adds nothing.
TEST(Caption, SuffixesFollowTheOptions) {
    struct Case {
        bool simple;
        const char* view;
        bool emergency;
        bool top;
        const char* expected;
    } cases[] = {
        {false, "", false, false, "デバック用メールデータ受信"},
        {true, "中間 50% 表示", true, true,
         "デバック用メールデータ受信 - 簡易表示 & 中間 50% 表示 & 救急フォルダに保存 - TOP 受信"},
        {false, "", true, false, "デバック用メールデータ受信 - 救急フォルダに保存"},
        {false, "後半 50% 表示", true, false,
         "デバック用メールデータ受信 - 後半 50% 表示 & 救急フォルダに保存"},
        {true, "", false, false, "デバック用メールデータ受信 - 簡易表示"},
        {false, "前半 50% 表示", false, true,
         "デバック用メールデータ受信 - 前半 50% 表示 - TOP 受信"},
        {false, "", false, true, "デバック用メールデータ受信 - TOP 受信"},
    };
    for (const Case& c : cases) {
        CaptionOptions options{c.simple, Cp932(c.view), c.emergency, c.top};
        EXPECT_EQ(Cp932ToUtf8(ComposeCaption(Cp932(kBase), options)), c.expected) << c.expected;
    }
}

TEST(Caption, TopSuffixIsAddedOnceAndRemovedWherever) {
    std::string caption = Cp932("デバック用メールデータ受信 - 簡易表示");
    ApplyTopSuffix(caption, true);
    ApplyTopSuffix(caption, true);
    EXPECT_EQ(Cp932ToUtf8(caption), "デバック用メールデータ受信 - 簡易表示 - TOP 受信");
    ApplyTopSuffix(caption, false);
    EXPECT_EQ(Cp932ToUtf8(caption), "デバック用メールデータ受信 - 簡易表示");

    // Every copy goes, wherever it stands.
    caption = Cp932("表 - TOP 受信x - TOP 受信");
    // 表 ends in the byte 0x5C and stands directly before the first copy, and the removal leaves it
    // and the x intact.
    ApplyTopSuffix(caption, false);
    EXPECT_EQ(Cp932ToUtf8(caption), "表x");
}

}  // namespace
