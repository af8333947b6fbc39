// Inside platform/ only: how both halves of Files.cpp (POSIX and Windows)
// turn the C runtime's errno into the FileFault and WriteError that
// platform/Files.h reports. One table, so that a fault reads the same on
// either system.
#pragma once

#include "platform/Files.h"

namespace platform::faults {

// The one place where errno becomes a FileFault (0 is kNone).
FileFault FaultFromErrno(int error);

// The FileFault a WriteError stands for.
FileFault FaultOfWriteError(WriteError error);

// The coarser WriteError of a failed write, from its fault.
WriteError WriteErrorOfFault(FileFault fault);

// Stores `fault` where `why` points, when it points anywhere.
void Tell(FileFault* why, FileFault fault);

}  // namespace platform::faults
