// The process's standard output and standard error, for the programs that
// speak through them (mfd-check): whole texts, unbuffered, written as they
// are (UTF-8 for a terminal or a monitoring system).
//
// Any thread; two writers at once may interleave, so callers that need one
// whole line on its own serialise their writes.
#pragma once

#include <string_view>

namespace platform {

enum class ConsoleStream { kOut, kErr };

// Writes every byte of `text`, retrying short and interrupted writes. False
// when the stream is closed or fails (the rest is then dropped).
bool WriteConsole(ConsoleStream stream, std::string_view text);

}  // namespace platform
