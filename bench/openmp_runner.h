// OpenMP's parallel for over the chunks of a job, each chunk a one-thread
// run of the job system: the peer runner that comes with the compiler
// (libgomp with gcc, run with its default wait policy), with its static
// schedule (each thread the same chunks in every run) or its dynamic one
// (chunk by chunk, to whichever thread asks). Only a benchmark's child
// process calls it: OpenMP's threads spin after a loop, and must not share a
// process with the other runners' timings.
#pragma once

#include <vector>

#include <rowdecode/job_system.h>

namespace rowdecode::bench {

// Whether the OpenMP runner was built in.
bool HaveOpenMp();

// Runs every chunk once, in one OpenMP parallel for, schedule(dynamic, 1)
// when dynamic, else schedule(static); the result of the first chunk that
// aborted, if any. Without OpenMP, runs nothing and completes.
RunResult RunOpenMp(const JobLibrary &library, const std::vector<JobDescription> &chunks,
                    bool dynamic);

}  // namespace rowdecode::bench
