// What the job system's end-to-end tests share: the built job library and
// the probe library loaded by path, the reference surface of one
// unrestricted batch, and the runs and pauses that several topics use.
#pragma once

#include <optional>
#include <vector>

#include "probe_run.h"
#include "rowdecode/job_system.h"
#include "test_host.h"
#include "test_image.h"

namespace rowdecode::testing {

const JobLibrary &Library();
const JobLibrary &Probe();

// The surface of the image decoded in one unrestricted batch by the
// in-process host; the abort, if any, in *abort.
std::vector<Rgba32> Reference(TestImage image, std::optional<Abort> *abort = nullptr);

bool SameSurface(const std::vector<Rgba32> &a, const std::vector<Rgba32> &b);

// A tally run of 3001 rows: it completes and every row is handed out once.
void ExpectEveryRowOnce(int threads, int32_t batchSize);

// The runs of the probe that aborts worker 0 once every worker holds a batch:
// all workers run at once, and the result is fixed.
RunResult AbortOneRun(ProbeRun &probe, int threads);

// Longer than an idle worker thread spins before it sleeps.
void LetTheWorkersSleep();

}  // namespace rowdecode::testing
