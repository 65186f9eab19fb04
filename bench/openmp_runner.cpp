/*
 * Runs the chunks as iterations of an OpenMP loop, each a single-threaded library run, and merges
 * their outcomes into one result.
 */
#include "openmp_runner.h"

#include <atomic>
#include <cstddef>
#include <utility>

namespace rowdecode::bench {

bool HaveOpenMp() { return ROWDECODE_BENCH_OPENMP; }

RunResult RunOpenMp([[maybe_unused]] const JobLibrary &library,
                    [[maybe_unused]] const std::vector<JobDescription> &chunks,
                    [[maybe_unused]] bool dynamic) {
    RunResult result;
    // Stands unless a chunk aborts, so an empty list counts as completed.
    result.completed = true;
#if ROWDECODE_BENCH_OPENMP
    std::atomic<bool> aborted{false};
    const auto count = static_cast<std::ptrdiff_t>(chunks.size());
    const auto run = [&](std::ptrdiff_t c) {
        RunResult chunk = library.Run(chunks[static_cast<size_t>(c)], RunOptions{1, 0});
        // The exchange lets only the first abort write result, so threads never race on it; the
        // remaining chunks still run.
        if (!chunk.completed && !aborted.exchange(true)) result = std::move(chunk);
    };
    if (dynamic) {
#pragma omp parallel for schedule(dynamic, 1)
        for (std::ptrdiff_t c = 0; c < count; ++c) run(c);
    } else {
#pragma omp parallel for schedule(static)
        for (std::ptrdiff_t c = 0; c < count; ++c) run(c);
    }
#endif
    return result;
}

}  // namespace rowdecode::bench
