#include "host/host_services.h"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace rowdecode {

HostServices gHost = {};
bool gUseAvx2 = false;

void AbortJob(const char *exceptionType, const char *message) {
    gHost.burstAbort(exceptionType, message);
    __builtin_trap();
}

namespace {

// Asks the processor through cpuid and the operating system through xgetbv
// (the compiler's own feature test needs a load-time constructor).
bool ProcessorRunsAvx2() {
#if defined(__x86_64__)
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    const unsigned needed = bit_FMA | bit_OSXSAVE | bit_AVX;
    if ((ecx & needed) != needed) return false;
    unsigned xcr0Low, xcr0High;
    __asm__("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
    if ((xcr0Low & 6u) != 6u) return false;  // XMM and YMM state enabled
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
    return (ebx & bit_AVX2) != 0;
#else
    return false;
#endif
}

// Asks the resolver for the five services in their fixed order and keeps the
// addresses untested: the host vouches for its own resolver. Then chooses the
// kernels of the fast path for this processor.
void BindHostServices(ServiceResolver resolver) {
    gHost.burstAbort = reinterpret_cast<BurstAbortFn>(resolver(ROWDECODE_SERVICE_ABORT));
    gHost.getWorkStealingRange = reinterpret_cast<GetWorkStealingRangeFn>(
        resolver(ROWDECODE_SERVICE_GET_WORK_STEALING_RANGE));
    gHost.patchBufferMinMaxRanges = reinterpret_cast<PatchBufferMinMaxRangesFn>(
        resolver(ROWDECODE_SERVICE_PATCH_BUFFER_MIN_MAX_RANGES));
    gHost.checkRead = reinterpret_cast<CheckAccessFn>(resolver(ROWDECODE_SERVICE_CHECK_READ));
    gHost.checkWrite = reinterpret_cast<CheckAccessFn>(resolver(ROWDECODE_SERVICE_CHECK_WRITE));
    gUseAvx2 = ProcessorRunsAvx2();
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
