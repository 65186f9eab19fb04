// The state of one run of a job: what its workers share, and what each
// worker keeps for itself. The host services find it through their context
// pointers or, for the calls that carry none, through tWorker. A thread that
// runs jobs keeps one between its runs, so that a run allocates nothing once
// the thread has made one with as many workers.
#pragma once

#include <rowdecode.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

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
    // Sets the state up for a run of job on count workers, of which the
    // first holders take part from the start and the others only once
    // worker 0 wakes them.
    void Begin(const JobDescription &job, int32_t batchSize, int count, int holders);

    std::span<Worker> Workers() { return {workers.data(), static_cast<size_t>(workerCount)}; }

    // Called by worker 0, on the calling thread, at each of its range
    // requests: wakes the run's sleeping workers once worker 0's pace shows
    // that the rows left are worth it, or leaves them asleep.
    void WakeSleepersIfWorthIt();

    // Sets up the workers from workerCount to count, and makes them take part.
    void Join(int count);

    int32_t rows = 0;
    int workerCount = 0;   // the workers taking part
    int plannedCount = 0;  // the workers that worker 0 may wake
    WorkStealingRanges ranges;
    uint32_t versionWords[kArrayCount] = {};
    Access access[kArrayCount] = {};
    std::atomic<bool> aborted{false};
    std::atomic<int> firstAbort{-1};  // the worker whose abort came first
    std::vector<Worker> workers;      // the first workerCount are this run's
    RowDecodeJob record = {};         // the job's record, with unrestricted views
    WorkerPool::Sleepers sleepers;    // the workers that the run has not woken
    std::chrono::steady_clock::time_point firstRequest;  // worker 0's
};

// The worker whose job entry call runs on this thread, for the services that
// the library calls without a context pointer: the abort and the checks.
extern thread_local Worker *tWorker;

}  // namespace rowdecode
