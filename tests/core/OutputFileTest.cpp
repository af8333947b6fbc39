/*
 * Exercises the platform's output file and whole-file helpers against a real temporary folder.
 * OutputFile reports through a sticky WriteError: once an open, write or sync fails, later calls
 * are refused and the first cause stays. Two seams inject failures: a byte budget shared by files
 * opened after it is armed, and a switch that makes flushes fail. TearDown disarms both before
 * removing the folder, so no test depends on the ones before it. Other tests cover the POSIX
 * file-size limit, handing a file over by move, moves that refuse to replace what stands at the
 * target, and atomic replacement that keeps the old file when it fails.
 */
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>

#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/TestSeams.h"
#include "support/OpenHandles.h"
#include "support/TempFolder.h"

namespace {

// Files in `folder` whose name begins with `prefix`: a temporary file of an
// atomic write left behind would be one.
int Leftovers(const std::string& folder, const std::string& prefix) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind(prefix, 0) == 0) ++count;
    return count;
}

using platform::OutputFile;
using platform::WriteError;

// A fresh folder, removed afterwards; the write-failure seam is cleared on
// the way out so that no later test inherits it.
class OutputFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = testing_support::MakeTempFolder("mfd-out");
        ASSERT_FALSE(dir_.empty());
        // The trailing slash lets each test build paths as dir_ + name; an ASSERT in SetUp keeps
        // the body from running with an empty folder name.
        dir_ += "/";
    }
    void TearDown() override {
        platform::ClearWriteFailureForTesting();
        platform::FailSyncsForTesting(false);
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    std::string Read(const std::string& path) {
        std::string bytes;
        // EXPECT rather than ASSERT: on a failed read the empty string comes back, so the caller's
        // comparison fails too, and the message names the path.
        EXPECT_TRUE(platform::ReadFileBytes(path, bytes)) << path;
        return bytes;
    }
    static std::size_t OpenDescriptors() { return testing_support::OpenHandles(); }

    std::string dir_;
};

// The whole-file helpers, the move and the flushes, in the same kind of folder.
using FilesTest = OutputFileTest;

std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    // Since 7 is odd, i*7 runs through all 256 byte values, zero included, in every 256 bytes, and
    // neighbours always differ by 7 or 8. The i/251 term shifts the sequence, so byte i and byte
    // i+256 differ and a duplicated or misplaced block shows in the content check.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
    return bytes;
}

TEST_F(OutputFileTest, WritesEveryByteAndTruncatesAnOlderFile) {
    // A name outside ASCII reaches the operating system as it is.
    const std::string path = dir_ + "受信表";
    // The target already holds 100000 bytes, so the open below meets an existing file instead of
    // creating one.
    ASSERT_TRUE(platform::WriteFileBytes(path, std::string(100000, 'x')));
    // The explicit length 6 is needed because the literal starts with a NUL; without it the added
    // string would be empty. The total is 300000 + 6 = 300006 bytes.
    const std::string bytes = Pattern(300000) + std::string("\0\r\n.\r\n", 6);
    OutputFile file(path);
    ASSERT_TRUE(file.IsOpen());
    EXPECT_TRUE(file.Write(bytes.substr(0, 5)));
    EXPECT_TRUE(file.Write(""));
    EXPECT_TRUE(file.Write(bytes.substr(5)));
    EXPECT_TRUE(file.Sync());
    // Both pieces are counted, 5 + 300001 = 300006; the empty write adds nothing.
    EXPECT_EQ(file.BytesWritten(), bytes.size());
    EXPECT_TRUE(file.Close());
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.Error(), WriteError::kNone);
    EXPECT_EQ(Read(path), bytes);
    EXPECT_TRUE(std::filesystem::exists(testing_support::Utf8Path(path)));
}

TEST_F(OutputFileTest, AFileThatCannotBeOpenedRefusesEveryCall) {
    // The parent folder does not exist, so the open fails with kCannotOpen.
    OutputFile file(dir_ + "NO-SUCH-FOLDER/x");
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.Error(), WriteError::kCannotOpen);
    EXPECT_FALSE(file.Write("x"));
    EXPECT_FALSE(file.Sync());
    EXPECT_FALSE(file.Close());
    EXPECT_EQ(file.Error(), WriteError::kCannotOpen);

    OutputFile none;
    EXPECT_FALSE(none.IsOpen());
    EXPECT_FALSE(none.Write("x"));
    // A default-constructed file is closed yet reports kNone, which tells it apart from a file
    // whose open failed.
    EXPECT_EQ(none.Error(), WriteError::kNone);
}

TEST_F(OutputFileTest, InjectedFailureStopsAtTheLimitWithItsCauseAndSticks) {
    const WriteError causes[] = {WriteError::kDiskFull, WriteError::kFileTooLarge,
                                 WriteError::kIoError};
    const std::string bytes = Pattern(10000);
    for (WriteError cause : causes) {
        const std::string path = dir_ + "m" + std::to_string(static_cast<int>(cause));
        OutputFile openedBefore(dir_ + "before");
        // Armed after openedBefore exists and before file is opened; 4097 bytes may pass in all.
        platform::FailWritesAfterForTesting(4097, cause);
        OutputFile file(path);
        ASSERT_TRUE(file.IsOpen());
        EXPECT_TRUE(file.Write(bytes.substr(0, 4000)));
        EXPECT_FALSE(file.Write(bytes.substr(4000)));
        EXPECT_EQ(file.Error(), cause);
        // The second write takes the 97 bytes left of the budget, 4000 + 97 = 4097, then fails
        // with the armed cause.
        EXPECT_EQ(file.BytesWritten(), 4097u);
        // Sticky: nothing more goes in, and the first cause stays.
        EXPECT_FALSE(file.Write("x"));
        EXPECT_FALSE(file.Sync());
        EXPECT_FALSE(file.Close());
        EXPECT_EQ(file.Error(), cause);
        // The bytes accepted before the failure are on disk: exactly the first 4097.
        EXPECT_EQ(Read(path), bytes.substr(0, 4097));
        // A file opened before the seam was armed does not count against it.
        EXPECT_TRUE(openedBefore.Write(bytes));
        EXPECT_TRUE(openedBefore.Close());
        // Disarmed on each pass so the next cause starts with a fresh budget.
        platform::ClearWriteFailureForTesting();
    }
}

TEST_F(OutputFileTest, InjectedLimitCountsBytesOfEveryFileAndEndsWhenCleared) {
    platform::FailWritesAfterForTesting(1000, WriteError::kDiskFull);
    OutputFile first(dir_ + "a");
    OutputFile second(dir_ + "b");
    EXPECT_TRUE(first.Write(Pattern(600)));
    // The budget of 1000 is shared: first has used 600, so second gets 400 of its 600 bytes before
    // failing.
    EXPECT_FALSE(second.Write(Pattern(600)));
    EXPECT_EQ(second.BytesWritten(), 400u);
    EXPECT_EQ(second.Error(), WriteError::kDiskFull);
    EXPECT_FALSE(first.Write("x"));
    // first had not failed yet, but with the shared budget spent its next write fails with the
    // same cause.
    EXPECT_EQ(first.Error(), WriteError::kDiskFull);

    platform::ClearWriteFailureForTesting();
    OutputFile after(dir_ + "c");
    EXPECT_TRUE(after.Write(Pattern(5000)));
    EXPECT_TRUE(after.Close());
}

#ifndef _WIN32
// Lowers the process's file-size limit and puts it back when it goes.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        ok_ = getrlimit(RLIMIT_FSIZE, &saved_) == 0;
        rlimit lowered = saved_;
        // Only the soft limit changes; the hard limit stays as saved, so Restore can raise it
        // back.
        lowered.rlim_cur = bytes;
        ok_ = ok_ && setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit() { Restore(); }
    void Restore() {
        // Nothing to undo if lowering failed; clearing ok_ keeps the destructor from setting the
        // limit a second time after an explicit Restore.
        if (ok_) setrlimit(RLIMIT_FSIZE, &saved_);
        ok_ = false;
    }
    bool ok() const { return ok_; }

  private:
    rlimit saved_{};
    bool ok_ = false;
};

TEST_F(OutputFileTest, FileSizeLimitIsAFailedWriteNotTheEndOfTheProcess) {
    // Going past RLIMIT_FSIZE raises SIGXFSZ, whose default action ends the process; the write can
    // only come back as a failure once that signal is ignored.
    platform::IgnoreFileSizeSignal();
    const std::string path = dir_ + "big";
    const std::string bytes = Pattern(20000);
    // Results are kept in locals and checked after the block, so no failure message is written
    // while the 8192-byte limit is in force.
    bool written, closed;
    std::uint64_t count;
    WriteError error;
    {
        FileSizeLimit limit(8192);
        ASSERT_TRUE(limit.ok());
        OutputFile file(path);
        ASSERT_TRUE(file.IsOpen());
        written = file.Write(bytes);
        count = file.BytesWritten();
        error = file.Error();
        closed = file.Close();
        // Back to the old limit before gtest writes anything more.
        limit.Restore();
    }
    EXPECT_FALSE(written);
    EXPECT_FALSE(closed);
    EXPECT_EQ(error, WriteError::kFileTooLarge);
    // Of the 20000 bytes offered, the write stops exactly at the 8192-byte limit.
    EXPECT_EQ(count, 8192u);
    EXPECT_EQ(Read(path), bytes.substr(0, 8192));
}
#else
TEST_F(OutputFileTest, FileSizeLimitIsAFailedWriteNotTheEndOfTheProcess) {
    GTEST_SKIP() << "Windows has no limit on the size of the files a process writes";
}
#endif

TEST_F(OutputFileTest, MovesHandOverTheFileAndCloseItExactlyOnce) {
    const std::size_t baseline = OpenDescriptors();
    // Wine counts no handles of a process: there only the files' contents
    // can show the hand-over.
    const bool counted = baseline > 0;
    auto expectOpen = [&](std::size_t open) {
        if (counted) {
            EXPECT_EQ(OpenDescriptors(), open);
        }
    };
    std::optional<OutputFile> a(std::in_place, dir_ + "a");
    ASSERT_TRUE(a->Write("a1"));
    // Moving out leaves a closed object with a zero count; b carries on with a's file and its 2
    // bytes.
    std::optional<OutputFile> b(std::in_place, std::move(*a));
    EXPECT_FALSE(a->IsOpen());
    EXPECT_EQ(a->BytesWritten(), 0u);
    EXPECT_EQ(b->BytesWritten(), 2u);
    EXPECT_FALSE(a->Write("lost"));
    EXPECT_TRUE(b->Write("a2"));
    expectOpen(baseline + 1);

    // Assigning over an open file closes the old one.
    std::optional<OutputFile> c(std::in_place, dir_ + "c");
    ASSERT_TRUE(c->Write("c1"));
    expectOpen(baseline + 2);
    *c = std::move(*b);
    // The assignment closed c's own file; the one handle left is a's file, now held by c.
    expectOpen(baseline + 1);
    EXPECT_TRUE(c->Write("a3"));
    OutputFile& same = *c;
    *c = std::move(same);
    // After moving onto itself c is still open and writes to the same file.
    EXPECT_TRUE(c->Write("a4"));
    EXPECT_TRUE(c->Close());
    expectOpen(baseline);

    // The two descriptor numbers just freed go to the next two files. Had a
    // moved-from or closed object kept its number, its destructor would now
    // close one of these files under it.
    OutputFile d(dir_ + "d");
    OutputFile e(dir_ + "e");
    // Resetting runs the destructors of the moved-from a and b and the closed c while d and e hold
    // the freed numbers; a destructor that still closed a handle would make the writes below fail.
    a.reset();
    b.reset();
    c.reset();
    EXPECT_TRUE(d.Write("d1"));
    EXPECT_TRUE(e.Write("e1"));
    EXPECT_TRUE(d.Close());
    EXPECT_TRUE(e.Close());
    expectOpen(baseline);
    // Every write after the hand-over reached file a, and c's own file kept only what was written
    // before the assignment.
    EXPECT_EQ(Read(dir_ + "a"), "a1a2a3a4");
    EXPECT_EQ(Read(dir_ + "c"), "c1");
    EXPECT_EQ(Read(dir_ + "d"), "d1");
    EXPECT_EQ(Read(dir_ + "e"), "e1");
    // Skipped only at the end, so the contents are still checked where handles cannot be counted.
    if (!counted) GTEST_SKIP() << "the system counts no open handles (Wine): contents checked only";
}

TEST_F(FilesTest, SyncFolderFlushesAFolderAndRefusesWhatIsNone) {
    EXPECT_TRUE(platform::SyncFolder(dir_));
    EXPECT_FALSE(platform::SyncFolder(dir_ + "missing/"));
    ASSERT_TRUE(platform::WriteFileBytes(dir_ + "file", "x"));
    EXPECT_FALSE(platform::SyncFolder(dir_ + "file"));
}

TEST_F(FilesTest, MoveNeverReplacesWhatStandsAtTheTarget) {
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        // Captureless lambdas convert to this function pointer; each one makes the thing that
        // occupies the target.
        void (*make)(const fs::path& target);
    } cases[] = {
        {"a file", [](const fs::path& t) { std::ofstream(t) << "older"; }},
        {"an empty folder", [](const fs::path& t) { fs::create_directory(t); }},
    };
    ASSERT_TRUE(platform::WriteFileBytes(dir_ + "other", "other"));
    int n = 0;
    for (const Case& c : cases) {
        const std::string from = dir_ + "from" + std::to_string(n);
        // The post-increment gives from0/to0, then from1/to1.
        const std::string to = dir_ + "to" + std::to_string(n++);
        ASSERT_TRUE(platform::WriteFileBytes(from, "message"));
        c.make(to);
        // symlink_status does not follow links, so the kind of the target itself is compared
        // before and after.
        const auto before = fs::symlink_status(to).type();
        EXPECT_FALSE(platform::MoveFileNoReplace(from, to)) << c.what;
        EXPECT_EQ(Read(from), "message") << c.what;
        EXPECT_EQ(fs::symlink_status(to).type(), before) << c.what;
    }
    EXPECT_EQ(Read(dir_ + "to0"), "older");

    // A free name: moved, under a name outside ASCII.
    const std::string target = dir_ + "保存表";
    EXPECT_TRUE(platform::MoveFileNoReplace(dir_ + "from0", target));
    EXPECT_EQ(Read(target), "message");
    EXPECT_FALSE(platform::FileExists(dir_ + "from0"));
    // Nothing to move.
    EXPECT_FALSE(platform::MoveFileNoReplace(dir_ + "from0", dir_ + "fresh"));
    // With the source already moved away the call fails and creates nothing at the target.
    EXPECT_FALSE(platform::FileExists(dir_ + "fresh"));
}

TEST_F(FilesTest, MoveNeverReplacesALinkOrWhatItPointsTo) {
    namespace fs = std::filesystem;
    ASSERT_TRUE(platform::WriteFileBytes(dir_ + "other", "other"));
    std::error_code linkError;
    // The dangling link doubles as a probe: if it cannot be made, the test is skipped before any
    // check.
    fs::create_symlink("nowhere", dir_ + "dangling", linkError);
    if (linkError) {
        GTEST_SKIP() << "no symbolic link can be made here (" << linkError.message()
                     << "): Wine makes none, Windows only for privileged users";
    }
    fs::create_symlink("other", dir_ + "link");
    for (const char* to : {"dangling", "link"}) {
        ASSERT_TRUE(platform::WriteFileBytes(dir_ + "from", "message"));
        EXPECT_FALSE(platform::MoveFileNoReplace(dir_ + "from", dir_ + to)) << to;
        EXPECT_EQ(Read(dir_ + "from"), "message") << to;
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir_ + to))) << to;
    }
    // Nothing was written through either link into the file one of them points to.
    EXPECT_EQ(Read(dir_ + "other"), "other");
}

TEST_F(FilesTest, SyncFileFlushesOnlyAFileThatExists) {
    ASSERT_TRUE(platform::WriteFileBytes(dir_ + "file", "x"));
    EXPECT_TRUE(platform::SyncFile(dir_ + "file"));
    EXPECT_FALSE(platform::SyncFile(dir_ + "missing"));
    EXPECT_FALSE(platform::SyncFile(dir_));
}

TEST_F(FilesTest, FailedFlushesAreReported) {
    ASSERT_TRUE(platform::WriteFileBytes(dir_ + "file", "older"));
    platform::FailSyncsForTesting(true);
    EXPECT_FALSE(platform::SyncFile(dir_ + "file"));
    EXPECT_FALSE(platform::SyncFolder(dir_));
    OutputFile file(dir_ + "out");
    // Writing does not flush, so it still succeeds; the failure appears at Sync.
    EXPECT_TRUE(file.Write("x"));
    EXPECT_FALSE(file.Sync());
    EXPECT_EQ(file.Error(), WriteError::kIoError);
    // The sync failure is sticky, so Close fails too.
    EXPECT_FALSE(file.Close());
    // A settings file is replaced only by contents that reached the device.
    EXPECT_FALSE(platform::WriteFileAtomic(dir_ + "file", "newer"));
    platform::FailSyncsForTesting(false);
    EXPECT_EQ(Read(dir_ + "file"), "older");
    // The refused atomic write left the old contents and no temporary beside them.
    EXPECT_EQ(Leftovers(dir_, "file."), 0);
}

TEST_F(FilesTest, WholeFileWritesReportAFullDiskAndKeepTheOldFile) {
    ASSERT_TRUE(platform::WriteFileBytes(dir_ + "atomic", "older"));
    // Only 100 bytes may pass across both helpers, while each one wants 1000.
    platform::FailWritesAfterForTesting(100, WriteError::kDiskFull);
    EXPECT_FALSE(platform::WriteFileAtomic(dir_ + "atomic", Pattern(1000)));
    EXPECT_FALSE(platform::WriteFileBytes(dir_ + "plain", Pattern(1000)));
    platform::ClearWriteFailureForTesting();
    EXPECT_EQ(Read(dir_ + "atomic"), "older");
    EXPECT_EQ(Leftovers(dir_, "atomic."), 0);
    // With the seam cleared, the same call replaces the file.
    EXPECT_TRUE(platform::WriteFileAtomic(dir_ + "atomic", "newer"));
    EXPECT_EQ(Read(dir_ + "atomic"), "newer");
}

}  // namespace
