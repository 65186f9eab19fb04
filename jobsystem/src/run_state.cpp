/*
 * Prepares the state that the workers of one run share and keeps such states for later runs.
 * Repeats compares a job with the state's last one, so it has to come before Begin, which
 * overwrites what it reads. Begin fills in the shared part, and TakePart then gives each worker
 * its own copy of the record. In a run begun on worker 0's pace, PaceWorker0 brings the others in
 * later through Join. A state that Lent has taken is in no slot until it is given back, so no
 * other run can take it meanwhile.
 */
#include "run_state.h"

#include <functional>
#include <optional>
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

// The same geometry: every field of the record, and the same arrays where
// they are, as long and as accessible.
bool SameGeometry(const JobDescription &a, const JobDescription &b) {
    if (a.originX != b.originX || a.originY != b.originY || a.rowWidth != b.rowWidth ||
        a.surfaceStride != b.surfaceStride || a.sampleBytes != b.sampleBytes ||
        a.pixelMode != b.pixelMode || a.rows != b.rows)
        return false;
    for (uint32_t id = 0; id < kRecordViewCount; ++id) {
        const HostArray &x = ArrayOf(a, id), &y = ArrayOf(b, id);
        if (x.data != y.data || x.length != y.length || x.access != y.access) return false;
    }
    return true;
}

}  // namespace

void RunState::Repeats(const JobDescription &next, const void *nextLibrary,
                       PlanInput &planInput) const {
    const bool repeats = number > 0 && nextLibrary == library && SameGeometry(next, job);
    planInput.repeatBatchSize = repeats ? ranges.BatchSize() : 0;
    planInput.repeatShares = repeats ? ranges.Shares() : 0;
}

void RunState::Begin(const JobDescription &next, const void *nextLibrary,
                     const PlanInput &planInput, const Plan &planned) {
    // Outdates the runNumber of workers left from earlier runs, so TookPart is false for each
    // until its TakePart.
    ++number;
    job = next;
    library = nextLibrary;
    rows = job.rows;
    input = planInput;
    plan = planned;
    alonePace = 0;
    ranges.Reset(job.rows, plan.batchSize, plan.shares);
    aborted.store(false, std::memory_order_relaxed);
    firstAbort.store(-1, std::memory_order_relaxed);
    // Only ever grows, and before any worker begins: a resize may move the workers, while TakePart
    // hands out references to them.
    if (workers.size() < static_cast<size_t>(plan.workers))
        workers.resize(static_cast<size_t>(plan.workers));
    RecordViews views;
    for (uint32_t id = 0; id < kRecordViewCount; ++id) {
        const HostArray &array = ArrayOf(job, id);
        access[id] = array.access;
        // A read-only array gets 8 | 2 = 10: masked with 0xFFFFFFF9 that is 8, the handle's
        // version, but with 0xFFFFFFFA it stays 10, so the inline write test fails.
        versionWords[id] = kVersion | (array.access == Access::ReadOnly ? kWriteProtected : 0);
        views[id] = ViewOf(array, id, &versionWords[id]);
    }
    record = MakeRecord(GeometryOf(job), views);
    workerCount = plan.hand == WorkerPool::Hand::kLater ? 1 : plan.workers;
}

void RunState::Join(int count) {
    if (ranges.Shares() < count) ranges.Spread(count);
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

void RunState::PaceWorker0() {
    if (!pending.Pending()) return;
    const Worker &worker0 = workers[0];
    const std::chrono::duration<double> spent = Clock::now() - worker0.firstRequest;
    const std::optional<PaceDecision> decision =
        DecideOnPace(input, plan, pending.Later(), worker0.finishedRows, spent.count());
    if (!decision) return;
    if (plan.hand == WorkerPool::Hand::kLater) {
        alonePace = spent.count() / static_cast<double>(worker0.finishedRows);
        // Comes before HandOut, since a worker may begin as soon as its task is out and the shares
        // must be spread by then.
        if (decision->workers > 1) Join(decision->workers);
    }
    pending.HandOut(decision->tasks, decision->hand);
}

double RunState::Worker0Seconds() const {
    const Worker &worker0 = workers[0];
    // A last request still at the zero that TakePart set lies before the first and gives 0, not a
    // negative time.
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
        // The exchange leaves null, so one thread alone gets the state; acquire pairs with the
        // release in Give and shows it all that the previous run wrote.
        if (RunState *state = slot.exchange(nullptr, std::memory_order_acquire)) return state;
    }
    return new RunState;
}

void RunStates::Give(size_t first, RunState *state) {
    for (size_t k = 0; k < kSlots; ++k) {
        // Set anew for each slot, because a failed exchange overwrites it with the state found
        // there.
        RunState *empty = nullptr;
        if (slots_[(first + k) % kSlots].compare_exchange_strong(
                empty, state, std::memory_order_release, std::memory_order_relaxed))
            return;
    }
    delete state;
}

}  // namespace rowdecode
