// The fast path with every kernel set that this processor runs against the
// plain path, byte for byte and host call for host call, on random jobs of
// every mode: rows that the row test clears for a kernel and rows that it
// sends to the plain decoder (short planes, restricted views, version words
// that reach the host, a host that refuses, a surface that overlaps what the
// row reads or checks).
#include <gtest/gtest.h>

#include "kernel_sets.h"
#include "mode_names.h"
#include "scenario.h"

namespace rowdecode::testing {
namespace {

class FastPathTest : public ::testing::TestWithParam<int32_t> {};

TEST_P(FastPathTest, GivesThePlainPathsOutcomeOnRandomJobs) {
    const int32_t mode = GetParam();
    // Float and Lab rows cost a power per sample in the plain path.
    const uint32_t jobs = mode <= 1 || mode == 7 ? 300 : 600;
    for (uint32_t seed = 1; seed <= jobs; ++seed) {
        const Scenario scenario(seed * 8 + static_cast<uint32_t>(mode), mode);
        const Outcome plain = scenario.Run("plain");
        for (const KernelSet &set : KernelSetsThatRunHere()) {
            const Outcome fast = scenario.Run(set.name);
            const std::string difference = Difference(plain, fast);
            ASSERT_EQ(difference, "")
                << set.name << " kernels, seed " << seed << ": " << scenario.Describe();
        }
    }
}

std::string ModeName(const ::testing::TestParamInfo<int32_t> &info) {
    return kNamedModes[info.param].name;
}

INSTANTIATE_TEST_SUITE_P(EveryMode, FastPathTest, ::testing::Range(0, ROWDECODE_PIXEL_MODE_COUNT),
                         ModeName);

}  // namespace
}  // namespace rowdecode::testing
