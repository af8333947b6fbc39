// Files the user cannot read, for tests of what the program does with them.
// Permissions do not bind root, and CI runs the tests as root: there the
// test's thread checks file access as the unprivileged user "nobody" while
// an UnprivilegedFiles lives (the file-system user ID, setfsuid, is the
// calling thread's own, and threads it starts meanwhile inherit it). As any
// other user nothing needs to change.
//
// A folder for such a test is handed to that user (OpenFolderToTestUser),
// so that a write the program should not make would succeed and show.
#pragma once

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace testing_support {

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

}  // namespace testing_support
