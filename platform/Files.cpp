#include "platform/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "platform/CodePage.h"
#include "platform/FileFaults.h"
#include "platform/Interrupted.h"
#include "platform/TestSeams.h"
#include "platform/Text.h"

namespace platform {
namespace {

using faults::FaultFromErrno;
using faults::FaultOfWriteError;
using faults::Tell;
using faults::WriteErrorOfFault;

std::mutex folderMutex;
std::string programFolder;  // guarded by folderMutex

std::string ComputeProgramFolder() {
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return "./";
    std::string path(buffer, static_cast<size_t>(n));
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "./";
    return path.substr(0, slash + 1);
}

// The path handed to the system: "\" as "/". The system's encoding here is
// UTF-8, where no byte of a multi-byte character is a "\".
std::string SystemPath(std::string_view path) {
    std::string system(path);
    std::replace(system.begin(), system.end(), '\\', '/');
    return system;
}

// The write-failure seam. A generation of 0 means not armed; each arming gets
// a new generation, so files opened under an earlier arming stop counting.
std::atomic<std::uint64_t> seamGeneration{0};
std::atomic<std::uint64_t> seamNextGeneration{1};
std::atomic<std::uint64_t> seamLimit{0};
std::atomic<std::uint64_t> seamWritten{0};
std::atomic<WriteError> seamError{WriteError::kIoError};
std::atomic<bool> failSyncs{false};

// fsync, retried when interrupted; the sync seam makes it fail with EIO.
bool SyncDescriptor(int fd) {
    if (failSyncs.load()) {
        errno = EIO;
        return false;
    }
    return RetryInterrupted([fd] { return ::fsync(fd); }) == 0;
}

// Reserves up to `wanted` bytes of the seam's budget; 0 once it is spent.
std::size_t ReserveSeamBytes(std::size_t wanted) {
    std::uint64_t written = seamWritten.load();
    while (true) {
        std::uint64_t limit = seamLimit.load();
        std::uint64_t left = written < limit ? limit - written : 0;
        std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, left));
        if (take == 0) return 0;
        if (seamWritten.compare_exchange_weak(written, written + take)) return take;
    }
}

}  // namespace

OutputFile::OutputFile(std::string_view path) {
    fd_ = ::open(SystemPath(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        error_ = WriteError::kCannotOpen;
        fault_ = FaultFromErrno(errno);
        return;
    }
    seamGeneration_ = seamGeneration.load();
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      error_(std::exchange(other.error_, WriteError::kNone)),
      fault_(std::exchange(other.fault_, FileFault::kNone)),
      bytesWritten_(std::exchange(other.bytesWritten_, 0)),
      seamGeneration_(std::exchange(other.seamGeneration_, 0)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        error_ = std::exchange(other.error_, WriteError::kNone);
        fault_ = std::exchange(other.fault_, FileFault::kNone);
        bytesWritten_ = std::exchange(other.bytesWritten_, 0);
        seamGeneration_ = std::exchange(other.seamGeneration_, 0);
    }
    return *this;
}

OutputFile::~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool OutputFile::FailWith(FileFault fault) {
    return Fail(WriteErrorOfFault(fault), fault);
}

bool OutputFile::Fail(WriteError error, FileFault fault) {
    if (error_ == WriteError::kNone) {
        error_ = error;
        fault_ = fault;
    }
    return false;
}

bool OutputFile::Write(std::string_view bytes) {
    if (fd_ < 0 || error_ != WriteError::kNone) return false;
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        std::size_t chunk = left;
        const bool seam = seamGeneration_ != 0 && seamGeneration_ == seamGeneration.load();
        if (seam) {
            chunk = ReserveSeamBytes(left);
            if (chunk == 0) return Fail(seamError.load(), FaultOfWriteError(seamError.load()));
        }
        ssize_t n = ::write(fd_, p, chunk);
        const int savedErrno = errno;
        const std::size_t done = n > 0 ? static_cast<std::size_t>(n) : 0;
        // Give back what the seam reserved but the file did not take.
        if (seam && done < chunk) seamWritten.fetch_sub(chunk - done);
        if (n < 0) {
            if (savedErrno == EINTR) continue;
            return FailWith(FaultFromErrno(savedErrno));
        }
        // write() returns 0 for a non-empty request only when nothing can be
        // written; looping on it would never end.
        if (n == 0) return Fail(WriteError::kIoError, FileFault::kIoError);
        p += done;
        left -= done;
        bytesWritten_ += done;
    }
    return true;
}

bool OutputFile::Sync() {
    if (fd_ < 0 || error_ != WriteError::kNone) return false;
    if (!SyncDescriptor(fd_)) return FailWith(FaultFromErrno(errno));
    return true;
}

bool OutputFile::Close() {
    if (fd_ < 0) return error_ == WriteError::kNone;
    // Linux releases the descriptor even when close() reports an error, so it
    // is never retried; the error still means bytes may be lost (NFS reports
    // a full disk here).
    if (::close(std::exchange(fd_, -1)) != 0) return FailWith(FaultFromErrno(errno));
    return error_ == WriteError::kNone;
}

bool SyncFile(std::string_view path, FileFault* why) {
    // Any descriptor of the file flushes its data; read-only is enough and
    // leaves the file's times alone.
    const int fd = ::open(SystemPath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        Tell(why, FaultFromErrno(errno));
        return false;
    }
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && SyncDescriptor(fd);
    if (!ok) Tell(why, FaultFromErrno(errno));
    ::close(fd);
    return ok;
}

bool SyncFolder(std::string_view folder, FileFault* why) {
    const int fd = ::open(SystemPath(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        Tell(why, FaultFromErrno(errno));
        return false;
    }
    // EINVAL: this file system does not flush folders.
    bool ok = SyncDescriptor(fd) || errno == EINVAL;
    if (!ok) Tell(why, FaultFromErrno(errno));
    ::close(fd);
    return ok;
}

void IgnoreFileSizeSignal() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGXFSZ, &action, nullptr);
}

void FailWritesAfterForTesting(std::uint64_t afterBytes, WriteError error) {
    seamGeneration.store(0);
    seamLimit.store(afterBytes);
    seamError.store(error);
    seamWritten.store(0);
    seamGeneration.store(seamNextGeneration.fetch_add(1));
}

void ClearWriteFailureForTesting() {
    seamGeneration.store(0);
}

void FailSyncsForTesting(bool fail) {
    failSyncs.store(fail);
}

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
    for (size_t i = 0; i < path.size(); i += CharLength(path, i)) {
        if (path[i] == '\\') path[i] = '/';
    }
    return Cp932ToUtf8(path);
}

bool FileExists(std::string_view path) {
    struct stat st;
    return ::stat(SystemPath(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool FileSizeOf(std::string_view path, std::uint64_t& size) {
    struct stat st;
    if (::stat(SystemPath(path).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

bool DirectoryExists(std::string_view path) {
    struct stat st;
    return ::stat(SystemPath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateDirectory(std::string_view path) {
    return ::mkdir(SystemPath(path).c_str(), 0777) == 0;
}

bool DeleteFile(std::string_view path) {
    if (!FileExists(path)) return false;
    return ::unlink(SystemPath(path).c_str()) == 0;
}

namespace {

constexpr int kMoveSteps = 6;
std::atomic<int> moveStepErrors[kMoveSteps] = {};

// The injected errno of a step, or 0. Sets errno when there is one.
bool Injected(MoveStep step) {
    const int error = moveStepErrors[static_cast<int>(step)].load();
    if (error == 0) return false;
    errno = error;
    return true;
}

// The file system lacks what the step needs: the next step may do.
bool Unsupported(int error) {
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == ENOTTY;
}

// Copies `src` into the new file `dst`, made here exclusively, and flushes
// it; on any failure removes `dst` again, so no part of the bytes stays
// under that name. errno tells the failure.
bool CopyToNewFile(const std::string& src, const std::string& dst) {
    if (Injected(MoveStep::kCreate)) return false;
    const int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    struct stat st;
    const mode_t mode = ::fstat(in, &st) == 0 ? (st.st_mode & 0777) : 0666;
    const int out = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (out < 0) {
        const int saved = errno;
        ::close(in);
        errno = saved;
        return false;
    }
    bool ok = true;
    char buffer[65536];
    bool first = true;
    while (ok) {
        ssize_t n = RetryInterrupted([&] { return ::read(in, buffer, sizeof buffer); });
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) break;
        // An injected copy failure comes after some bytes have reached the
        // new file, as a full disk would.
        const std::size_t count = static_cast<std::size_t>(n);
        const char* p = buffer;
        std::size_t left = count;
        while (left > 0) {
            if (!first && Injected(MoveStep::kCopy)) {
                ok = false;
                break;
            }
            const std::size_t part = first && count > 1 ? 1 : left;
            first = false;
            ssize_t w = RetryInterrupted([&] { return ::write(out, p, part); });
            if (w <= 0) {
                if (w == 0) errno = EIO;
                ok = false;
                break;
            }
            p += w;
            left -= static_cast<std::size_t>(w);
        }
    }
    if (ok && Injected(MoveStep::kCopy)) ok = false;
    if (ok && (Injected(MoveStep::kFlush) || !SyncDescriptor(out))) ok = false;
    const int saved = errno;
    if (::close(out) != 0 && ok) {
        ok = false;
    } else {
        errno = saved;
    }
    ::close(in);
    if (!ok) {
        const int failure = errno;
        ::unlink(dst.c_str());
        errno = failure;
    }
    return ok;
}

}  // namespace

void FailMoveStepForTesting(MoveStep step, int error) {
    moveStepErrors[static_cast<int>(step)].store(error);
}

void ClearMoveFailuresForTesting() {
    for (auto& error : moveStepErrors) error.store(0);
}

bool MoveFileNoReplace(std::string_view from, std::string_view to, FileFault* why) {
    const std::string src = SystemPath(from);
    const std::string dst = SystemPath(to);
    auto failed = [why] {
        Tell(why, FaultFromErrno(errno));
        return false;
    };
    // The source goes only once the target stands whole; a source that
    // cannot be removed then is left for the caller's clean-up.
    auto removeSource = [&] {
        if (!Injected(MoveStep::kRemoveSource)) ::unlink(src.c_str());
        Tell(why, FileFault::kNone);
        return true;
    };
    // The kernel checks the target and moves in one step, so nothing that
    // appears at `to` meanwhile (file, folder or symbolic link) is replaced.
    if (!Injected(MoveStep::kRename) &&
        ::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0) {
        Tell(why, FileFault::kNone);
        return true;
    }
    // Across file systems neither a rename nor a link can work; only a copy.
    const bool crossing = errno == EXDEV;
    if (!crossing && !Unsupported(errno)) return failed();
    if (!crossing) {
        // link() fails as well when the target exists.
        if (!Injected(MoveStep::kLink) && ::link(src.c_str(), dst.c_str()) == 0)
            return removeSource();
        // EPERM from link() means a file system without hard links (FAT).
        if (errno != EPERM && errno != EXDEV && errno != EMLINK && !Unsupported(errno))
            return failed();
    }
    if (!CopyToNewFile(src, dst)) return failed();
    return removeSource();
}

bool ReadFileBytes(std::string_view path, std::string& out, FileFault* why) {
    out.clear();
    Tell(why, FileFault::kNone);
    int fd = ::open(SystemPath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        Tell(why, FaultFromErrno(errno));
        return false;
    }
    struct stat st;
    const bool statted = ::fstat(fd, &st) == 0;
    if (!statted || S_ISDIR(st.st_mode)) {
        // A folder where a file should be is nothing the user can read.
        Tell(why, statted ? FileFault::kOther : FaultFromErrno(errno));
        ::close(fd);
        return false;
    }
    char buffer[65536];
    bool ok = true;
    while (true) {
        ssize_t n = RetryInterrupted([&] { return ::read(fd, buffer, sizeof buffer); });
        if (n < 0) {
            Tell(why, FaultFromErrno(errno));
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
    OutputFile file(path);
    file.Write(bytes);
    return file.Close();
}

namespace {

// The mode a new file gets: 0666 without the process's umask. The umask is
// read, not set, so no other thread sees it change.
mode_t NewFileMode() {
    std::string status;
    mode_t mask = 022;
    if (ReadFileBytes("/proc/self/status", status)) {
        std::size_t at = status.find("Umask:");
        if (at != std::string::npos)
            mask = static_cast<mode_t>(std::strtol(status.c_str() + at + 6, nullptr, 8));
    }
    return 0666 & ~mask;
}

}  // namespace

bool WriteFileAtomic(std::string_view path, std::string_view bytes) {
    // A name of its own beside the file, so that nothing standing there (or
    // a second writer) can make the write fail or be overwritten.
    std::string native = SystemPath(path) + ".XXXXXX";
    const int made = ::mkstemp(native.data());
    if (made < 0) return false;
    ::close(made);
    OutputFile file(native);
    bool ok = file.IsOpen() && file.Write(bytes) && file.Sync();
    ok = file.Close() && ok;
    const std::string target = SystemPath(path);
    if (ok) {
        struct stat st;
        const mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : NewFileMode();
        ::chmod(native.c_str(), mode);
        ok = ::rename(native.c_str(), target.c_str()) == 0;
    }
    if (!ok) {
        ::unlink(native.c_str());
        return false;
    }
    const std::size_t slash = std::string_view(path).find_last_of("/\\");
    return SyncFolder(slash == std::string_view::npos ? std::string_view(".")
                                                      : path.substr(0, slash + 1));
}

bool LoadLines(std::string_view path, std::vector<std::string>& lines, FileFault* why) {
    std::string bytes;
    lines.clear();
    if (!ReadFileBytes(path, bytes, why)) return false;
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
