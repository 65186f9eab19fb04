// The kernel sets of the fast path that this processor runs, best first, for
// the tests that hold each of them against the plain path or the plain
// conversions: every set of the library's table that runs here and has
// kernels (all but "plain").
#pragma once

#include <vector>

#include "decode/kernel_sets.h"
#include "decode/kernels.h"

namespace rowdecode::testing {

inline std::vector<KernelSet> KernelSetsThatRunHere() {
    std::vector<KernelSet> sets;
    for (const KernelSet &set : KernelSets())
        if (set.kernels != nullptr && set.runsHere()) sets.push_back(set);
    return sets;
}

}  // namespace rowdecode::testing
