// The kernel sets of the fast path that this processor runs, for the tests
// that hold each of them against the plain conversions.
#pragma once

#include <string>
#include <vector>

#include "decode/kernels.h"

namespace rowdecode::testing {

struct KernelSet {
    std::string name;
    const RowKernels *kernels;
};

inline std::vector<KernelSet> KernelSets() {
    std::vector<KernelSet> sets;
#if defined(__x86_64__)
    if (const RowKernels *avx2 = Avx2Kernels()) sets.push_back({"AVX2", avx2});
#elif defined(__aarch64__)
    sets.push_back({"NEON", &kNeonKernels});
#endif
    sets.push_back({"portable", &kPortableKernels});
    return sets;
}

}  // namespace rowdecode::testing
