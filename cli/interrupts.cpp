#include "interrupts.h"

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "errors.h"

namespace rowdecode::cli {
namespace {

constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2,
                                  SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ};

// Guarded by `guard`, which a SignalHold holds and the signal thread takes
// for every signal.
std::mutex guard;
// The temporary files that a signal removes: one for each output being
// written at the time, null where a slot is free.
const char *temporaryPaths[kTemporaryFiles] = {};
bool committed = false;  // the outputs so far are complete
int heldSignal = 0;                   // taken since they were, not yet acted on

pthread_t signalThread;
// The signals that the signal thread held back rather than acted on: a
// thread that hands it SIGXFSZ waits until this changes or the process ends.
std::atomic<unsigned> signalsHeld{0};
static_assert(std::atomic<unsigned>::is_always_lock_free);

// With `guard` held. write() rather than stdio: another thread may be in
// the middle of writing to stderr.
[[noreturn]] void EndBy(int signal) {
    for (const char *path : temporaryPaths)
        if (path) ::unlink(path);
    const std::string_view limit = signal == SIGXCPU ? "rowdecode: the CPU time limit was reached\n"
                                   : signal == SIGXFSZ
                                       ? "rowdecode: the file size limit was reached\n"
                                       : "";
    if (!limit.empty() && ::write(STDERR_FILENO, limit.data(), limit.size()) < 0) {
        // Nowhere to say so: the exit status tells.
    }
    ::_exit(128 + signal);
}

void TakeSignals(sigset_t signals) {
    for (;;) {
        int signal = 0;
        if (::sigwait(&signals, &signal) != 0) continue;
        const std::lock_guard lock(guard);
        if (!committed) EndBy(signal);
        heldSignal = signal;
        signalsHeld.fetch_add(1);
    }
}

// SIGXFSZ is sent to the thread whose write went past the file size limit,
// so it is the one signal that every thread but the signal thread takes: the
// handler hands it on and waits for it to be acted on, so that the failed
// write is not reported as a failure of its own first. Only async-signal-safe
// calls.
extern "C" void HandOnFileSizeLimit(int) {
    const unsigned held = signalsHeld.load();
    ::pthread_kill(signalThread, SIGXFSZ);
    const timespec millisecond{0, 1000000};
    while (signalsHeld.load() == held) ::nanosleep(&millisecond, nullptr);
}

}  // namespace

void HandleSignals() {
    ::signal(SIGPIPE, SIG_IGN);
    sigset_t taken;
    sigemptyset(&taken);
    for (const int signal : kEndingSignals) {
        struct sigaction inherited {};
        if (::sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler != SIG_IGN)
            sigaddset(&taken, signal);
    }
    // Blocked here, so in every thread started from now on.
    ::pthread_sigmask(SIG_BLOCK, &taken, nullptr);
    try {
        std::thread thread(TakeSignals, taken);
        signalThread = thread.native_handle();
        thread.detach();
    } catch (const std::system_error &e) {
        throw Failure(std::string("cannot start the thread that takes signals: ") + e.what());
    }
    if (sigismember(&taken, SIGXFSZ)) {
        struct sigaction action {};
        action.sa_handler = &HandOnFileSizeLimit;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGXFSZ, &action, nullptr);
        sigset_t fileSize;
        sigemptyset(&fileSize);
        sigaddset(&fileSize, SIGXFSZ);
        ::pthread_sigmask(SIG_UNBLOCK, &fileSize, nullptr);
    }
}

SignalHold::SignalHold() {
    sigset_t fileSize;
    sigemptyset(&fileSize);
    sigaddset(&fileSize, SIGXFSZ);
    ::pthread_sigmask(SIG_BLOCK, &fileSize, &previousMask_);
    lock_ = std::unique_lock(guard);
}

SignalHold::~SignalHold() {
    lock_.unlock();
    ::pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

void RemoveOnSignal(const SignalHold &, const char *path) {
    const auto free = std::find(std::begin(temporaryPaths), std::end(temporaryPaths), nullptr);
    if (free == std::end(temporaryPaths))
        throw std::logic_error("more temporary files to remove on a signal than there are slots");
    *free = path;
    committed = false;
    if (heldSignal) EndBy(heldSignal);
}

void ForgetOnSignal(const SignalHold &, const char *path, bool outputComplete) {
    std::replace(std::begin(temporaryPaths), std::end(temporaryPaths), path,
                 static_cast<const char *>(nullptr));
    committed = outputComplete;
}

void OutputsComplete() {
    const SignalHold hold;
    committed = true;
}

}  // namespace rowdecode::cli
