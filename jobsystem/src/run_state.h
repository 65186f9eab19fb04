// The state of one run of a job: what its workers share, and what each
// worker keeps for itself. The host services find it through their context
// pointers or, for the calls that carry none, through tWorker. Run states
// are kept between runs in RunStates, so that a run allocates nothing once
// a state with as many workers has been made.
#pragma once

#include <rowdecode.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "batch_plan.h"
#include "rowdecode/job_system.h"
#include "work_stealing_ranges.h"
#include "worker_pool.h"

namespace rowdecode {

// The arrays of a job, by their safetyId.
enum ArrayId : uint32_t { kPlane0, kPlane1, kPlane2, kPlane3, kColourTable, kSurface, kArrayCount };

inline constexpr const char *kArrayNames[kArrayCount] = {"plane0",      "plane1", "plane2",
                                                         "plane3",      "colourTable", "surface"};

// Version words. The library grants a read inline when (word AND 0xFFFFFFF9)
// equals the handle's version, and a write when (word AND 0xFFFFFFFA) does.
// Every handle carries kVersion, whose low three bits are clear, so a word
// of kVersion passes both tests and a word with the bit of value 2 set
// passes the read test only: a write to a read-only array reaches the host.
inline constexpr uint32_t kVersion = 8;
inline constexpr uint32_t kWriteProtected = 2;

// The array of job with safetyId id.
const HostArray &ArrayOf(const JobDescription &job, uint32_t id);

struct RunState;

struct alignas(64) Worker {
    RunState *run = nullptr;
    int32_t index = 0;         // the worker's jobIndex
    RowDecodeJob record = {};  // this worker's copy: the patch narrows its views
    int32_t handedRows = 0;    // rows of the batch handed out last, not yet finished
    int64_t finishedRows = 0;
    std::string abortType, abortMessage;  // set when this worker's job aborted
};

struct RunState {
    using Clock = std::chrono::steady_clock;

    // Sets the state up for a run of job by plan, of which the first holders
    // workers take part from the start and the others only once worker 0
    // brings them in. workerSeconds is the cost of a worker that the pace
    // check weighs.
    void Begin(const JobDescription &job, const Plan &plan, int holders, double workerSeconds);

    std::span<Worker> Workers() { return {workers.data(), static_cast<size_t>(workerCount)}; }

    // Called by worker 0, on the calling thread, at each of its range
    // requests: times worker 0's batches and, while the run's pending tasks
    // may sleep, wakes them once worker 0's pace shows that the rows left
    // pay for them, or leaves them asleep.
    void PaceWorker0();

    // Sets up the workers from workerCount to count, and makes them take part.
    void Join(int count);

    // Worker 0's time from its first range request to its last: the run's
    // work as worker 0 saw it. Zero when worker 0 did not finish.
    double Worker0Seconds() const;

    int32_t rows = 0;
    int workerCount = 0;   // the workers taking part
    int plannedCount = 0;  // the workers that worker 0 may bring in
    Start start = Start::kAlone;
    bool callerBatches = false;  // the caller chose the batches, and so the workers
    double workerSeconds = 0;
    WorkStealingRanges ranges;
    uint32_t versionWords[kArrayCount] = {};
    Access access[kArrayCount] = {};
    std::atomic<bool> aborted{false};
    std::atomic<int> firstAbort{-1};  // the worker whose abort came first
    std::vector<Worker> workers;      // the first workerCount are this run's
    RowDecodeJob record = {};         // the job's record, with unrestricted views
    WorkerPool::PendingTasks pending;  // the tasks that no thread has begun
    Clock::time_point firstRequest, lastRequest;  // worker 0's; lastRequest finds no batch
    bool timing = false;  // worker 0 has made its first request
};

// Run states kept between runs, so that a run allocates nothing once a state
// of its size has been made: a run takes one from a slot and puts it back
// after, each with one atomic exchange, no lock. A run that finds every slot
// empty (more runs at once than ever before) makes a new state; one that
// finds every slot full on its way out frees its state. Never destroyed
// (it lives in the job system's registry): no state is destroyed at thread
// or process exit, when some platforms tear thread storage down early.
class RunStates {
public:
    class Lent {
    public:
        explicit Lent(RunStates &states);
        ~Lent() { states_.Give(first_, state_); }
        Lent(const Lent &) = delete;
        Lent &operator=(const Lent &) = delete;
        RunState &operator*() const { return *state_; }

    private:
        RunStates &states_;
        const size_t first_;
        RunState *state_;
    };

private:
    static constexpr size_t kSlots = 64;

    RunState *Take(size_t first);
    void Give(size_t first, RunState *state);

    std::atomic<RunState *> slots_[kSlots] = {};
};

// The worker whose job entry call runs on this thread, for the services that
// the library calls without a context pointer: the abort and the checks.
extern thread_local Worker *tWorker;

}  // namespace rowdecode
