// File and folder helpers. Paths are in the system's own encoding, the bytes
// the file system keeps, from ProgramFolder() on: a folder whose name CP932
// cannot hold works like any other. Only a path written in the host
// product's files is CP932 text; NativePath turns it into a path. A "\" in
// a path counts as "/", since the host product's paths may use either.
//
// None of these functions throws. Thread-safe. What tests may change of
// them is in platform/TestSeams.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The folder of the running executable, ending with "/", as the system
// names it. Computed once.
std::string ProgramFolder();

// The path that a CP932 text names, as the host product writes one in its
// files ("\" or "/" between folders; a "\" that is the trail byte of a
// double-byte character stays part of its character). A character the
// system's encoding lacks cannot occur: CP932 text maps into it whole.
std::string NativePath(std::string_view cp932Path);

bool FileExists(std::string_view path);  // a file; a folder does not count
bool DirectoryExists(std::string_view path);
// The size of a file in bytes; false when it is not there or is a folder.
bool FileSizeOf(std::string_view path, std::uint64_t& size);
// Creates one directory (no parents). False when it could not be made.
bool CreateDirectory(std::string_view path);
// Removes a file. False when nothing was removed.
bool DeleteFile(std::string_view path);
// Why a file operation failed, as far as the user can do something about
// it; errno is turned into this in one place (Files.cpp).
enum class FileFault {
    kNone,
    kNoSpace,       // no space left on the device, or the user's quota is used up
    kTooLarge,      // the process's file-size limit, or the file system's largest file
    kReadOnly,      // the file system is mounted read-only
    kNoPermission,  // the user may not write there
    kGone,          // the folder or its volume is not there (any more)
    kNameTaken,     // something already stands at the name
    kIoError,       // the device reported an error
    kOther,         // anything else
};

// Renames `from` to `to` and never replaces anything at `to`, not even a
// file, folder or link that appears there at the last moment: false when
// `to` is taken or the move failed, with `why` (when given) saying why.
// `from` and `to` should be on one file system (the same folder is best);
// where that file system lacks what a step needs, the next is tried, each
// refusing to replace: a no-replace rename, then a hard link and the removal
// of `from`, then an exclusive create of `to` with a copy of the bytes,
// flushed to the device, and the removal of `from`. Whatever step fails, no
// file at `to` is left with part of `from`'s bytes (the copy is removed
// again), and `from` is untouched unless `to` holds all of it. `from` may
// still stand after a true result when it alone could not be removed.
bool MoveFileNoReplace(std::string_view from, std::string_view to, FileFault* why = nullptr);

// The steps of MoveFileNoReplace, for its test seam (platform/TestSeams.h).
enum class MoveStep { kRename, kLink, kCreate, kCopy, kFlush, kRemoveSource };

// Whole file as bytes. False when it cannot be read, with `why` (when
// given) saying why: kGone when nothing is there, kNoPermission when the
// user may not read it (on Windows also a file another program holds
// locked), kIoError when the device failed, kOther for anything else (a
// folder at that name, say). On success `why` is kNone.
bool ReadFileBytes(std::string_view path, std::string& out, FileFault* why = nullptr);
// Writes the file through a temporary file in the same folder and renames
// it into place, so that a failure never leaves a half-written file.
bool WriteFileAtomic(std::string_view path, std::string_view bytes);
// Creates or truncates the file and writes the bytes in place.
bool WriteFileBytes(std::string_view path, std::string_view bytes);

// The file's lines (CR LF, LF or CR). False when it cannot be read, with
// `why` as ReadFileBytes gives it.
bool LoadLines(std::string_view path, std::vector<std::string>& lines, FileFault* why = nullptr);
// Writes the lines, each ended by CR LF, atomically.
bool SaveLines(std::string_view path, const std::vector<std::string>& lines);

// Why a file write failed; errno is turned into this in one place.
enum class WriteError {
    kNone,
    kCannotOpen,    // the file could not be created or opened for writing
    kDiskFull,      // no space left on the device, or the user's quota is used up
    kFileTooLarge,  // the process's file-size limit, or the file system's largest file
    kIoError,       // anything else
};

// A file opened for writing (created, or truncated when it exists), owned by
// this object and closed by its destructor. Move-only. Not thread-safe: one
// owner at a time, though different objects may be used on different threads.
//
// Nothing written here is durable until Sync() has returned true; the file's
// name is durable only once its folder has been synced as well (SyncFolder).
class OutputFile {
  public:
    OutputFile() = default;  // not open; Error() is kNone
    // Opens `path`. On failure IsOpen() is false and Error() is kCannotOpen.
    explicit OutputFile(std::string_view path);
    OutputFile(OutputFile&& other) noexcept;
    // Closes the file this object held (ignoring how that went), then takes
    // over `other`'s file and state. `other` is left not open.
    OutputFile& operator=(OutputFile&& other) noexcept;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Closes the file if it is still open; a failure there goes unreported, so
    // call Close() when the outcome matters.
    ~OutputFile();

    bool IsOpen() const { return fd_ >= 0; }
    // Writes every byte, retrying short writes and interrupted calls. False on
    // the first failure, after which the error is sticky: later Write, Sync
    // and Close return false and Error() keeps the first cause. Bytes that
    // reached the file before the failure stay there. False as well, with
    // Error() untouched, when the object is not open.
    bool Write(std::string_view bytes);
    // Flushes the file's bytes to the device (fsync). False on failure (the
    // error is then sticky, as for Write) or when not open.
    bool Sync();
    // Closes the file. False when the close reported a failure or an earlier
    // call had failed; true when nothing failed (also when nothing was open).
    // Afterwards IsOpen() is false.
    bool Close();
    // The first failure's cause, or kNone.
    WriteError Error() const { return error_; }
    // The same failure as the system told it (an open included), or kNone.
    FileFault Fault() const { return fault_; }
    // Bytes this object has handed to the operating system so far.
    std::uint64_t BytesWritten() const { return bytesWritten_; }

  private:
    bool Fail(WriteError error, FileFault fault);
    // A failure the system reported: the WriteError follows from the fault.
    bool FailWith(FileFault fault);

    int fd_ = -1;
    WriteError error_ = WriteError::kNone;
    FileFault fault_ = FileFault::kNone;
    std::uint64_t bytesWritten_ = 0;
    // Which armed write-failure seam this file counts against; 0 for none.
    std::uint64_t seamGeneration_ = 0;
};

// Flushes a folder (fsync), so that a file created in it or renamed into it
// survives a crash. False when the folder cannot be opened or the flush
// fails. A file system that cannot flush folders at all counts as success:
// nothing more can be done there.
bool SyncFolder(std::string_view folder, FileFault* why = nullptr);

// Flushes an existing file's bytes to the device (fsync), for a file written
// by someone else or moved into place. False when `path` is no file that can
// be opened or the flush fails.
bool SyncFile(std::string_view path, FileFault* why = nullptr);

// Called once at process start, before other threads start: a file-size limit
// (SIGXFSZ) then turns into a failed write (kFileTooLarge) instead of ending
// the process.
void IgnoreFileSizeSignal();

}  // namespace platform
