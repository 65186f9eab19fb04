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

void RunState::Begin(const JobDescription &job, const Plan &plan, int holders,
                     double workerCost) {
    rows = job.rows;
    plannedCount = plan.workers;
    start = plan.start;
    workerSeconds = workerCost;
    timing = false;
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
    workerCount = 0;
    Join(holders);
}

void RunState::Join(int count) {
    for (int w = workerCount; w < count; ++w) {
        Worker &worker = workers[static_cast<size_t>(w)];
        worker.run = this;
        worker.index = w;
        worker.record = record;
        worker.handedRows = 0;
        worker.finishedRows = 0;
        worker.abortType.clear();
        worker.abortMessage.clear();
    }
    workerCount = count;
}

// The first request starts the clock. While tasks are pending, the first
// request kPaceTime or more after it decides: the rows left are those that
// worker 0 has not finished (awake workers may have taken some, sleeping
// ones none). Tasks not yet handed out are then set up, as many as the work
// left pays for (all of them when the caller chose the batches), and share
// out the batches left with worker 0 before they begin.
void RunState::PaceWorker0() {
    if (!timing) {
        timing = true;
        firstRequest = Clock::now();
        return;
    }
    if (!pending.Pending()) return;
    const int64_t done = workers[0].finishedRows;
    const std::chrono::duration<double> spent = Clock::now() - firstRequest;
    if (done == 0 || spent < kPaceTime) return;
    const double left = spent.count() * static_cast<double>(rows - done) / static_cast<double>(done);
    if (!WorthAWake(left)) {
        pending.Leave();
        return;
    }
    if (pending.Later() > 0) {
        const int count = callerBatches ? plannedCount
                                        : std::max(2, WorkersFor(left, workerSeconds, plannedCount));
        ranges.Spread(count);
        Join(count);
        pending.Wake(count - 1);
    } else {
        pending.Wake(0);
    }
}

double RunState::Worker0Seconds() const {
    if (!timing || lastRequest <= firstRequest) return 0;
    return std::chrono::duration<double>(lastRequest - firstRequest).count();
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
