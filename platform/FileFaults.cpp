/*
 * Maps errno values and the coarse WriteError onto FileFault and back, using switch tables with
 * #ifdef guards around codes some systems lack.
 */
#include "platform/FileFaults.h"

#include <cerrno>

namespace platform::faults {

FileFault FaultFromErrno(int error) {
    switch (error) {
        case 0:
            return FileFault::kNone;
        case ENOSPC:
#ifdef EDQUOT
        case EDQUOT:
#endif
            return FileFault::kNoSpace;
        case EFBIG:
            return FileFault::kTooLarge;
        case EROFS:
            return FileFault::kReadOnly;
        case EACCES:
        case EPERM:
            return FileFault::kNoPermission;
        // Every code for a path, device or mount that is missing or unreachable counts as kGone.
        case ENOENT:
        case ENOTDIR:
        case ENODEV:
        case ENXIO:
        case ENOTCONN:
#ifdef ESTALE
        case ESTALE:
#endif
#ifdef ENOMEDIUM
        case ENOMEDIUM:
#endif
            return FileFault::kGone;
        case EEXIST:
        case EISDIR:
            return FileFault::kNameTaken;
        case EIO:
            return FileFault::kIoError;
        // Codes not listed here, EINVAL among them, fall to kOther.
        default:
            return FileFault::kOther;
    }
}

FileFault FaultOfWriteError(WriteError error) {
    switch (error) {
        case WriteError::kNone:
            return FileFault::kNone;
        case WriteError::kDiskFull:
            return FileFault::kNoSpace;
        case WriteError::kFileTooLarge:
            return FileFault::kTooLarge;
        case WriteError::kIoError:
            return FileFault::kIoError;
        case WriteError::kCannotOpen:
            // kCannotOpen has no fault of its own and becomes kOther after the switch, as would
            // any value outside the listed ones.
            break;
    }
    return FileFault::kOther;
}

WriteError WriteErrorOfFault(FileFault fault) {
    switch (fault) {
        case FileFault::kNoSpace:
            return WriteError::kDiskFull;
        case FileFault::kTooLarge:
            return WriteError::kFileTooLarge;
        // Only the space and size faults keep a specific WriteError; every other fault, kReadOnly
        // for example, and kNone as well, becomes kIoError.
        default:
            return WriteError::kIoError;
    }
}

void Tell(FileFault* why, FileFault fault) {
    if (why != nullptr) *why = fault;
}

}  // namespace platform::faults
