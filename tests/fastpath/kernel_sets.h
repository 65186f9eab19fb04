// The kernel sets of the fast path that this processor runs, for the tests
// that hold each of them against the plain conversions: the processor's set,
// as the library chooses it, and the portable kernels, where they differ.
#pragma once

#include <string>
#include <vector>

#include "decode/kernels.h"
#include "execute/kernel_choice.h"

namespace rowdecode::testing {

struct KernelSet {
    std::string name;
    const RowKernels *kernels;
};

inline std::vector<KernelSet> KernelSets() {
    const RowKernels *const processor = ProcessorKernels();
    if (processor == &kPortableKernels) return {{"portable", processor}};
    return {{"processor's", processor}, {"portable", &kPortableKernels}};
}

}  // namespace rowdecode::testing
