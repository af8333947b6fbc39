/*
 * Checks how the error-mark file and the known-message log are parsed from lines, and how each is
 * read from a numbered file in the program folder's HOST subfolder. ParseErrorMark and
 * ParseKnownLog are tested on line lists alone. The fixture then writes real files under a folder
 * with a Japanese name and points the program-folder seam at it, so ReadErrorMarkFile and
 * ReadKnownLog find them by account number. Each line ending is covered, and so are missing files
 * and folders that stand where a file should be.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "platform/Files.h"
#include "platform/TestSeams.h"
#include "session/HostFiles.h"
#include "support/TempFolder.h"

namespace {

// SetUp must finish before any Write: it makes the HOST subfolder and sets the program folder,
// with its trailing slash, that the readers build their paths from.
class HostFilesFolder : public ::testing::Test {
  protected:
    // The program folder inside a folder named in Japanese, as beside a
    // host product installed under such a name.
    void SetUp() override {
        root_ = testing_support::MakeTempFolder("mfd-hostfiles");
        ASSERT_FALSE(root_.empty());
        dir_ = root_ + "/ホスト製品";
        ASSERT_TRUE(platform::CreateDirectory(dir_));
        ASSERT_TRUE(platform::CreateDirectory(dir_ + "/HOST"));
        platform::SetProgramFolderForTesting(dir_ + "/");
    }
    void TearDown() override {
        // root_ stays empty when SetUp stopped before a temporary folder existed, and then nothing
        // is removed.
        if (!root_.empty()) std::filesystem::remove_all(testing_support::Utf8Path(root_));
    }
    void Write(const std::string& name, const std::string& bytes) {
        ASSERT_TRUE(platform::WriteFileBytes(dir_ + "/HOST/" + name, bytes));
    }
    std::string root_;
    std::string dir_;
};

}  // namespace

TEST(HostFiles, ErrorMarkNeedsFourLinesAndANumber) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        long value;
        std::string id;
    } cases[] = {
        {"four lines", {"x", "y", "ERROR_CODE=5", "ERROR_UIDL=abc def"}, 5, "abc def"},
        {"value 0 keeps its ID", {"", "", "ERROR_CODE=0", "ERROR_UIDL=abc"}, 0, "abc"},
        {"three lines", {"x", "y", "ERROR_CODE=5"}, 0, ""},
        {"line 3 no integer", {"x", "y", "ERROR_CODE=5x", "ERROR_UIDL=abc"}, 0, ""},
        {"line 3 too short", {"x", "y", "ERR", "ERROR_UIDL=abc"}, 0, ""},
        {"line 4 too short", {"x", "y", "ERROR_CODE=-2", "short"}, -2, ""},
        {"empty", {}, 0, ""},
    };
    for (const Case& c : cases) {
        ErrorMark mark = ParseErrorMark(c.lines);
        EXPECT_EQ(mark.value, c.value) << c.name;
        EXPECT_EQ(mark.markedId, c.id) << c.name;
    }
    // An ID of 400 bytes comes back cut to 255.
    ErrorMark longId =
        ParseErrorMark({"", "", "ERROR_CODE=1", "ERROR_UIDL=" + std::string(400, 'u')});
    EXPECT_EQ(longId.markedId.size(), 255u);
}

// Blank lines are skipped and the rest are taken two at a time, summary then ID. s1, id1, s2, id2,
// s3 gives two entries and drops the unpaired s3; a lone line gives no entry at all.
TEST(HostFiles, KnownLogPairsNonEmptyLines) {
    std::vector<KnownLogEntry> entries =
        ParseKnownLog({"s1", "", "id1", "", "", "s2", "id2", "s3"});
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].summary, "s1");
    EXPECT_EQ(entries[0].id, "id1");
    EXPECT_EQ(entries[1].summary, "s2");
    EXPECT_EQ(entries[1].id, "id2");
    EXPECT_TRUE(ParseKnownLog({"only"}).empty());
    EXPECT_TRUE(ParseKnownLog({}).empty());
}

// Each pass rewrites both files of account 3 with one kind of line ending. The log's non-empty
// lines pair as (summary, uid-1) and (x, uid-2), and the dangling line is dropped. The summary
// keeps its tab and its double space.
TEST_F(HostFilesFolder, ReadsBothFilesWithAnyLineEnd) {
    for (const char* eol : {"\r\n", "\n", "\r"}) {
        std::string e = eol;
        Write("ERRC03.TXT", "a" + e + "b" + e + "ERROR_CODE=7" + e + "ERROR_UIDL=uid-9" + e);
        Write("HOST03.LOG", "*1234567890 2024/01/02 03:04:05  a@b,\tsubj" + e + e + "uid-1" + e +
                                "x" + e + "uid-2" + e + "dangling" + e);
        ErrorMark mark = ReadErrorMarkFile(3);
        // The label is the code of the line ending's first character, 13 or 10, so a failure shows
        // which pass broke.
        EXPECT_EQ(mark.value, 7) << int(eol[0]);
        EXPECT_EQ(mark.markedId, "uid-9") << int(eol[0]);
        std::vector<KnownLogEntry> log = ReadKnownLog(3);
        ASSERT_EQ(log.size(), 2u) << int(eol[0]);
        EXPECT_EQ(log[0].summary, "*1234567890 2024/01/02 03:04:05  a@b,\tsubj");
        EXPECT_EQ(log[0].id, "uid-1");
        EXPECT_EQ(log[1].id, "uid-2");
    }
    // Two-digit file numbers: account 10 reads ...10.
    Write("HOST10.LOG", "s\r\nid\r\n");
    EXPECT_EQ(ReadKnownLog(10).size(), 1u);
}

// Account 1 has no files at all. For account 2, each expected file name is a folder, which the
// readers treat like a missing file: value 0, empty ID, no log entries.
TEST_F(HostFilesFolder, MissingOrUnreadableFilesGiveEmptyResults) {
    ErrorMark mark = ReadErrorMarkFile(1);
    EXPECT_EQ(mark.value, 0);
    EXPECT_EQ(mark.markedId, "");
    EXPECT_TRUE(ReadKnownLog(1).empty());
    // A folder where the file should be cannot be read as lines.
    ASSERT_TRUE(platform::CreateDirectory(dir_ + "/HOST/HOST02.LOG"));
    ASSERT_TRUE(platform::CreateDirectory(dir_ + "/HOST/ERRC02.TXT"));
    EXPECT_TRUE(ReadKnownLog(2).empty());
    EXPECT_EQ(ReadErrorMarkFile(2).value, 0);
}
