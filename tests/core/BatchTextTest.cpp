/*
 * Checks the batch-retrieval text helpers on CP932 strings. ModeFromCaption turns a menu caption
 * into receive, remove and disconnect flags plus a name, which ConfirmText and SummaryText then
 * quote. StagingCapacity parses a listed size, and the mark helpers stamp the date column.
 * Captions are written in UTF-8 and converted with Utf8ToCp932 before each call, and results are
 * converted back, so every check runs on the byte form the helpers receive.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/CodePage.h"
#include "retrieval/Batch.h"

namespace {

using platform::Cp932ToUtf8;
using platform::Utf8ToCp932;

// The expected flags follow which of 受信, 削除 and 切断 the caption contains. The name is the caption
// minus its last four characters, so "受信受信受信" (six characters, twelve bytes) keeps two of them.
TEST(BatchMode, FlagsAndNameComeFromTheCaption) {
    struct Case {
        const char* caption;
        bool receive, remove, disconnect;
        const char* name;
    } cases[] = {
        {"受信(&G)", true, false, false, "受信"},
        {"受信→切断(&J)", true, false, true, "受信→切断"},
        {"削除→切断(&D)", false, true, true, "削除→切断"},
        {"受信→削除→切断(&A)", true, true, true, "受信→削除→切断"},
        // Nothing left but the suffix, or less than a suffix: no name, no crash.
        {"(&G)", false, false, false, ""},
        {"&G", false, false, false, ""},
        // The last four are characters, not bytes.
        {"受信受信受信", true, false, false, "受信"},
    };
    for (const Case& c : cases) {
        retrieval::BatchMode mode = retrieval::ModeFromCaption(Utf8ToCp932(c.caption));
        EXPECT_EQ(mode.receive, c.receive) << c.caption;
        EXPECT_EQ(mode.remove, c.remove) << c.caption;
        EXPECT_EQ(mode.disconnect, c.disconnect) << c.caption;
        EXPECT_EQ(Cp932ToUtf8(mode.name), c.name) << c.caption;
    }
}

TEST(BatchText, ConfirmationProgressAndSummary) {
    retrieval::BatchMode a1 = retrieval::ModeFromCaption(Utf8ToCp932("受信→削除→切断(&A)"));
    EXPECT_EQ(Cp932ToUtf8(retrieval::ConfirmText(a1)),
              "\"受信→削除→切断\" を実行しても宜しいですか？");
    // SummaryText takes the received count, the removed count and the total, and writes one line
    // for each flag the mode has set, so the receive-only and delete-only modes below each get a
    // single line.
    EXPECT_EQ(Cp932ToUtf8(retrieval::SummaryText(a1, 4, 4, 5)),
              "\"受信→削除→切断\" を完了しました。\n\n受信 ： 4/5 件\n削除 ： 4/5 件");
    retrieval::BatchMode g1 = retrieval::ModeFromCaption(Utf8ToCp932("受信(&G)"));
    EXPECT_EQ(Cp932ToUtf8(retrieval::SummaryText(g1, 0, 0, 3)),
              "\"受信\" を完了しました。\n\n受信 ： 0/3 件");
    retrieval::BatchMode d1 = retrieval::ModeFromCaption(Utf8ToCp932("削除→切断(&D)"));
    EXPECT_EQ(Cp932ToUtf8(retrieval::SummaryText(d1, 0, 2, 2)),
              "\"削除→切断\" を完了しました。\n\n削除 ： 2/2 件");
    EXPECT_EQ(Cp932ToUtf8(retrieval::ProgressText(16, 1, 1)), "No.16 処理中 ... 1/1");
    // INT_MAX in every slot checks that each number is printed in full, all ten digits.
    EXPECT_EQ(Cp932ToUtf8(retrieval::ProgressText(2147483647, 2147483647, 2147483647)),
              "No.2147483647 処理中 ... 2147483647/2147483647");
}

// The capacity is kb × 1536 bytes, raised to 51200 when smaller: 33 gives 50688, so 51200, while
// 34 gives 52224. Leading "* " markers are skipped, and zero or negative sizes are accepted and
// floored. An empty, glued, non-numeric or overflowing size fails.
TEST(BatchStaging, CapacityIs1536BytesPerKbAtLeast51200) {
    struct Case {
        const char* size;
        bool valid;
        std::size_t capacity;
        long long kb;
    } cases[] = {
        {"1", true, 51200, 1},
        {"33", true, 51200, 33},
        {"34", true, 52224, 34},
        {"* 100", true, 153600, 100},
        {"* * 2", true, 51200, 2},
        {"0", true, 51200, 0},
        {"-5", true, 51200, -5},
        {"", false, 0, 0},
        {"*100", false, 0, 0},
        {"12a", false, 0, 0},
        {"99999999999999999999", false, 0, 0},
        // A listed size no message can have is capped, not allocated.
        {"2097152", true, retrieval::kMaxStagingCapacity, 2097152},
        {"9223372036854775807", true, retrieval::kMaxStagingCapacity, 9223372036854775807LL},
    };
    for (const Case& c : cases) {
        std::size_t capacity = 0;
        long long kb = 0;
        EXPECT_EQ(retrieval::StagingCapacity(c.size, capacity, kb), c.valid) << c.size;
        // On failure the out values are not checked, so no rule is tested for them.
        if (!c.valid) continue;
        EXPECT_EQ(capacity, c.capacity) << c.size;
        EXPECT_EQ(kb, c.kb) << c.size;
    }
}

// WithReceiveMark puts "*" over the first byte and WithDeleteMark puts "**" over the first two,
// padding a shorter date. A lead byte separated from its trail byte turns that trail byte into a
// space, so "x表y" becomes "** y".
TEST(BatchMarks, MarksKeepTheLengthAndNeverLeaveAStrayTrailByte) {
    struct Case {
        std::string date, received, deleted;
    } cases[] = {
        {"2016/01/02 12:34:56", "*016/01/02 12:34:56", "**16/01/02 12:34:56"},
        {"*016/01/02 12:34:56", "*016/01/02 12:34:56", "**16/01/02 12:34:56"},
        {"", "*", "**"},
        {"2", "*", "**"},
        {"20", "*0", "**"},
        // "表" is 0x95 0x5C: a mark over its lead byte must not leave "\" behind.
        {Utf8ToCp932("表x"), "* x", "**x"},
        {Utf8ToCp932("x表y"), Utf8ToCp932("*表y"), "** y"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(retrieval::WithReceiveMark(c.date), c.received) << c.date;
        EXPECT_EQ(retrieval::WithDeleteMark(c.date), c.deleted) << c.date;
        EXPECT_TRUE(retrieval::HasReceiveMark(c.received));
    }
    // HasReceiveMark is false for an empty string and for an unmarked date, and true for every
    // marked result in the loop above.
    EXPECT_FALSE(retrieval::HasReceiveMark(""));
    EXPECT_FALSE(retrieval::HasReceiveMark("2016/01/02 12:34:56"));
}

}  // namespace
