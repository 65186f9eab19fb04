/*
 * Runs a job's chunks in an OpenMP parallel for and gives back the result of one aborted chunk;
 * without OpenMP the loop is compiled out and a plain completion remains.
 */
#include "openmp_runner.h"

#include <atomic>
#include <cstddef>
#include <utility>

namespace rowdecode::bench {

bool HaveOpenMp() { return ROWDECODE_BENCH_OPENMP; }

RunResult RunOpenMp([[maybe_unused]] const JobLibrary &library,
                    [[maybe_unused]] const std::vector<JobDescription> &chunks) {
    RunResult result;
    result.completed = true;
#if ROWDECODE_BENCH_OPENMP
    std::atomic<bool> aborted{false};
    const auto count = static_cast<std::ptrdiff_t>(chunks.size());
#pragma omp parallel for
    for (std::ptrdiff_t c = 0; c < count; ++c) {
        RunResult chunk = library.Run(chunks[static_cast<size_t>(c)], RunOptions{1, 0});
        // The exchange lets just one aborting thread write the shared result.
        if (!chunk.completed && !aborted.exchange(true)) result = std::move(chunk);
    }
#endif
    return result;
}

}  // namespace rowdecode::bench
