// The signals that end a process and can be caught (HUP, INT, QUIT, TERM,
// USR1, USR2, ALRM, VTALRM, PROF, XCPU, XFSZ) end the command with exit
// status 128 + the signal's number, after removing the temporary output file
// being written, so that nothing is left behind and an existing output stays
// as it was; XCPU and XFSZ also say which limit was reached. A signal that
// the command was started with ignored (nohup, a background job) stays
// ignored. SIGPIPE is ignored: a write to a closed pipe fails with EPIPE like
// any other failed write, and a closed stderr ends nothing.
//
// One thread of the command's own takes these signals, and every other
// thread blocks them, so that a signal is acted on under the same lock that
// guards the temporary file's creation, rename and removal: it finds the
// temporary file either still there or already renamed, never in between.
#pragma once

#include <signal.h>

#include <mutex>

namespace rowdecode::cli {

// Call once, first in main, before any other thread starts. Throws Failure
// when the signal thread cannot be started.
void HandleSignals();

// While one lives, a signal waits: it holds the lock that the signal thread
// takes for every signal, and keeps SIGXFSZ from its thread, whose handler
// would wait for the signal thread. No thread may write a file while it
// holds one: a write past the file size limit waits for the signal thread.
class SignalHold {
public:
    SignalHold();
    ~SignalHold();
    SignalHold(const SignalHold &) = delete;
    SignalHold &operator=(const SignalHold &) = delete;

private:
    sigset_t previousMask_;
    std::unique_lock<std::mutex> lock_;
};

// Outputs that are written at once, each through a temporary file.
inline constexpr int kTemporaryFiles = 4;

// `path` is a temporary file that a signal removes; it stays valid until
// it is forgotten. At most kTemporaryFiles at a time; throws
// std::logic_error for one more. A signal that was held back since the
// last complete output (below) ends the command now, with the temporary
// files removed.
void RemoveOnSignal(const SignalHold &, const char *path);

// The temporary file `path` is gone: removed, or renamed into the output.
// With `outputComplete` the outputs so far are complete, and a signal waits
// until the next RemoveOnSignal: a command whose last act is to complete
// its output ends with exit status 0 whenever a signal comes after that.
void ForgetOnSignal(const SignalHold &, const char *path, bool outputComplete);

// The outputs so far are the run's: a signal that comes after this leaves
// them, and the run ends with its own exit status.
void OutputsComplete();

}  // namespace rowdecode::cli
