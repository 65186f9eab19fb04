// What this processor runs beyond the instructions that every processor of
// its architecture has: the one place that asks the processor. Each kernel
// set's "runs here?" (decode/kernel_sets.cpp) is one of these, or true for
// the sets of plain C++.
#pragma once

namespace rowdecode {

#if defined(__x86_64__)
// Whether the processor has AVX2 and the operating system saves the YMM
// registers, asked through cpuid and xgetbv at every call. In a virtual
// machine cpuid traps to the hypervisor and costs microseconds, more than a
// small job's whole decoding: the library asks once per initialisation.
bool ProcessorRunsAvx2();
#endif

#if defined(__aarch64__)
// NEON (Advanced SIMD) is part of every AArch64 processor: true.
bool ProcessorRunsNeon();
#endif

}  // namespace rowdecode
