// How many files, sockets and other handles the process holds open, for
// tests that a handle is closed exactly once.
#pragma once

#include <cstddef>

namespace testing_support {

std::size_t OpenHandles();

}  // namespace testing_support
