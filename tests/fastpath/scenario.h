// Random jobs built inside one arena of bytes, so that a job can be run
// several times from the same starting memory and its whole outcome compared:
// the record, every plane, the table, the surface and the version words all
// live in the arena, and a surface may overlap any of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "rowdecode.h"
#include "test_host.h"

namespace rowdecode::testing {

// Everything a run leaves behind.
struct Outcome {
    std::optional<Abort> abort;
    std::vector<ServiceCall> calls;
    std::vector<uint8_t> arena;
};

// A restriction that the host's patch call applies to one view.
struct Restriction {
    int view;  // 0-3 the planes, 4 the table, 5 the surface
    int32_t minIndex;
    int32_t maxIndex;
};

class Scenario {
public:
    // A random job of the given mode from seed.
    Scenario(uint32_t seed, int32_t mode);

    // Runs the job from the starting arena with the kernel set of that name
    // (ROWDECODE_KERNELS): "plain" for the plain decoders.
    Outcome Run(const char *kernelSet) const;

    // What the job is, for failure messages.
    std::string Describe() const;

private:
    RowDecodeJob &Job() const;
    ChannelView &View(int index) const;
    uint8_t *Place(size_t offset) const { return arena_.data() + offset; }

    mutable std::vector<uint8_t> arena_;
    std::vector<uint8_t> initial_;
    size_t jobOffset_ = 0;
    std::vector<std::pair<int32_t, int32_t>> batches_;
    std::optional<Restriction> restriction_;
    bool grantRead_ = true;
    bool grantWrite_ = true;
    std::string notes_;
};

// The first difference between two outcomes, or "" when they are equal.
std::string Difference(const Outcome &expected, const Outcome &actual);

}  // namespace rowdecode::testing
