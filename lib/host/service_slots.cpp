#include "host/service_slots.h"

#include "decode/kernel_sets.h"

namespace rowdecode {

ServiceSlots gHost = {};
const RowKernels *gChosenKernels = nullptr;

void AbortJob(const char *exceptionType, const char *message) {
    gHost.burstAbort(exceptionType, message);
    __builtin_trap();
}

namespace {

// Asks the resolver for the five services in their fixed order and keeps the
// addresses untested: the host vouches for its own resolver. Chooses the
// kernels beside them, from the environment and the processor as they are
// now: a host that changes the environment initialises the library again.
void BindHostServices(ServiceResolver resolver) {
    gHost.burstAbort = reinterpret_cast<BurstAbortFn>(resolver(ROWDECODE_SERVICE_ABORT));
    gHost.getWorkStealingRange = reinterpret_cast<GetWorkStealingRangeFn>(
        resolver(ROWDECODE_SERVICE_GET_WORK_STEALING_RANGE));
    gHost.patchBufferMinMaxRanges = reinterpret_cast<PatchBufferMinMaxRangesFn>(
        resolver(ROWDECODE_SERVICE_PATCH_BUFFER_MIN_MAX_RANGES));
    gHost.checkRead = reinterpret_cast<CheckAccessFn>(resolver(ROWDECODE_SERVICE_CHECK_READ));
    gHost.checkWrite = reinterpret_cast<CheckAccessFn>(resolver(ROWDECODE_SERVICE_CHECK_WRITE));
    gChosenKernels = ChooseKernelSet().kernels;
}

}  // namespace
}  // namespace rowdecode

extern "C" {

__attribute__((visibility("default"))) void BurstInitialize(ServiceResolver resolver) {
    rowdecode::BindHostServices(resolver);
}

__attribute__((visibility("default"))) void BurstInitializeExternals(ServiceResolver resolver) {
    rowdecode::BindHostServices(resolver);
}

__attribute__((visibility("default"))) void BurstInitializeStatics(void) {}

}  // extern "C"
