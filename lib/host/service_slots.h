// What the initialisation exports set: the five host services that they
// bind and the kernels that they choose; and the one way the library ends a
// job.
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

// The kernels that every job entry call decodes with: those of
// ChooseKernelSet() (decode/kernel_sets.h), asked by the initialisation
// exports, so that a job entry call asks neither the processor nor the
// environment. Null for the plain decoders. Written and read like the
// service slots.
extern const RowKernels *gChosenKernels;

// Hands the two texts to the host's abort service, which does not return. A
// host that breaks that promise stops the process here rather than letting a
// failed check fall through into the access it refused.
[[noreturn]] void AbortJob(const char *exceptionType, const char *message);

}  // namespace rowdecode
