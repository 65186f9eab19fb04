// OpenMP's parallel for over the chunks of a job, each chunk one one-thread
// run of the job system: the peer runner that comes with the compiler
// (libgomp with gcc, run with its default wait policy). Only a benchmark's
// child process calls it: OpenMP's threads spin after a loop, and must not
// share a process with the other runners' timings.
#pragma once

#include <vector>

#include <rowdecode/job_system.h>

namespace rowdecode::bench {

// Whether the OpenMP runner was built in.
bool HaveOpenMp();

// Runs every chunk once, in one OpenMP parallel for; the result of the first
// chunk that aborted, if any. Without OpenMP, runs nothing and completes.
RunResult RunOpenMp(const JobLibrary &library, const std::vector<JobDescription> &chunks);

}  // namespace rowdecode::bench
