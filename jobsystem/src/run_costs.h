// What the job system has measured of its runs, for the plans of the next:
// for each kind of job the cost of a row on a worker of its own; for the
// pool as a whole what a worker costs a run; and when the last run ended.
// Shared by every run without a lock: each figure is one atomic word,
// written whole, so runs that race lose a measurement at worst and never
// mix two.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace rowdecode {

struct RunState;

// Jobs whose rows cost alike: of one library, mode, sample size and width.
struct JobKind {
    const void *library;
    int32_t pixelMode, sampleBytes, rowWidth;
};

class RunCosts {
public:
    using Clock = std::chrono::steady_clock;

    // The cost of a row of kind on a worker of its own, in seconds; 0 when
    // not measured yet.
    double RowSeconds(const JobKind &kind) const;

    // Worker 0's pace in seconds per row in a run of kind, while it worked
    // alone or beside others. A run that the machine's load held up, or
    // that found its rows out of cache, measures more than a row costs,
    // seldom less: a lower pace is taken at once, a higher one worked alone
    // raises the cost by at most a 32nd. The first pace of a kind, whose
    // rows and surface the process may never have touched before, only
    // counts once a second has come. A pace beside others also holds what
    // they slow worker 0 down (memory shared, batches stolen), so it only
    // ever lowers a cost: runs that keep several workers, and so never run
    // alone, still bring down a cost that a cold first run set too high.
    void RowsMeasured(const JobKind &kind, double pace, bool alone);

    // What a worker costs a run whose tasks went to threads that were awake:
    // the time that handing out the tasks and collecting them holds worker 0,
    // for each task, and the time from the hand-out to a worker's first
    // range request. Medians of the last runs that measured them, within
    // bounds, so that runs that the machine held up cannot make workers
    // look prohibitive, nor a quick few make them look free.
    struct WorkerCosts {
        double workerSeconds;
        double startSeconds;
    };
    WorkerCosts Workers() const;
    void WorkersMeasured(double workerSeconds, double startSeconds);

    // What a completed run of kind measured, from worker 0's pace and, when
    // its tasks went to threads that were awake, from its workers' starts:
    // prepared is when its tasks began to be handed out, end when it ended.
    void RunMeasured(const JobKind &kind, RunState &run, Clock::time_point prepared,
                     Clock::time_point end);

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
    static constexpr int kWindow = 16;
    // Each entry: a tag of its kind in the high 31 bits, whether a second
    // pace has come in the next, a cost in seconds as a float's bits in the
    // low 32.
    std::atomic<uint64_t> rows_[kEntries] = {};
    // Each sample and the medians: the two costs of a worker as two floats'
    // bits; 0 is no sample.
    std::atomic<uint64_t> window_[kWindow] = {};
    std::atomic<uint32_t> nextSample_{0};
    std::atomic<uint64_t> medians_{0};
    std::atomic<Clock::rep> lastEnd_{0};
};

}  // namespace rowdecode
