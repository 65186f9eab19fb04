/*
 * Runs one job whole through the job system, or cut into chunks of rows that oneTBB or OpenMP
 * spreads over threads, and keeps run times by name. A JobRuns cuts its chunks once, so repeated
 * runs do not pay for the cutting, and its affinity partitioner carries over from run to run. The
 * times live in one process-wide map, and a reader must ask for the name under which they were
 * stored.
 */
#include "runners.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <utility>

#if ROWDECODE_BENCH_TBB
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#endif

#include "openmp_runner.h"

namespace rowdecode::bench {

const RunnerKind &KindOf(Runner runner) {
    for (const RunnerKind &kind : kRunnerKinds)
        if (kind.runner == runner) return kind;
    // A runner without a row in the table gets the first row, not an error.
    return kRunnerKinds[0];
}

std::optional<Runner> RunnerOf(const char *arg) {
    for (const RunnerKind &kind : kRunnerKinds)
        if (std::strcmp(arg, kind.arg) == 0) return kind.runner;
    return {};
}

bool Built(Runner runner) {
    switch (runner) {
        case Runner::TbbAuto:
        case Runner::TbbAffinity:
            return ROWDECODE_BENCH_TBB;
        case Runner::OpenMpStatic:
        case Runner::OpenMpDynamic:
            return HaveOpenMp() && ROWDECODE_BENCH_CHILDREN;
        default:
            return true;
    }
}

namespace {

// The rows first .. first + rows - 1 of a job of a byte mode with one-byte
// samples, as a job of their own.
JobDescription RowsOf(const JobDescription &job, int32_t first, int32_t rows) {
    // The copy shares the planes' memory, so the samples must outlive the chunks. At one byte a
    // sample, skip counts bytes and elements alike: at width 512, first = 32 skips 16384. The
    // length still spans the later rows; only rows ends the chunk.
    JobDescription part = job;
    const int32_t skip = first * job.rowWidth;
    for (HostArray &plane : part.planes) {
        plane.data = static_cast<uint8_t *>(plane.data) + skip;
        plane.length -= skip;
    }
    part.originY += first;
    part.rows = rows;
    return part;
}

// The job cut into jobs of whole rows, about kChunkPixels each.
std::vector<JobDescription> ChunksOf(const JobDescription &job) {
    // Rounded up to whole rows: a width of 512 gives 16895 / 512 = 32 rows, and from 16384 up it
    // is 1. The width must not be 0.
    const int32_t chunkRows =
        static_cast<int32_t>((kChunkPixels + job.rowWidth - 1) / job.rowWidth);
    std::vector<JobDescription> chunks;
    for (int32_t first = 0; first < job.rows; first += chunkRows)
        chunks.push_back(RowsOf(job, first, std::min(chunkRows, job.rows - first)));
    return chunks;
}

}  // namespace

#if ROWDECODE_BENCH_TBB
struct JobRuns::Partitioner {
    tbb::affinity_partitioner partitioner;
};
#else
struct JobRuns::Partitioner {};
#endif

JobRuns::JobRuns(const JobLibrary &library, const JobDescription &job)
    : library_(library),
      job_(job),
      chunks_(ChunksOf(job)),
      affinity_(std::make_unique<Partitioner>()) {}

// Defined here because deleting a Partitioner needs its complete type.
JobRuns::~JobRuns() = default;

RunResult JobRuns::Run(Runner runner) {
    switch (runner) {
        case Runner::AllCores:
            return library_.Run(job_, RunOptions{0, 0});
        case Runner::OneThread:
            return library_.Run(job_, RunOptions{1, 0});
        case Runner::OpenMpStatic:
        case Runner::OpenMpDynamic:
            return RunOpenMp(library_, chunks_, runner == Runner::OpenMpDynamic);
        case Runner::TbbAuto:
        case Runner::TbbAffinity:
            break;
    }
    RunResult result;
    result.completed = true;
#if ROWDECODE_BENCH_TBB
    std::atomic<bool> aborted{false};
    const auto body = [&](const tbb::blocked_range<size_t> &range) {
        for (size_t c = range.begin(); c != range.end(); ++c) {
            RunResult chunk = library_.Run(chunks_[c], RunOptions{1, 0});
            // Only the thread that first sets the flag writes result, so two aborts cannot race on
            // it; the other chunks still run. parallel_for returns after all of them, and result
            // is read only then.
            if (!chunk.completed && !aborted.exchange(true)) result = std::move(chunk);
        }
    };
    const tbb::blocked_range<size_t> range(0, chunks_.size());
    if (runner == Runner::TbbAffinity)
        tbb::parallel_for(range, body, affinity_->partitioner);
    else
        tbb::parallel_for(range, body, tbb::auto_partitioner());
#endif
    return result;
}

std::vector<double> &Samples(const std::string &name) {
    static std::map<std::string, std::vector<double>> samples;
    return samples[name];
}

std::optional<Times> TimesOf(const std::string &name) {
    std::vector<double> samples = Samples(name);
    if (samples.empty()) return {};
    std::sort(samples.begin(), samples.end());
    // Nearest rank, counted from 0: 10 samples give ceil(9) - 1 = 8, the ninth smallest, and a
    // single sample gives 0.
    const size_t p90 = static_cast<size_t>(std::ceil(0.9 * double(samples.size()))) - 1;
    return Times{samples[samples.size() / 2], samples[p90]};
}

}  // namespace rowdecode::bench
