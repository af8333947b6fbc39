// Socket pieces the test servers share: a listener on 127.0.0.1 with an
// ephemeral port, and a line reader that a stop request can interrupt.
#pragma once

#include <string>

#include "platform/Socket.h"

namespace testing_support {

// Returns the listening socket (closed on failure) and sets `port` to the
// port taken.
platform::SocketHandle ListenOnLoopback(int& port);

// Waits until `socket` is readable (true) or `wakeFd` is (false).
bool WaitForPeer(int socket, int wakeFd);

// Reads from `client` up to LF into `line` (CR LF or LF stripped), keeping
// what follows in `pending`. False when the client closed or `wakeFd` became
// readable (the server is stopping).
bool ReadClientLine(int client, int wakeFd, std::string& pending, std::string& line);

}  // namespace testing_support
