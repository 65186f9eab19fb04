// What the job system has measured of its runs, for the plans of the next:
// for each kind of job, the cost of a row on a worker of its own and the
// cost of one more worker in a run; and when the last run ended. Shared by
// every run without a lock: each figure is one atomic word, written whole,
// so runs that race lose a measurement at worst and never mix two.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace rowdecode {

// Jobs whose rows cost alike: of one library, mode, sample size and width.
struct JobKind {
    const void *library;
    int32_t pixelMode, sampleBytes, rowWidth;
};

class RunCosts {
public:
    using Clock = std::chrono::steady_clock;

    struct Costs {
        double rowSeconds = 0;     // 0: not measured yet
        double workerSeconds = 0;  // what more workers have cost runs of this kind
    };
    Costs Of(const JobKind &kind) const;

    // A run of rows in seconds in all, on workers that began their work,
    // and worker 0's pace in seconds per row. One worker's pace is the cost
    // of a row; the pace of one of several also holds what the others slow
    // it down, so it only ever lowers the cost of a row. When every worker
    // began as the run did (together), the run's time beyond its rows shared
    // out evenly at that pace is the cost of its workers.
    void Measured(const JobKind &kind, int32_t rows, double seconds, int workers, double pace,
                  bool together);

    // Whether the last run ended less than gap before now.
    bool EndedWithin(Clock::time_point now, Clock::duration gap) const {
        return now.time_since_epoch().count() - lastEnd_.load(std::memory_order_relaxed) <
               gap.count();
    }
    void RunEnded(Clock::time_point end) {
        lastEnd_.store(end.time_since_epoch().count(), std::memory_order_relaxed);
    }

private:
    static constexpr int kEntries = 64;
    // Each entry: a tag of its kind in the high 32 bits, a cost in seconds
    // as a float's bits in the low 32.
    std::atomic<uint64_t> rows_[kEntries] = {};
    std::atomic<uint64_t> workers_[kEntries] = {};
    std::atomic<Clock::rep> lastEnd_{0};
};

}  // namespace rowdecode
