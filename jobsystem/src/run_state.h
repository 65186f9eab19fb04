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
#include "job_record.h"
#include "rowdecode/job_system.h"
#include "work_stealing_ranges.h"
#include "worker_pool.h"

namespace rowdecode {

// Version words. The library grants a read inline when (word AND 0xFFFFFFF9)
// equals the handle's version, and a write when (word AND 0xFFFFFFFA) does.
// Every handle carries kVersion, whose low three bits are clear, so a word
// of kVersion passes both tests and a word with the bit of value 2 set
// passes the read test only: a write to a read-only array reaches the host.
inline constexpr uint32_t kVersion = 8;
inline constexpr uint32_t kWriteProtected = 2;

struct RunState;

// What one worker of a run keeps for itself. A worker sets itself up on its
// own thread as it begins (RunState::TakePart), so that a run costs worker 0
// nothing per worker before the workers begin.
struct alignas(64) Worker {
    using Clock = std::chrono::steady_clock;

    RunState *run = nullptr;
    int32_t index = 0;         // the worker's jobIndex
    uint64_t runNumber = 0;    // the run it took part in last
    RowDecodeJob record = {};  // this worker's copy: the patch narrows its views
    int32_t handedBegin = 0;   // the first row of the batch handed out last
    int32_t handedRows = 0;    // rows of the batch handed out last, not yet finished
    int64_t finishedRows = 0;
    Clock::time_point firstRequest, lastRequest;  // its range requests; lastRequest found no batch
    std::string abortType, abortMessage;          // set when this worker's job aborted
};

struct RunState {
    using Clock = Worker::Clock;

    // When job, of library, repeats the geometry of this state's last run
    // (the same library, views and rows): that run's rows per batch and
    // shares, in input's repeatBatchSize and repeatShares; zeros otherwise.
    void Repeats(const JobDescription &job, const void *library, PlanInput &input) const;

    // Sets the state up for a run of job, of library, by plan (made of
    // input). All workers take part from the start, or, in a run begun on
    // worker 0's pace, worker 0 alone until it brings the others in.
    void Begin(const JobDescription &job, const void *library, const PlanInput &input,
               const Plan &plan);

    // Has count workers take part from now on, sharing out the batches left
    // in worker 0's share when the run has fewer shares. Only in a run begun
    // on worker 0's pace, before any other worker has begun.
    void Join(int count);

    // Sets up worker index for this run and gives it; called by each worker
    // as it begins, on its own thread.
    Worker &TakePart(int index);

    // Whether worker took part in this run.
    bool TookPart(const Worker &worker) const { return worker.runNumber == number; }

    std::span<Worker> Workers() { return {workers.data(), static_cast<size_t>(workerCount)}; }

    // Called by worker 0, on the calling thread, at each of its range
    // requests after its first: while the run has tasks still to be handed
    // out (all of them for a run begun on pace, those that found no awake
    // thread otherwise), does what DecideOnPace decides of worker 0's pace.
    void PaceWorker0();

    // Worker 0's time from its first range request to its last: the run's
    // work as worker 0 saw it. Zero when worker 0 did not finish.
    double Worker0Seconds() const;

    uint64_t number = 0;  // counts the runs of this state
    JobDescription job;   // the last run's, and its library's handle
    const void *library = nullptr;
    int32_t rows = 0;
    int workerCount = 0;  // the workers taking part
    PlanInput input;      // what the plan was made of
    Plan plan;
    double alonePace = 0;         // worker 0's seconds per row before it brought others in; 0: none
    Clock::time_point handedOut;  // when worker 0 began, its tasks handed out
    WorkStealingRanges ranges;
    uint32_t versionWords[kRecordViewCount] = {};  // by safetyId
    Access access[kRecordViewCount] = {};
    std::atomic<bool> aborted{false};
    std::atomic<int> firstAbort{-1};   // the worker whose abort came first
    std::vector<Worker> workers;       // the first workerCount are this run's
    RowDecodeJob record = {};          // the job's record, with unrestricted views
    WorkerPool::PendingTasks pending;  // the run's tasks for the pool's threads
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
