#include "interrupts.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>

namespace rowdecode::cli {
namespace {

// Read by the handler, so a lock-free atomic: the path is prepared before it
// is published and stays until it is withdrawn.
std::atomic<const char *> removedOnInterrupt{nullptr};
static_assert(std::atomic<const char *>::is_always_lock_free);

// Only async-signal-safe calls: unlink and _exit.
extern "C" void OnInterrupt(int signal) {
    if (const char *path = removedOnInterrupt.load()) ::unlink(path);
    ::_exit(128 + signal);
}

}  // namespace

void HandleInterrupts() {
    struct sigaction action {};
    action.sa_handler = &OnInterrupt;
    sigemptyset(&action.sa_mask);  // neither signal interrupts the other's handler
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

void RemoveOnInterrupt(const char *path) {
    const char *none = nullptr;
    if (!removedOnInterrupt.compare_exchange_strong(none, path))
        throw std::logic_error("a second temporary file to remove on interrupt");
}

void ForgetOnInterrupt() { removedOnInterrupt.store(nullptr); }

}  // namespace rowdecode::cli
