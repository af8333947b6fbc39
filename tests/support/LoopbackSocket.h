// Socket pieces the test servers share: a listener on 127.0.0.1 with an
// ephemeral port, and a line reader that a stop request can interrupt.
#pragma once

#include <string>

namespace testing_support {

// Returns the listening socket (or -1) and sets `port` to the port taken.
int ListenOnLoopback(int& port);

// Reads from `client` up to LF into `line` (CR LF or LF stripped), keeping
// what follows in `pending`. False when the client closed or `wakeFd` became
// readable (the server is stopping).
bool ReadClientLine(int client, int wakeFd, std::string& pending, std::string& line);

}  // namespace testing_support
