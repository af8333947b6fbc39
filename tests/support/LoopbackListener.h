// A listening TCP socket on 127.0.0.1 with an ephemeral port, for the test
// servers.
#pragma once

namespace testing_support {

// Returns the listening socket (or -1) and sets `port` to the port taken.
int ListenOnLoopback(int& port);

}  // namespace testing_support
