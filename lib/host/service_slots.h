// The five host services that the initialisation exports bind, the kernel
// set they choose for this processor, and the one way the library ends a job.
#pragma once

#include "rowdecode.h"

namespace rowdecode {

struct RowKernels;  // decode/kernels.h

struct ServiceSlots {
    BurstAbortFn burstAbort;
    GetWorkStealingRangeFn getWorkStealingRange;
    PatchBufferMinMaxRangesFn patchBufferMinMaxRanges;
    CheckAccessFn checkRead;
    CheckAccessFn checkWrite;
};

// Written only by the initialisation exports, read by every worker thread
// afterwards. Zero-initialised: no code runs when the library is loaded.
extern ServiceSlots gHost;

// ProcessorKernels(), kept by the initialisation exports beside the service
// slots, so that a job entry call does not ask the processor again. Written
// and read like them; null until then, which selects the portable kernels.
extern const RowKernels *gProcessorKernels;

// Hands the two texts to the host's abort service, which does not return. A
// host that breaks that promise stops the process here rather than letting a
// failed check fall through into the access it refused.
[[noreturn]] void AbortJob(const char *exceptionType, const char *message);

}  // namespace rowdecode
