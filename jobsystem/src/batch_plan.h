// How a run shares out its rows: how many workers it brings in, how many
// rows each batch holds, how the batches are shared out, which threads its
// tasks go to as it begins and what worker 0 does on its pace. The plan
// follows what the job system has measured (the cost of a row of the same
// kind of job, the cost of one more worker, whether runs are following one
// another, the shares of the last run of the same geometry) and is a
// function of those figures alone.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "worker_pool.h"

namespace rowdecode {

// A run that begins less than kStreamGap after the last one ended is part
// of a stream: the threads that it wakes are still awake for the next.
inline constexpr std::chrono::microseconds kStreamGap{100};

// How long worker 0 times its batches before it judges its pace.
inline constexpr std::chrono::microseconds kPaceTime{10};

struct PlanInput {
    int32_t rows = 0;
    int32_t rowWidth = 0;
    int threads = 1;           // the most workers
    int32_t batchSize = 0;     // rows per batch given by the caller; 0: none
    double rowSeconds = 0;     // the measured cost of a row of this kind; 0: not measured yet
    double workerSeconds = 0;  // what each worker more costs worker 0 in handing out and collecting
    double startSeconds = 0;   // how long after the hand-out an awake worker begins
    int awakeThreads = 0;      // the pool's threads that are awake or waking
    bool streaming = false;    // the last run ended less than kStreamGap ago
    // The rows per batch and the shares of the last run, when this run
    // repeats its geometry (the same library, views and rows); 0: a new one.
    int32_t repeatBatchSize = 0;
    int repeatShares = 0;
};

struct Plan {
    int workers = 1;
    int32_t batchSize = 1;
    // The shares that the batches are dealt into, one for each of the first
    // workers; those that no worker takes part for are stolen.
    int shares = 1;
    // Where the tasks of workers 1 .. workers - 1 go as the run begins;
    // kLater: the run begins on worker 0's pace. kAwake when workers is 1.
    WorkerPool::Hand hand = WorkerPool::Hand::kAwake;
};

Plan PlanRun(const PlanInput &input);

// What worker 0, judged on its pace, does with the tasks still to be
// handed out: hands tasks of them to threads as hand says (the others are
// dropped), and, in a run begun on its pace, has workers take part from now.
struct PaceDecision {
    int workers;
    int tasks;
    WorkerPool::Hand hand;  // kAwake or kWake
};

// Judges worker 0's pace at one of its range requests: done rows finished
// in seconds since its first, later tasks still to be handed out. None
// until seconds reaches kPaceTime (with a row done): judge again at the next.
std::optional<PaceDecision> DecideOnPace(const PlanInput &input, const Plan &plan, int later,
                                         int64_t done, double seconds);

// The number of workers, at most most, for which seconds of work shared out
// evenly plus workerSeconds for each worker after the first is least (each
// worker more gaining at least half its cost). Work that worker 0 does alone
// while the others begin is left out of seconds by the caller.
int WorkersFor(double seconds, double workerSeconds, int most);

}  // namespace rowdecode
