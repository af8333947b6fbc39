/*
 * Tests how retrieved messages are named and stored in a save folder. ChooseSavePath turns a date
 * text into a free name inside the folder, and StoreMessage or StorePartial moves a finished temp
 * file to that name without replacing anything. EmergencyName and EmergencyContent derive a CR LF
 * copy for a log folder. The SaveFolder fixture builds SAVE and LOG folders under a fresh root,
 * and TearDown undoes the failing-sync, failing-move and read-only seams so that one test's faults
 * do not carry into the next. Hostile and random date texts check that no name leaves the folder
 * or reaches a file that is already there.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/TestSeams.h"
#include "retrieval/SaveFiles.h"
#include "support/TempFolder.h"

namespace {

using platform::Utf8ToCp932;

// A fresh folder with SAVE/ and LOG/999999/ in it, removed afterwards.
class SaveFolder : public ::testing::Test {
  protected:
    // save_ and log_ end in '/' so that tests can append bare names, and temp_ sits in the root,
    // outside SAVE, as the source of every move.
    void SetUp() override {
        root_ = testing_support::MakeTempFolder("mfd-save");
        ASSERT_FALSE(root_.empty());
        save_ = root_ + "/SAVE/";
        log_ = root_ + "/LOG/999999/";
        std::filesystem::create_directories(save_);
        std::filesystem::create_directories(log_);
        temp_ = root_ + "/_mfdkest.tmp";
    }
    // The seams are cleared and owner write permission on SAVE is restored first, because a test
    // may set it to 0555. Otherwise remove_all could not delete the files inside it.
    void TearDown() override {
        platform::FailSyncsForTesting(false);
        platform::ClearMoveFailuresForTesting();
        std::error_code ignored;
        std::filesystem::permissions(save_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(root_, ignored);
    }
    // An ASSERT failure here returns only from this helper, not from the calling test.
    void Write(const std::string& path, const std::string& bytes) {
        ASSERT_TRUE(platform::WriteFileBytes(path, bytes)) << path;
    }
    std::string Read(const std::string& path) {
        std::string bytes;
        EXPECT_TRUE(platform::ReadFileBytes(path, bytes)) << path;
        return bytes;
    }
    // For a path with no '/', rfind gives npos and npos + 1 wraps to 0, so the whole path comes
    // back.
    std::string Name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

    std::string root_, save_, log_, temp_;
};

// The first message of a second gets the bare base, and the following ones get .000, .001 and so
// on. Each store fills its name, so the next choice finds it taken. The base drops the first two
// characters and the '/', ' ' and ':' separators.
TEST_F(SaveFolder, MessagesOfOneSecondTakeTheBaseNameThenTheCounter) {
    struct Case {
        const char* date;
        const char* saveName;
        const char* emergencyName;
    } cases[] = {
        {"2016/01/02 12:34:56", "160102123456", "20160102123456TXT.eml"},
        {"2016/01/02 12:34:56", "160102123456.000", "20160102123456000.eml"},
        {"2016/01/02 12:34:56", "160102123456.001", "20160102123456001.eml"},
        {"2016/01/02 12:34:56", "160102123456.002", "20160102123456002.eml"},
        {"0000/00/00 00:00:00", "000000000000", "00000000000000TXT.eml"},
        {"0000/00/00 00:00:00", "000000000000.000", "00000000000000000.eml"},
        {"1999/12/31 23:59:59", "991231235959", "20991231235959TXT.eml"},
    };
    for (const Case& c : cases) {
        std::string path = retrieval::ChooseSavePath(save_, c.date);
        EXPECT_EQ(path, save_ + c.saveName) << c.date;
        // The emergency name puts "20" in front of the base and ends in "TXT.eml" for a bare base,
        // or in the three counter digits and ".eml" once a counter is present.
        EXPECT_EQ(retrieval::EmergencyName(path), c.emergencyName) << c.date;
        // The temp file holds its own save name, so reading the saved file back proves which
        // message landed under which name.
        Write(temp_, c.saveName);
        ASSERT_EQ(retrieval::StoreMessage(temp_, save_, c.date, path),
                  retrieval::StoreResult::Stored);
        EXPECT_EQ(Read(save_ + c.saveName), c.saveName);
    }
}

TEST_F(SaveFolder, UntrustedDateTextsNeverLeaveTheSaveFolder) {
    const std::string hostile[] = {
        "20..\\..\\..\\etc\\passwd",
        "20../../x",
        "2016/01/02 12:34:56/../../..",
        "xx..",
        "xx.",
        "",
        "2",
        "  ///",
        std::string("20\0a", 4),
        "20a\nb",
        "20\\",
        "../..",
    };
    for (const std::string& date : hostile) {
        // The base alone must hold no separator, must not be "..", and must not be empty; any of
        // these would let a joined path leave the folder or name the folder itself.
        std::string name = retrieval::SaveBaseName(date);
        EXPECT_EQ(name.find('/'), std::string::npos) << date;
        EXPECT_EQ(name.find('\\'), std::string::npos) << date;
        EXPECT_NE(name, "..");
        EXPECT_FALSE(name.empty());
        std::string path = retrieval::ChooseSavePath(save_, date);
        Write(temp_, "m");
        ASSERT_EQ(retrieval::StoreMessage(temp_, save_, date, path), retrieval::StoreResult::Stored)
            << date;
        // save_ ends in '/', so its parent_path is the folder itself, the same as the parent of a
        // file directly inside it.
        EXPECT_EQ(std::filesystem::path(path).parent_path(),
                  std::filesystem::path(save_).parent_path())
            << date;
    }
    // Only the saved files themselves are in the test folder.
    for (const auto& entry : std::filesystem::directory_iterator(root_))
        EXPECT_TRUE(entry.is_directory()) << entry.path();
    // The century is two characters, never half of one.
    EXPECT_EQ(retrieval::SaveBaseName(Utf8ToCp932("表示12")), "12");
}

TEST_F(SaveFolder, OnlyPlainAsciiNamesSurviveEverythingElseIsTheNoDateName) {
    // 64 characters after the first two are kept, and one more falls back to the no-date name, so
    // 64 is the longest base.
    const std::string longest(64, '7');
    struct Case {
        std::string date;
        std::string name;
    } cases[] = {
        {"2016/01/02 12:34:56", "160102123456"},
        {"0000/00/00 00:00:00", "000000000000"},
        {"2016-01-02T12.34", "16-01-02T12.34"},
        {"20" + longest, longest},
        {"20" + longest + "7", "000000000000"},
        {"20a\\b", "000000000000"},
        // A lead byte before "/" makes the "/" look like its trail byte to a
        // double-byte-aware check, yet the operating system sees a separator.
        {"20\x81/../../x", "000000000000"},
        {"20x\x81/", "000000000000"},
        // "表" is 0x95 0x5C: its trail byte is "\", which becomes "/" once a
        // cut or a join lets it stand alone.
        {Utf8ToCp932("20表示"), "000000000000"},
        {"20\x95\\..", "000000000000"},
        {Utf8ToCp932("2016/01/02 12:34:56受"), "000000000000"},
        {"2016/01/02\t12:34:56", "000000000000"},
        {std::string("2016/01/02 12:34:56\0", 20), "000000000000"},
        {"20..", "000000000000"},
        {"20.", "000000000000"},
        // Names Windows would read as another file or as a device.
        {"20...", "000000000000"},
        {"2016/01/02 12:34:56.", "000000000000"},
        {"2016/01/02 12:34:56..", "000000000000"},
        {"20CON", "000000000000"},
        {"20nul.000", "000000000000"},
        {"20Aux.a.b", "000000000000"},
        {"20prn", "000000000000"},
        {"20com1", "000000000000"},
        {"20LPT9.x", "000000000000"},
        {"20COM0", "000000000000"},
        {"20CONS", "CONS"},
        {"20COM10", "COM10"},
        {"20XNUL", "XNUL"},
        {"20.NUL", ".NUL"},
        {"20a.b", "a.b"},
    };
    for (const Case& c : cases) EXPECT_EQ(retrieval::SaveBaseName(c.date), c.name) << c.date;
}

// Each byte becomes two hex digits and a space. The 4-char buffer fits those three characters plus
// the NUL that snprintf writes.
std::string Hex(const std::string& bytes) {
    std::string hex;
    char two[4];
    for (unsigned char b : bytes) {
        std::snprintf(two, sizeof two, "%02X ", b);
        hex += two;
    }
    return hex;
}

// Random byte strings, heavy in what has broken save names before: CP932
// lead bytes, separators, dots, NUL and control bytes. Whatever comes out
// must name one file directly in the save folder as the operating system
// sees it, here a folder whose name CP932 cannot hold.
TEST_F(SaveFolder, RandomDateTextsAlwaysNameAFileDirectlyInTheSaveFolder) {
    namespace fs = std::filesystem;
    using testing_support::Utf8Path;
    const std::string folder = root_ + "/café保存/";
    // create_directory returns true only if it made the folder, so the test starts from an empty
    // folder.
    ASSERT_TRUE(fs::create_directory(Utf8Path(folder)));
    // The parent_path of a path ending in '/' is the folder itself, the reference every chosen
    // file must sit in.
    const fs::path native = Utf8Path(folder).parent_path();
    ASSERT_EQ(native.filename(), Utf8Path("café保存"));

    // The explicit length of 24 keeps the embedded NUL and the bytes after it inside the palette.
    const std::string palette(
        "\x81\x9F\xE0\xFC\x88\x95\xEA\x82/\\:. \0\x01\x1F\x7F"
        "09azAZ-",
        24);
    // A fixed seed draws the same 4000 texts on every run, so a failure reproduces with the hex
    // dump shown.
    std::mt19937 random(20160102);
    for (int round = 0; round < 4000; ++round) {
        std::string date;
        // Lengths run from 0 to 23, so empty texts are drawn too.
        const int length = static_cast<int>(random() % 24);
        for (int i = 0; i < length; ++i) {
            // About a quarter of the bytes come from all 256 values, and the rest from the
            // palette.
            if (random() % 4 == 0)
                date += static_cast<char>(random() % 256);
            else
                date += palette[random() % palette.size()];
        }
        // Some start like a real date, so that the cut of the century does
        // not always fall on the hostile bytes.
        if (round % 3 == 0) date.insert(0, "2016/01/02 ");

        const std::string path = retrieval::ChooseSavePath(folder, date);
        ASSERT_FALSE(path.empty()) << Hex(date);
        const fs::path file = Utf8Path(path);
        // Three checks: the raw parent, the parent after lexical normalising (which catches "."
        // and ".." names), and that the name does not normalise to the folder itself.
        ASSERT_EQ(file.parent_path(), native) << Hex(date);
        ASSERT_EQ(file.lexically_normal().parent_path(), native) << Hex(date);
        ASSERT_NE(file.lexically_normal(), native.lexically_normal()) << Hex(date);

        // Writing the file and listing the folder shows what the file system made of the name:
        // exactly one entry, under the name asked for, and a regular file rather than a link.
        Write(path, "m");
        std::vector<fs::path> entries;
        for (const auto& entry : fs::directory_iterator(native)) entries.push_back(entry.path());
        ASSERT_EQ(entries.size(), 1u) << Hex(date);
        EXPECT_EQ(entries[0], file) << Hex(date);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(entries[0]))) << Hex(date);
        // Removing the file lets the next round expect exactly one entry again.
        fs::remove(file);
    }
    // Nothing landed beside the folder either.
    std::size_t beside = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(root_)) ++beside;
    EXPECT_EQ(beside, 3u);  // SAVE, LOG and the folder above
}

// Date texts that give names Windows would alter: the file written and found
// again is the one chosen, under its own name, holding its own message.
TEST_F(SaveFolder, TheNameChosenIsTheNameWrittenAndFound) {
    namespace fs = std::filesystem;
    // Each of these has its own plain name in the save folder; "20CONS" keeps its name, since the
    // whole name is not a device name.
    const char* dates[] = {"2016/01/02 12:34:56.",
                           "20...",
                           "20CON",
                           "20nul.000",
                           "20com1",
                           "20LPT9.x",
                           "20x.",
                           "20CONS"};
    int stored = 0;
    for (const char* date : dates) {
        std::string path = retrieval::ChooseSavePath(save_, date);
        ASSERT_FALSE(path.empty()) << date;
        Write(temp_, date);
        ASSERT_EQ(retrieval::StoreMessage(temp_, save_, date, path), retrieval::StoreResult::Stored)
            << date;
        ++stored;
        EXPECT_EQ(Read(path), date);
        // Listing after each store shows that nothing was replaced or merged: the count rises by
        // one each time, and the chosen name is among the entries.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(testing_support::Utf8Path(save_)))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names.size(), static_cast<std::size_t>(stored)) << date;
        EXPECT_NE(std::find(names.begin(), names.end(), path.substr(save_.size())), names.end())
            << date << " saved as " << path;
    }
}

TEST_F(SaveFolder, AFailedFlushLeavesTheFileSavedButNotStored) {
    const char date[] = "2016/01/02 12:34:56";
    std::string path = retrieval::ChooseSavePath(save_, date);
    Write(temp_, "message");
    platform::FailSyncsForTesting(true);
    const retrieval::StoreResult result = retrieval::StoreMessage(temp_, save_, date, path);
    platform::FailSyncsForTesting(false);
    // NotDurable means the file reached its name but its flush failed. The name is used, so the
    // temp file is gone and the next choice moves on to .000.
    EXPECT_EQ(result, retrieval::StoreResult::NotDurable);
    EXPECT_EQ(path, save_ + "160102123456");
    EXPECT_EQ(Read(path), "message");
    EXPECT_FALSE(platform::FileExists(temp_));

    // The next message of that second gets the next name, and flushes.
    Write(temp_, "next");
    path = retrieval::ChooseSavePath(save_, date);
    EXPECT_EQ(retrieval::StoreMessage(temp_, save_, date, path), retrieval::StoreResult::Stored);
    EXPECT_EQ(path, save_ + "160102123456.000");
}

TEST(EmergencyName, OnlyAPlainSavedNameIsKeptAnythingElseIsTheNoDateName) {
    struct Case {
        std::string savePath;
        std::string name;
    } cases[] = {
        {"/p/SAVE/160102123456", "20160102123456TXT.eml"},
        {"C:\\p\\SAVE\\160102123456.000", "20160102123456000.eml"},
        {"160102123456.999", "20160102123456999.eml"},
        {"/p/SAVE/" + std::string(64, '7') + ".001", "20" + std::string(64, '7') + "001.eml"},
        {"/p/SAVE/000000000000.001", "00000000000000001.eml"},
        {"/p/SAVE/..", "00000000000000TXT.eml"},
        {"/p/SAVE/", "00000000000000TXT.eml"},
        {"", "00000000000000TXT.eml"},
        {"/p/SAVE/a b", "00000000000000TXT.eml"},
        {"/p/SAVE/x\x81", "00000000000000TXT.eml"},
        {Utf8ToCp932("/p/SAVE/表"), "00000000000000TXT.eml"},
        // A separator behind a lead byte still ends the folder part.
        {"/p/SAVE/\x81/x", "20xTXT.eml"},
        {"/p/SAVE/\x81\\..", "00000000000000TXT.eml"},
    };
    // Only the part after the last '/' or '\' counts. Anything that is not a plain saved name
    // yields the no-date name, while a ".NNN" counter puts its three digits where "TXT" would go.
    for (const Case& c : cases)
        EXPECT_EQ(retrieval::EmergencyName(c.savePath), c.name) << Hex(c.savePath);
}

TEST_F(SaveFolder, StoreNeverReplacesAFileThatAppearedAfterTheChoice) {
    const char date[] = "2016/01/02 12:34:56";
    std::string path = retrieval::ChooseSavePath(save_, date);
    ASSERT_EQ(path, save_ + "160102123456");
    // A file created between the choice and the store already holds the name. StoreMessage then
    // takes the next free name and writes it back through path.
    Write(path, "earlier message");
    Write(temp_, "new message");
    ASSERT_EQ(retrieval::StoreMessage(temp_, save_, date, path), retrieval::StoreResult::Stored);
    EXPECT_EQ(path, save_ + "160102123456.000");
    EXPECT_EQ(Read(save_ + "160102123456"), "earlier message");
    EXPECT_EQ(Read(path), "new message");
    EXPECT_FALSE(platform::FileExists(temp_));
}

TEST_F(SaveFolder, AFolderAtTheNameCountsAsTaken) {
    // Any entry at the name counts, folders included, so the choice moves on to .000.
    std::filesystem::create_directory(save_ + "160102123456");
    EXPECT_EQ(retrieval::ChooseSavePath(save_, "2016/01/02 12:34:56"), save_ + "160102123456.000");
}

TEST_F(SaveFolder, AllNamesOfTheSecondTakenStoresNothingAndKeepsEveryFile) {
    const char date[] = "2016/01/02 12:34:56";
    Write(save_ + "160102123456", "base");
    char suffix[8];
    // The bare base plus .000 to .999 make 1001 names, every name one second can have.
    for (int i = 0; i <= 999; ++i) {
        std::snprintf(suffix, sizeof suffix, ".%03d", i);
        Write(save_ + "160102123456" + suffix, suffix);
    }
    std::string path = retrieval::ChooseSavePath(save_, date);
    // An empty path means no free name is left. StoreMessage, given the taken base, reports
    // NoFreeName and leaves both the temp file and every saved file untouched.
    EXPECT_EQ(path, "");
    Write(temp_, "new");
    path = save_ + "160102123456";
    EXPECT_EQ(retrieval::StoreMessage(temp_, save_, date, path),
              retrieval::StoreResult::NoFreeName);
    EXPECT_EQ(Read(save_ + "160102123456"), "base");
    EXPECT_EQ(Read(save_ + "160102123456.999"), ".999");
    EXPECT_TRUE(platform::FileExists(temp_));
}

TEST_F(SaveFolder, StoreFailuresLeaveTheTempFileAndReportWhy) {
    const char date[] = "2016/01/02 12:34:56";
    std::string path = retrieval::ChooseSavePath(save_, date);
    // Nothing has been written to temp_ yet, so the store reports NoTempFile before it tries a
    // move.
    EXPECT_EQ(retrieval::StoreMessage(temp_, save_, date, path),
              retrieval::StoreResult::NoTempFile);

    Write(temp_, "m");
    // A file where the save folder should be fails the move for any user.
    const std::string notAFolder = root_ + "/NOTDIR/";
    // NOTDIR is a plain file, so NOTDIR/ cannot be opened as a folder, and the move reports kGone
    // whatever the user's rights.
    Write(root_ + "/NOTDIR", "");
    path = retrieval::ChooseSavePath(notAFolder, date);
    platform::FileFault why = platform::FileFault::kNone;
    EXPECT_EQ(retrieval::StoreMessage(temp_, notAFolder, date, path, &why),
              retrieval::StoreResult::MoveFailed);
    EXPECT_EQ(why, platform::FileFault::kGone);
    EXPECT_TRUE(platform::FileExists(temp_));

#ifdef _WIN32
    GTEST_SKIP() << "a read-only folder on Windows is a matter of access control lists, which "
                    "Wine does not enforce";
#else
    ASSERT_EQ(chmod(save_.c_str(), 0555), 0);
    // Mode 0555 removes write permission, but a user who can still write, such as root, would
    // store anyway, so the test skips.
    if (access(save_.c_str(), W_OK) == 0) GTEST_SKIP() << "permissions do not bind this user";
#endif
    path = retrieval::ChooseSavePath(save_, date);
    EXPECT_EQ(retrieval::StoreMessage(temp_, save_, date, path),
              retrieval::StoreResult::MoveFailed);
    EXPECT_TRUE(platform::FileExists(temp_));
}

TEST(EmergencyContent, TerminatorDroppedDotStuffingUndoneCrLfEnds) {
    struct Case {
        std::string saved;
        bool written;
        std::string content;
    } cases[] = {
        {"Subject: a\r\n\r\n..\r\n...\r\n.x\r\nbody\r\n.\r\n", true,
         "Subject: a\r\n\r\n.\r\n..\r\nx\r\nbody\r\n"},
        {"a\nb\n.\n", true, "a\r\nb\r\n"},
        {"a\rb\r.\r", true, "a\r\nb\r\n"},
        // A fetch cut short has no terminator line: its last line goes all the same.
        {"a\r\npartial", true, "a\r\n"},
        {"only line", true, ""},
        {".\r\n", true, ""},
        {"", false, ""},
    };
    // The content starts stale to show it is overwritten even when nothing is written: an empty
    // saved text returns false and leaves the content empty.
    for (const Case& c : cases) {
        std::string content = "stale";
        EXPECT_EQ(retrieval::EmergencyContent(c.saved, content), c.written) << c.saved;
        EXPECT_EQ(content, c.content) << c.saved;
    }
}

TEST_F(SaveFolder, EmergencyCopyWrittenReplacedOrLeftOut) {
    std::string saved = save_ + "160102123456";
    Write(saved, "Subject: x\n..\n.\n");
    Write(log_ + "20160102123456TXT.eml", "older copy");
    // The older copy under the same name is replaced. The LF-only text comes out with CR LF ends,
    // its stuffed ".." line as ".", and no terminator line.
    ASSERT_TRUE(retrieval::WriteEmergencyCopy(saved, log_));
    EXPECT_EQ(Read(log_ + "20160102123456TXT.eml"), "Subject: x\r\n.\r\n");

    std::string oneLine = save_ + "160102123456.000";
    Write(oneLine, ".\r\n");
    // A saved text that is only the terminator still writes a copy, and that copy is empty.
    ASSERT_TRUE(retrieval::WriteEmergencyCopy(oneLine, log_));
    EXPECT_EQ(Read(log_ + "20160102123456000.eml"), "");

    std::string empty = save_ + "160102123456.001";
    Write(empty, "");
    // An empty saved file or a missing one writes no copy at all.
    EXPECT_FALSE(retrieval::WriteEmergencyCopy(empty, log_));
    EXPECT_FALSE(platform::FileExists(log_ + "20160102123456001.eml"));

    EXPECT_FALSE(retrieval::WriteEmergencyCopy(save_ + "missing", log_));
    EXPECT_FALSE(platform::FileExists(log_ + "20missingTXT.eml"));
}

TEST_F(SaveFolder, RemoveTempFileDeletesOnlyAFile) {
    Write(temp_, "x");
    retrieval::RemoveTempFile(temp_);
    EXPECT_FALSE(platform::FileExists(temp_));
    retrieval::RemoveTempFile(temp_);  // nothing there: no harm
    // A folder under the temp name is left standing, since only a file is removed.
    std::filesystem::create_directory(temp_);
    retrieval::RemoveTempFile(temp_);
    EXPECT_TRUE(platform::DirectoryExists(temp_));
}

}  // namespace

// Whichever step the file system leaves the move to, a file at the target
// stays as it was and the source stays whole.
TEST_F(SaveFolder, MoveNeverReplacesAtAnyStep) {
    using platform::MoveStep;
    struct Case {
        const char* name;
        // Each entry makes one move step fail with the given errno, so the move has to fall
        // through to the next step. No entries tests the no-replace rename, one tests the link,
        // and two test the exclusive copy.
        std::vector<std::pair<MoveStep, int>> missing;
    } cases[] = {
        {"no-replace rename", {}},
        {"link", {{MoveStep::kRename, EINVAL}}},
        {"exclusive copy", {{MoveStep::kRename, EINVAL}, {MoveStep::kLink, EPERM}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string from = save_ + "_mfdkest.tmp";
        // The target is tried both as an existing file and as an existing folder.
        for (const char* target : {"file", "folder"}) {
            Write(from, "new message");
            const std::string to = save_ + target;
            if (std::string(target) == "file")
                Write(to, "earlier");
            else
                std::filesystem::create_directory(to);
            for (const auto& [step, error] : c.missing)
                platform::FailMoveStepForTesting(step, error);
            platform::FileFault why = platform::FileFault::kNone;
            // Every step must refuse a target that exists and report kNameTaken, leaving the
            // target and the source as they were.
            EXPECT_FALSE(platform::MoveFileNoReplace(from, to, &why));
            // The seams are cleared right after the call, so each try starts from its own
            // failures.
            platform::ClearMoveFailuresForTesting();
            EXPECT_EQ(why, platform::FileFault::kNameTaken);
            if (std::string(target) == "file") {
                EXPECT_EQ(Read(to), "earlier");
            }
            EXPECT_EQ(Read(from), "new message");
        }
        const std::string free = save_ + "free";
        std::filesystem::remove(free);
        for (const auto& [step, error] : c.missing) platform::FailMoveStepForTesting(step, error);
        // With the target free, each route completes the move: the content arrives and the source
        // is gone.
        EXPECT_TRUE(platform::MoveFileNoReplace(from, free));
        platform::ClearMoveFailuresForTesting();
        EXPECT_EQ(Read(free), "new message");
        EXPECT_FALSE(platform::FileExists(from));
    }
}

TEST_F(SaveFolder, AMessageThatDidNotArriveWholeNeverTakesAPlainName) {
    const char date[] = "2016/01/02 12:34:56";
    Write(save_ + "160102123456.partial", "an earlier part");
    std::string path = retrieval::ChooseSavePath(save_, date);
    Write(temp_, "part");
    std::string partial;
    // With ".partial" already taken, the part goes to "-1.partial", and no plain name is created
    // for it.
    EXPECT_EQ(retrieval::StorePartial(temp_, save_, path, partial), retrieval::StoreResult::Stored);
    EXPECT_EQ(partial, save_ + "160102123456-1.partial");
    EXPECT_EQ(Read(partial), "part");
    EXPECT_EQ(Read(save_ + "160102123456.partial"), "an earlier part");
    EXPECT_FALSE(platform::FileExists(save_ + "160102123456"));
    // Nor does a date text make a plain save name look like a part.
    EXPECT_EQ(retrieval::SaveBaseName("2016/01/02 12:34:56.partial"), "000000000000");
}

TEST_F(SaveFolder, TransferFilesLeftByAnEarlierRunAreRemovedAtStart) {
    std::filesystem::create_directories(root_ + "/TEMP");
    Write(save_ + "_mfdkest.tmp", "crashed");
    Write(root_ + "/TEMP/_mfdkest.tmp", "older version");
    Write(save_ + "160102123456", "kept");
    // Given the program root, it removes the transfer file both in SAVE and in TEMP, and leaves
    // saved messages alone.
    retrieval::RemoveLeftoverTempFiles(root_ + "/");
    EXPECT_FALSE(platform::FileExists(save_ + "_mfdkest.tmp"));
    EXPECT_FALSE(platform::FileExists(root_ + "/TEMP/_mfdkest.tmp"));
    EXPECT_EQ(Read(save_ + "160102123456"), "kept");
}
