// The status indicator of a POP3 reply (RFC 1939, section 3): "+OK" or
// "-ERR" at the very start of the line, in upper case as the RFC writes
// them. Every reader judges a status line by this one rule; a line that
// does not follow it is no answer to our command.
//
// Pure; any thread.
#pragma once

#include <string_view>

namespace pop3 {

enum class Status {
    kOk,    // "+OK"
    kErr,   // "-ERR"
    kNone,  // neither: garbage, an indicator in other letters or further in
};

inline Status StatusOf(std::string_view line) {
    if (line.substr(0, 3) == "+OK") return Status::kOk;
    if (line.substr(0, 4) == "-ERR") return Status::kErr;
    return Status::kNone;
}

}  // namespace pop3
