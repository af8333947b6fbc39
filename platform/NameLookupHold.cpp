// The name lookup's hold for tests (platform/TestSeams.h), shared by both
// systems' ConnectTcp.
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/TestSeams.h"

namespace platform {
namespace {

// A plain atomic, no lock or condition: a lookup thread may still be here
// while the process ends, after static objects with destructors are gone.
std::atomic<bool> held{false};

}  // namespace

void HoldNameLookupsForTesting(bool hold) {
    held.store(hold);
}

void WaitWhileNameLookupsHeld() {
    while (held.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace platform
