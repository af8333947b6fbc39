// Files the user cannot read, for tests of what the program does with them.
//
// POSIX: permissions do not bind root, and CI runs the tests as root: there
// the test's thread checks file access as the unprivileged user "nobody"
// while an UnprivilegedFiles lives (the file-system user ID, setfsuid, is
// the calling thread's own, and threads it starts meanwhile inherit it). As
// any other user nothing needs to change. A folder for such a test is
// handed to that user (OpenFolderToTestUser), so that a write the program
// should not make would succeed and show.
//
// Windows: a file is made unreadable as another program makes it, by
// holding it open without sharing it, until MakeReadable.
#pragma once

#include <string>

#ifndef _WIN32
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace testing_support {

#ifdef _WIN32

class UnprivilegedFiles {
  public:
    UnprivilegedFiles() = default;
    ~UnprivilegedFiles() {}  // nothing to undo; declared so that holding one is no warning
    UnprivilegedFiles(const UnprivilegedFiles&) = delete;
    UnprivilegedFiles& operator=(const UnprivilegedFiles&) = delete;
};

inline bool OpenFolderToTestUser(const std::string&) {
    return true;
}

// In Unprivileged.cpp, which alone sees <windows.h> (its macros would
// rename the program's own CreateDirectory and WriteConsole).
bool MakeUnreadable(const std::string& path);
bool MakeReadable(const std::string& path);

#else

inline constexpr uid_t kNobody = 65534;

class UnprivilegedFiles {
  public:
    UnprivilegedFiles() {
        if (::geteuid() == 0) {
            ::setfsgid(kNobody);
            ::setfsuid(kNobody);
            switched_ = true;
        }
    }
    ~UnprivilegedFiles() {
        if (switched_) {
            ::setfsuid(0);
            ::setfsgid(0);
        }
    }
    UnprivilegedFiles(const UnprivilegedFiles&) = delete;
    UnprivilegedFiles& operator=(const UnprivilegedFiles&) = delete;

  private:
    bool switched_ = false;
};

// The folder is the test user's to write in and everybody's to pass.
inline bool OpenFolderToTestUser(const std::string& folder) {
    if (::chmod(folder.c_str(), 0755) != 0) return false;
    return ::geteuid() != 0 || ::chown(folder.c_str(), kNobody, kNobody) == 0;
}

// Nobody but root may read or write the file (as root it stays root's).
inline bool MakeUnreadable(const std::string& path) {
    return ::chmod(path.c_str(), 0) == 0;
}

// Readable again, so that the test can compare what is there.
inline bool MakeReadable(const std::string& path) {
    return ::chmod(path.c_str(), 0644) == 0;
}

#endif

}  // namespace testing_support
