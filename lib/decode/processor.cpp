#include "decode/processor.h"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace rowdecode {

#if defined(__x86_64__)
// The compiler's own feature test (__builtin_cpu_supports) needs a load-time
// constructor, which the library must not have: cpuid and xgetbv directly.
bool ProcessorRunsAvx2() {
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    const unsigned needed = bit_OSXSAVE | bit_AVX;
    if ((ecx & needed) != needed) return false;
    unsigned xcr0Low, xcr0High;
    __asm__("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
    if ((xcr0Low & 6u) != 6u) return false;  // XMM and YMM state enabled
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
    return (ebx & bit_AVX2) != 0;
}
#endif

#if defined(__aarch64__)
bool ProcessorRunsNeon() { return true; }
#endif

}  // namespace rowdecode
