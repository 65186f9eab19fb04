// A job for the probe library (probe.h): its script, the number in originX
// (workers, or microseconds a row) and rows, with a ProbeBlock of its own as
// the surface.
#pragma once

#include <memory>

#include "probe.h"
#include "rowdecode/job_system.h"

namespace rowdecode::testing {

struct ProbeRun {
    std::unique_ptr<ProbeBlock> block = std::make_unique<ProbeBlock>();
    JobDescription job;

    ProbeRun(ProbeScript script, int number, int32_t rows) {
        job.pixelMode = script;
        job.originX = number;
        job.rowWidth = 1;  // the probe reads no pixel, but the job system runs no empty row
        job.surface = {block.get(), static_cast<int32_t>(sizeof(ProbeBlock) / sizeof(Rgba32)),
                       Access::ReadWrite};
        job.rows = rows;
    }
};

}  // namespace rowdecode::testing
