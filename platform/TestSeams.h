// Everything a test may change of the platform layer, in one place: the
// program folder, the file system's failures, the trusted CAs and the end of
// the process. The program itself never calls these; a shipped build
// behaves as if none had been called.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/Files.h"

namespace platform {

// The program's logic runs in a folder of the test's own. Before other
// threads start.
void SetProgramFolderForTesting(const std::string& folderWithSlash);

// MoveFileNoReplace's `step` fails with `error` (an errno value) until
// cleared with 0; EINVAL at kRename or EPERM at kLink stand for a file
// system that lacks the step. Thread-safe.
void FailMoveStepForTesting(MoveStep step, int error);
void ClearMoveFailuresForTesting();

// Every OutputFile write fails with `error` once `afterBytes` bytes have
// been written in total by OutputFile objects opened after this call (the
// write that crosses the limit is cut short at it, and the next attempt
// fails), until ClearWriteFailureForTesting(). Files opened before the call
// are not affected. Thread-safe.
void FailWritesAfterForTesting(std::uint64_t afterBytes, WriteError error);
void ClearWriteFailureForTesting();

// While `fail` is true, every flush (OutputFile::Sync, SyncFile,
// SyncFolder) fails as with an I/O error. Thread-safe.
void FailSyncsForTesting(bool fail);

// A PEM file of CA certificates trusted besides the system's store, for
// tests that run their own CA; empty: none. Nothing in the environment
// changes what the program trusts.
void SetExtraTrustFileForTesting(const std::string& pemPath);

// `exit` is called instead of ending the process; an empty function
// restores the real one.
void SetExitProcessForTesting(std::function<void(int)> exit);

// While held, every name lookup of ConnectTcp waits before it starts, as a
// lookup that a dead name server keeps waiting; released, they go on.
// Thread-safe.
void HoldNameLookupsForTesting(bool hold);
// Where ConnectTcp's lookup waits while held (each system's half calls it).
void WaitWhileNameLookupsHeld();

}  // namespace platform
