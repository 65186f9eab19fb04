// An independent model of one job entry call on a JobCase. It walks the
// host's batches as the host hands them out and makes, row by row and pixel
// by pixel, the checks that the library must make, in their order, with the
// host's answers; it decodes no colour. It gives the abort that the job must
// end in, the service calls that the host must see, and which surface
// elements the job must store, with the alpha that each element must end
// with (every stored pixel carries its row's alpha).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "job_case.h"
#include "test_host.h"

namespace rowdecode::fuzzing {

struct ModelOutcome {
    std::optional<testing::Abort> abort;
    std::vector<testing::ServiceCall> calls;
    std::vector<bool> stored;    // by surface element
    std::vector<uint8_t> alpha;  // by surface element, after the job
    RowDecodeJob record = {};    // as the host's patches leave it
};

// Reads the surface's alphas, so call it while the surface holds its pattern.
ModelOutcome ModelJob(const JobCase &job);

}  // namespace rowdecode::fuzzing
