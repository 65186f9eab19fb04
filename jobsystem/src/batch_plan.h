// How a run shares out its rows: how many workers it brings in, how many
// rows each batch holds, and when the pool's sleeping threads are woken.
// The plan follows what the job system has measured (the cost of a row of
// the same kind of job, the cost of one more worker, whether runs are
// following one another) and is a function of those figures alone.
#pragma once

#include <chrono>
#include <cstdint>

namespace rowdecode {

// How a run begins.
enum class Start {
    kAlone,    // worker 0 alone: no thread is touched
    kAtOnce,   // the tasks go to the idle threads that are awake as the run begins
    kWakeNow,  // as kAtOnce, and sleeping threads are woken at once for the rest
    kOnPace,   // worker 0 begins alone and brings the others in if its pace
               // over its first batches shows that the rows left pay for them
};

struct PlanInput {
    int32_t rows = 0;
    int32_t rowWidth = 0;
    int threads = 1;           // the most workers
    int32_t batchSize = 0;     // rows per batch given by the caller; 0: none
    double rowSeconds = 0;     // the measured cost of a row of this kind; 0: not measured yet
    double workerSeconds = 0;  // what each worker more costs worker 0 in handing out and collecting
    double startSeconds = 0;   // how long after the hand-out an awake worker begins
    int awakeThreads = 0;      // the pool's threads that are not asleep
    bool streaming = false;    // the last run ended a moment ago
};

struct Plan {
    int workers = 1;
    int32_t batchSize = 1;
    Start start = Start::kAlone;
};

Plan PlanRun(const PlanInput &input);

// The number of workers, at most most, for which seconds of work shared out
// evenly plus workerSeconds for each worker after the first is least (each
// worker more gaining at least half its cost). Work that worker 0 does alone
// while the others begin is left out of seconds by the caller.
int WorkersFor(double seconds, double workerSeconds, int most);

// Whether worker 0, having seconds of work left at its pace, wakes sleeping
// threads to share it.
bool WorthAWake(double seconds);

// How long worker 0 times its batches before it judges its pace.
inline constexpr std::chrono::microseconds kPaceTime{10};

}  // namespace rowdecode
