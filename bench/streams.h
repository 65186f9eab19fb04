// Streams of jobs, as hosts run them: after a pause (the host did something
// else, and the job system's threads went to sleep), runs of one job back to
// back, each run timed by itself. The job system on all cores against one
// thread, oneTBB and OpenMP (in a child process of its own); two processes
// that run streams at once; the CPU that the process spends once a stream
// has ended; and OpenMP's single jobs for the cost-of-a-run table.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "benchmarks.h"

namespace rowdecode::bench {

// The square sides of the streams, their pause and their length.
inline constexpr int32_t kStreamSides[] = {256, 384, 512, 768, 1024, 1536, 2048};
inline constexpr int kStreamPauseMicroseconds = 5000;
inline constexpr int kStreamRuns = 16;
// Streams per repetition, after one stream that warms up and is not counted.
inline constexpr int kStreamsPerRepetition = 8;
// The sides at which two processes run streams at once.
inline constexpr int32_t kPairSides[] = {512, 2048};

std::string StreamName(PixelMode mode, int32_t side, Runner runner);

// Registers the streams, the two-process cases, the idle measurement and
// OpenMP's single jobs.
void RegisterStreamBenchmarks();

// The child process of a stream measurement, started by the benchmarks as
//   rowdecode_bench --stream-child RUNNER MODE SIDE STREAMS RUNS PAUSE_US
// Prints the time of every run in microseconds, one per line, after a
// stream that warms up, then "threads N", the threads of the process;
// gives the exit status.
int StreamChild(int argc, char **argv);

// The stream tables; nothing when no stream benchmark ran.
void PrintStreamTables(std::FILE *out);

}  // namespace rowdecode::bench
