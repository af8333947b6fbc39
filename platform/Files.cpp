#include "platform/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

#include "platform/CodePage.h"
#include "platform/Text.h"

namespace platform {
namespace {

std::mutex folderMutex;
std::string programFolder;  // guarded by folderMutex

std::string ComputeProgramFolder() {
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return "./";
    std::string path(buffer, static_cast<size_t>(n));
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "./";
    return Utf8ToCp932(path.substr(0, slash + 1));
}

bool WriteAll(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

std::string ProgramFolder() {
    std::lock_guard<std::mutex> lock(folderMutex);
    if (programFolder.empty()) programFolder = ComputeProgramFolder();
    return programFolder;
}

void SetProgramFolderForTesting(const std::string& folderWithSlash) {
    std::lock_guard<std::mutex> lock(folderMutex);
    programFolder = folderWithSlash;
}

std::string NativePath(std::string_view cp932Path) {
    // A "\" that is the trail byte of a double-byte character stays as it is.
    std::string path(cp932Path);
    for (size_t i = 0; i < path.size(); ++i) {
        if (IsLeadByte(static_cast<unsigned char>(path[i])) && i + 1 < path.size()) {
            ++i;
        } else if (path[i] == '\\') {
            path[i] = '/';
        }
    }
    return Cp932ToUtf8(path);
}

bool FileExists(std::string_view path) {
    struct stat st;
    return ::stat(NativePath(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(std::string_view path) {
    struct stat st;
    return ::stat(NativePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateDirectory(std::string_view path) { return ::mkdir(NativePath(path).c_str(), 0777) == 0; }

bool DeleteFile(std::string_view path) {
    if (!FileExists(path)) return false;
    return ::unlink(NativePath(path).c_str()) == 0;
}

bool MoveFileNoReplace(std::string_view from, std::string_view to) {
    std::string src = NativePath(from);
    std::string dst = NativePath(to);
    // link() fails when the target exists, which makes the check and the
    // move one step; the source goes only once the target stands.
    if (::link(src.c_str(), dst.c_str()) == 0) {
        ::unlink(src.c_str());
        return true;
    }
    if (errno == EEXIST) return false;
    // File systems without hard links: fall back to a checked rename.
    struct stat st;
    if (::lstat(dst.c_str(), &st) == 0) return false;
    return ::rename(src.c_str(), dst.c_str()) == 0;
}

bool ReadFileBytes(std::string_view path, std::string& out) {
    out.clear();
    int fd = ::open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return false;
    }
    char buffer[65536];
    bool ok = true;
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (n == 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    if (!ok) out.clear();
    return ok;
}

bool WriteFileBytes(std::string_view path, std::string_view bytes) {
    int fd = ::open(NativePath(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, bytes);
    if (::close(fd) != 0) ok = false;
    return ok;
}

bool WriteFileAtomic(std::string_view path, std::string_view bytes) {
    std::string target = NativePath(path);
    std::string temp = target + ".tmp~";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, bytes);
    if (::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (ok) {
        struct stat st;
        if (::stat(target.c_str(), &st) == 0) ::chmod(temp.c_str(), st.st_mode & 07777);
        ok = ::rename(temp.c_str(), target.c_str()) == 0;
    }
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

bool LoadLines(std::string_view path, std::vector<std::string>& lines) {
    std::string bytes;
    lines.clear();
    if (!ReadFileBytes(path, bytes)) return false;
    lines = SplitLines(bytes);
    return true;
}

bool SaveLines(std::string_view path, const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& line : lines) {
        bytes += line;
        bytes += "\r\n";
    }
    return WriteFileAtomic(path, bytes);
}

}  // namespace platform
