// The five host services that the initialisation exports bind, and the one
// way the library ends a job.
#pragma once

#include "rowdecode.h"

namespace rowdecode {

struct HostServices {
    BurstAbortFn burstAbort;
    GetWorkStealingRangeFn getWorkStealingRange;
    PatchBufferMinMaxRangesFn patchBufferMinMaxRanges;
    CheckAccessFn checkRead;
    CheckAccessFn checkWrite;
};

// Written only by the initialisation exports, read by every worker thread
// afterwards. Zero-initialised: no code runs when the library is loaded.
extern HostServices gHost;

// Hands the two texts to the host's abort service, which does not return. A
// host that breaks that promise stops the process here rather than letting a
// failed check fall through into the access it refused.
[[noreturn]] void AbortJob(const char *exceptionType, const char *message);

}  // namespace rowdecode
