// A synthetic image for each pixel mode, laid out as the job system's callers
// lay out a job: planes of a rectangle of width x height samples, a colour
// table, and a larger surface into which the rectangle goes at an offset.
#pragma once

#include <rowdecode.h>

#include <cstdint>
#include <vector>

#include "rowdecode/job_system.h"

namespace rowdecode::testing {

// The record of job for the in-process test host: its geometry and mode, and
// an unrestricted view of every array whose handle passes every access
// inline through versionWord.
RowDecodeJob InProcessRecord(const JobDescription &job, uint32_t *versionWord);

struct TestImage {
    TestImage(PixelMode mode, int32_t sampleBytes, int32_t width, int32_t height);

    // The job over all rows: planes and colour table read-only, the surface
    // read-write.
    JobDescription Description();
    // The same job as one record with unrestricted views, for the in-process
    // test host.
    RowDecodeJob Record();

    PixelMode mode;
    int32_t sampleBytes, width, height;
    int32_t originX = 5, originY = 3, stride;
    std::vector<uint8_t> planes[4];
    std::vector<uint8_t> colourTable;
    std::vector<Rgba32> surface;  // prefilled, every pixel with its own alpha
    uint32_t versionWord = 0;     // for Record(): every access passes inline
};

}  // namespace rowdecode::testing
