// Windows half of platform/Files.h. Paths arrive as UTF-8 and go to the
// system as UTF-16, so a folder whose name no code page holds works like any
// other. Files are written through the C runtime's descriptors (whose errno
// the runtime sets from the system's error), flushed with _commit
// (FlushFileBuffers); moves and links through the system's own calls.
#include "platform/Files.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
// The names of our own functions, not the system's macros of the same name.
#undef CreateDirectory
#undef DeleteFile

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <utility>

#include "platform/CodePage.h"
#include "platform/FileFaults.h"
#include "platform/TestSeams.h"
#include "platform/Text.h"
#include "platform/win/WideText.h"

namespace platform {
namespace {

using faults::FaultFromErrno;
using faults::FaultOfWriteError;
using faults::Tell;
using faults::WriteErrorOfFault;

std::mutex folderMutex;
std::string programFolder;  // guarded by folderMutex

std::string ComputeProgramFolder() {
    std::wstring buffer(32768, L'\0');
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0 || n >= buffer.size()) return "./";
    buffer.resize(n);
    std::string path = win::Utf8(buffer);
    std::replace(path.begin(), path.end(), '\\', '/');
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "./";
    return path.substr(0, slash + 1);
}

// The path handed to the system: UTF-16, "/" as "\" (the long-path and
// device forms take only "\").
std::wstring SystemPath(std::string_view path) {
    std::wstring system = win::Wide(path);
    std::replace(system.begin(), system.end(), L'/', L'\\');
    return system;
}

// errno for the system's error codes of the calls made here directly (the
// C runtime sets errno itself for its own).
int ErrnoOf(DWORD error) {
    switch (error) {
        case ERROR_ALREADY_EXISTS:
        case ERROR_FILE_EXISTS:
            return EEXIST;
        case ERROR_NOT_SAME_DEVICE:
            return EXDEV;
        case ERROR_INVALID_FUNCTION:
        case ERROR_NOT_SUPPORTED:
        case ERROR_INVALID_PARAMETER:
            return EINVAL;
        case ERROR_TOO_MANY_LINKS:
            return EMLINK;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EACCES;
        case ERROR_WRITE_PROTECT:
            return EROFS;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_BAD_NETPATH:
        case ERROR_NETNAME_DELETED:
        case ERROR_BAD_NET_NAME:
        case ERROR_NOT_READY:
        case ERROR_DEV_NOT_EXIST:
        case ERROR_INVALID_DRIVE:
        case ERROR_DIRECTORY:
            return ENOENT;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_FILE_TOO_LARGE:
            return EFBIG;
        default:
            return EIO;
    }
}

// Sets errno from the last system error; -1, so that it reads as a failed call.
int SetErrnoFromSystem() {
    errno = ErrnoOf(::GetLastError());
    return -1;
}

// The write-failure seam. A generation of 0 means not armed; each arming gets
// a new generation, so files opened under an earlier arming stop counting.
std::atomic<std::uint64_t> seamGeneration{0};
std::atomic<std::uint64_t> seamNextGeneration{1};
std::atomic<std::uint64_t> seamLimit{0};
std::atomic<std::uint64_t> seamWritten{0};
std::atomic<WriteError> seamError{WriteError::kIoError};
std::atomic<bool> failSyncs{false};

// FlushFileBuffers through the runtime; the sync seam makes it fail with EIO.
bool SyncDescriptor(int fd) {
    if (failSyncs.load()) {
        errno = EIO;
        return false;
    }
    return ::_commit(fd) == 0;
}

// A descriptor the runtime keeps in binary mode, not inherited by children.
int Open(const std::wstring& path, int flags) {
    return ::_wopen(path.c_str(), flags | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

bool IsDirectory(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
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
    fd_ = Open(SystemPath(path), _O_WRONLY | _O_CREAT | _O_TRUNC);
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
        if (fd_ >= 0) ::_close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        error_ = std::exchange(other.error_, WriteError::kNone);
        fault_ = std::exchange(other.fault_, FileFault::kNone);
        bytesWritten_ = std::exchange(other.bytesWritten_, 0);
        seamGeneration_ = std::exchange(other.seamGeneration_, 0);
    }
    return *this;
}

OutputFile::~OutputFile() {
    if (fd_ >= 0) ::_close(fd_);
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
        std::size_t chunk = std::min<std::size_t>(left, INT_MAX);
        const bool seam = seamGeneration_ != 0 && seamGeneration_ == seamGeneration.load();
        if (seam) {
            chunk = ReserveSeamBytes(left);
            if (chunk == 0) return Fail(seamError.load(), FaultOfWriteError(seamError.load()));
        }
        const int n = ::_write(fd_, p, static_cast<unsigned>(chunk));
        const int savedErrno = errno;
        const std::size_t done = n > 0 ? static_cast<std::size_t>(n) : 0;
        // Give back what the seam reserved but the file did not take.
        if (seam && done < chunk) seamWritten.fetch_sub(chunk - done);
        if (n < 0) {
            if (savedErrno == EINTR) continue;
            return Fail(WriteErrorOfFault(FaultFromErrno(savedErrno)), FaultFromErrno(savedErrno));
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
    if (!SyncDescriptor(fd_))
        return Fail(WriteErrorOfFault(FaultFromErrno(errno)), FaultFromErrno(errno));
    return true;
}

bool OutputFile::Close() {
    if (fd_ < 0) return error_ == WriteError::kNone;
    // The descriptor is released even when the close reports an error, so
    // it is never retried; the error still means bytes may be lost.
    if (::_close(std::exchange(fd_, -1)) != 0)
        return Fail(WriteErrorOfFault(FaultFromErrno(errno)), FaultFromErrno(errno));
    return error_ == WriteError::kNone;
}

bool SyncFile(std::string_view path, FileFault* why) {
    // Windows flushes only through a handle that may write; nothing is
    // written through it, so the file's times stay as they are.
    const std::wstring native = SystemPath(path);
    if (IsDirectory(native)) {
        Tell(why, FileFault::kNameTaken);
        return false;
    }
    const int fd = Open(native, _O_RDWR);
    if (fd < 0) {
        Tell(why, FaultFromErrno(errno));
        return false;
    }
    bool ok = SyncDescriptor(fd);
    if (!ok) Tell(why, FaultFromErrno(errno));
    ::_close(fd);
    return ok;
}

bool SyncFolder(std::string_view folder, FileFault* why) {
    // A file opens as well as a folder does here; it is no folder to flush.
    const DWORD attributes = ::GetFileAttributesW(SystemPath(folder).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        Tell(why, FaultFromErrno(ENOTDIR));
        return false;
    }
    const HANDLE folderHandle =
        ::CreateFileW(SystemPath(folder).c_str(), GENERIC_READ | GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folderHandle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // Not allowed to open the folder for writing: the folder is there,
        // and names written in it are the file system's to keep (NTFS logs
        // them); nothing more can be done from here.
        if (error == ERROR_ACCESS_DENIED) return true;
        Tell(why, FaultFromErrno(ErrnoOf(error)));
        return false;
    }
    if (failSyncs.load()) {
        ::CloseHandle(folderHandle);
        Tell(why, FileFault::kIoError);
        return false;
    }
    // A file system that cannot flush folders says so; that counts as done.
    bool ok = ::FlushFileBuffers(folderHandle) != 0;
    if (!ok) {
        const DWORD error = ::GetLastError();
        ok = error == ERROR_INVALID_FUNCTION || error == ERROR_ACCESS_DENIED ||
             error == ERROR_NOT_SUPPORTED;
        if (!ok) Tell(why, FaultFromErrno(ErrnoOf(error)));
    }
    ::CloseHandle(folderHandle);
    return ok;
}

void IgnoreFileSizeSignal() {
    // Windows has no file-size signal: a write past a limit fails as such.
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
    const DWORD attributes = ::GetFileAttributesW(SystemPath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool FileSizeOf(std::string_view path, std::uint64_t& size) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExW(SystemPath(path).c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return false;
    size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return true;
}

bool DirectoryExists(std::string_view path) {
    std::wstring native = SystemPath(path);
    // "C:\\folder\\" is the same folder as "C:\\folder".
    while (native.size() > 3 && native.back() == L'\\') native.pop_back();
    return IsDirectory(native);
}

bool CreateDirectory(std::string_view path) {
    return ::CreateDirectoryW(SystemPath(path).c_str(), nullptr) != 0;
}

bool DeleteFile(std::string_view path) {
    if (!FileExists(path)) return false;
    return ::DeleteFileW(SystemPath(path).c_str()) != 0;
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
bool CopyToNewFile(const std::wstring& src, const std::wstring& dst) {
    if (Injected(MoveStep::kCreate)) return false;
    const int in = Open(src, _O_RDONLY);
    if (in < 0) return false;
    const int out = Open(dst, _O_WRONLY | _O_CREAT | _O_EXCL);
    if (out < 0) {
        const int saved = errno;
        ::_close(in);
        errno = saved;
        return false;
    }
    bool ok = true;
    char buffer[65536];
    bool first = true;
    while (ok) {
        const int n = ::_read(in, buffer, sizeof buffer);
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
            const int w = ::_write(out, p, static_cast<unsigned>(part));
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
    if (::_close(out) != 0 && ok) {
        ok = false;
    } else {
        errno = saved;
    }
    ::_close(in);
    if (!ok) {
        const int failure = errno;
        ::DeleteFileW(dst.c_str());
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
    const std::wstring src = SystemPath(from);
    const std::wstring dst = SystemPath(to);
    auto failed = [why] {
        Tell(why, FaultFromErrno(errno));
        return false;
    };
    // The source goes only once the target stands whole; a source that
    // cannot be removed then is left for the caller's clean-up.
    auto removeSource = [&] {
        if (!Injected(MoveStep::kRemoveSource)) ::DeleteFileW(src.c_str());
        Tell(why, FileFault::kNone);
        return true;
    };
    // Without MOVEFILE_REPLACE_EXISTING the file system checks the target
    // and moves in one step, so nothing that appears at `to` meanwhile is
    // replaced; without MOVEFILE_COPY_ALLOWED a move to another volume fails
    // (ERROR_NOT_SAME_DEVICE) instead of copying behind our back.
    if (!Injected(MoveStep::kRename) &&
        (::MoveFileExW(src.c_str(), dst.c_str(), MOVEFILE_WRITE_THROUGH) != 0 ||
         SetErrnoFromSystem() == 0)) {
        Tell(why, FileFault::kNone);
        return true;
    }
    // Windows refuses a move onto a folder as access denied: the name is
    // taken all the same.
    if (errno == EACCES && ::GetFileAttributesW(dst.c_str()) != INVALID_FILE_ATTRIBUTES)
        errno = EEXIST;
    // Across file systems neither a rename nor a link can work; only a copy.
    const bool crossing = errno == EXDEV;
    if (!crossing && !Unsupported(errno)) return failed();
    if (!crossing) {
        // link() fails as well when the target exists.
        if (!Injected(MoveStep::kLink) &&
            (::CreateHardLinkW(dst.c_str(), src.c_str(), nullptr) != 0 ||
             SetErrnoFromSystem() == 0))
            return removeSource();
        // EPERM (or EINVAL, from ERROR_INVALID_FUNCTION) means a file system
        // without hard links (FAT, many network shares).
        if (errno != EPERM && errno != EXDEV && errno != EMLINK && !Unsupported(errno))
            return failed();
    }
    if (!CopyToNewFile(src, dst)) return failed();
    return removeSource();
}

bool ReadFileBytes(std::string_view path, std::string& out, FileFault* why) {
    out.clear();
    Tell(why, FileFault::kNone);
    const std::wstring native = SystemPath(path);
    if (IsDirectory(native)) {
        // A folder where a file should be is nothing the user can read.
        Tell(why, FileFault::kOther);
        return false;
    }
    int fd = Open(native, _O_RDONLY);
    if (fd < 0) {
        Tell(why, FaultFromErrno(errno));
        return false;
    }
    char buffer[65536];
    bool ok = true;
    while (true) {
        const int n = ::_read(fd, buffer, sizeof buffer);
        if (n < 0) {
            Tell(why, FaultFromErrno(errno));
            ok = false;
            break;
        }
        if (n == 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    ::_close(fd);
    if (!ok) out.clear();
    return ok;
}

bool WriteFileBytes(std::string_view path, std::string_view bytes) {
    OutputFile file(path);
    file.Write(bytes);
    return file.Close();
}

bool WriteFileAtomic(std::string_view path, std::string_view bytes) {
    // A name of its own beside the file, so that nothing standing there (or
    // a second writer) can make the write fail or be overwritten.
    const std::wstring target = SystemPath(path);
    std::wstring native;
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    int made = -1;
    for (int attempt = 0; attempt < 100 && made < 0; ++attempt) {
        wchar_t suffix[32];
        std::swprintf(suffix, 32, L".%08x%04x", random(), counter.fetch_add(1) & 0xffffu);
        native = target + suffix;
        made = Open(native, _O_WRONLY | _O_CREAT | _O_EXCL);
        if (made < 0 && errno != EEXIST) return false;
    }
    if (made < 0) return false;
    ::_close(made);
    OutputFile file(win::Utf8(native));
    bool ok = file.IsOpen() && file.Write(bytes) && file.Sync();
    ok = file.Close() && ok;
    // Here the file is meant to be replaced: the whole new text or the old.
    if (ok)
        ok = ::MoveFileExW(native.c_str(), target.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!ok) {
        ::DeleteFileW(native.c_str());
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
