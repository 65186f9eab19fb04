#include "run_state.h"

#include <functional>
#include <thread>

namespace rowdecode {
namespace {

// An unrestricted view of array, with the safety handle of array id.
ChannelView ViewOf(const HostArray &array, uint32_t id, uint32_t *versionWord) {
    ChannelView view = {};
    view.data = array.data;
    view.length = array.length;
    view.minIndex = 0;
    view.maxIndex = array.length - 1;
    view.safety = {versionWord, kVersion, id};
    return view;
}

}  // namespace

const HostArray &ArrayOf(const JobDescription &job, uint32_t id) {
    return id < kColourTable ? job.planes[id] : id == kColourTable ? job.colourTable : job.surface;
}

void RunState::Begin(const JobDescription &job, const PlanInput &planInput, const Plan &planned,
                     int holders) {
    ++number;
    rows = job.rows;
    input = planInput;
    plan = planned;
    alonePace = 0;
    ranges.Reset(job.rows, plan.batchSize, plan.workers, holders);
    aborted.store(false, std::memory_order_relaxed);
    firstAbort.store(-1, std::memory_order_relaxed);
    if (workers.size() < static_cast<size_t>(plan.workers))
        workers.resize(static_cast<size_t>(plan.workers));
    record = {};
    record.originX = job.originX;
    record.originY = job.originY;
    record.rowWidth = job.rowWidth;
    record.surfaceStride = job.surfaceStride;
    record.sampleBytes = job.sampleBytes;
    record.pixelMode = job.pixelMode;
    ChannelView *views[kArrayCount] = {&record.plane0, &record.plane1,      &record.plane2,
                                       &record.plane3, &record.colourTable, &record.surface};
    for (uint32_t id = 0; id < kArrayCount; ++id) {
        const HostArray &array = ArrayOf(job, id);
        access[id] = array.access;
        versionWords[id] = kVersion | (array.access == Access::ReadOnly ? kWriteProtected : 0);
        *views[id] = ViewOf(array, id, &versionWords[id]);
    }
    workerCount = holders;
}

void RunState::Join(int count) {
    ranges.Spread(count);
    workerCount = count;
}

Worker &RunState::TakePart(int index) {
    Worker &worker = workers[static_cast<size_t>(index)];
    worker.run = this;
    worker.index = index;
    worker.runNumber = number;
    worker.record = record;
    worker.handedBegin = worker.handedRows = 0;
    worker.finishedRows = 0;
    worker.firstRequest = worker.lastRequest = Clock::time_point();
    worker.abortType.clear();
    worker.abortMessage.clear();
    return worker;
}

// While tasks are still to be handed out, the first request kPaceTime or
// more after worker 0's first decides: the rows left are those that worker 0
// has not finished (awake workers may have taken some, the others none).
// Sleeping threads are woken only for rows left that pay for a wake-up; the
// others are left. A run begun on pace hands out as many tasks as the rows
// left pay for (all of them when the caller chose the batches), which share
// out the batches left with worker 0 before they begin; any other run has
// shared its batches out from the start.
void RunState::PaceWorker0() {
    if (!pending.Pending()) return;
    const Worker &worker0 = workers[0];
    const int64_t done = worker0.finishedRows;
    const std::chrono::duration<double> spent = Clock::now() - worker0.firstRequest;
    if (done == 0 || spent < kPaceTime) return;
    const double pace = spent.count() / static_cast<double>(done);
    const double left = pace * static_cast<double>(rows - done);
    const WorkerPool::Hand hand =
        WorthAWake(left) ? WorkerPool::Hand::kAtOnce : WorkerPool::Hand::kAwake;
    if (plan.start != Start::kOnPace) {
        if (hand == WorkerPool::Hand::kAtOnce) pending.HandOut(pending.Later(), hand);
        pending.Leave();
        return;
    }
    alonePace = pace;
    const int count = input.batchSize > 0 ? plan.workers
                                          : WorkersFor(std::max(left - input.startSeconds, 0.0),
                                                       input.workerSeconds, plan.workers);
    if (count < 2 || (hand == WorkerPool::Hand::kAwake && input.awakeThreads == 0)) {
        pending.Leave();
        return;
    }
    Join(count);
    pending.HandOut(count - 1, hand);
}

double RunState::Worker0Seconds() const {
    const Worker &worker0 = workers[0];
    if (worker0.lastRequest <= worker0.firstRequest) return 0;
    return std::chrono::duration<double>(worker0.lastRequest - worker0.firstRequest).count();
}

RunStates::Lent::Lent(RunStates &states)
    // Each thread starts looking at a slot of its own, so that runs from
    // different threads seldom meet on one.
    : states_(states),
      first_(std::hash<std::thread::id>{}(std::this_thread::get_id()) % kSlots),
      state_(states.Take(first_)) {}

RunState *RunStates::Take(size_t first) {
    for (size_t k = 0; k < kSlots; ++k) {
        std::atomic<RunState *> &slot = slots_[(first + k) % kSlots];
        if (RunState *state = slot.exchange(nullptr, std::memory_order_acquire)) return state;
    }
    return new RunState;
}

void RunStates::Give(size_t first, RunState *state) {
    for (size_t k = 0; k < kSlots; ++k) {
        RunState *empty = nullptr;
        if (slots_[(first + k) % kSlots].compare_exchange_strong(
                empty, state, std::memory_order_release, std::memory_order_relaxed))
            return;
    }
    delete state;
}

}  // namespace rowdecode
