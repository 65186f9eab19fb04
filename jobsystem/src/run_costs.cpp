#include "run_costs.h"

#include <algorithm>
#include <bit>
#include <functional>

#include "run_state.h"

namespace rowdecode {
namespace {

// What a worker costs before any run has measured it, and the bounds of a
// measurement. The upper bounds keep the plan of a long job generous
// whatever the machine's load: at most kMostWorkerSeconds and
// kMostStartSeconds, every worker of 15 pays for itself in a job of 160
// microseconds or more.
constexpr double kFirstWorkerSeconds = 0.3e-6, kFirstStartSeconds = 1e-6;
constexpr double kLeastWorkerSeconds = 0.05e-6, kMostWorkerSeconds = 0.5e-6;
constexpr double kMostStartSeconds = 2e-6;

// The entry and the tag of a kind: nonzero, its lowest bit clear.
struct Place {
    int entry;
    uint32_t tag;
};

Place PlaceOf(const JobKind &kind, int entries) {
    uint64_t hash = std::hash<const void *>{}(kind.library);
    for (const int32_t field : {kind.pixelMode, kind.sampleBytes, kind.rowWidth})
        hash = (hash ^ static_cast<uint32_t>(field)) * 0x100000001B3u;
    hash ^= hash >> 29;
    return {static_cast<int>(hash % static_cast<uint64_t>(entries)),
            (static_cast<uint32_t>(hash >> 32) | 4u) & ~1u};
}

// Seconds as a float's bits, two to a word.
uint32_t Bits(double seconds) { return std::bit_cast<uint32_t>(static_cast<float>(seconds)); }
uint64_t Pack(uint32_t high, uint32_t low) { return uint64_t{high} << 32 | low; }
double High(uint64_t value) { return std::bit_cast<float>(static_cast<uint32_t>(value >> 32)); }
double Low(uint64_t value) { return std::bit_cast<float>(static_cast<uint32_t>(value)); }

}  // namespace

// The bit of an entry's high word that says a second pace has come.
constexpr uint32_t kSettled = 1;

double RunCosts::RowSeconds(const JobKind &kind) const {
    const Place place = PlaceOf(kind, kEntries);
    const uint64_t value = rows_[place.entry].load(std::memory_order_relaxed);
    return static_cast<uint32_t>(value >> 32) == (place.tag | kSettled) ? Low(value) : 0;
}

void RunCosts::RowsMeasured(const JobKind &kind, double pace, bool alone) {
    if (!(pace > 0)) return;
    const Place place = PlaceOf(kind, kEntries);
    std::atomic<uint64_t> &entry = rows_[place.entry];
    const uint64_t value = entry.load(std::memory_order_relaxed);
    if (!alone) {
        if (static_cast<uint32_t>(value >> 32) == (place.tag | kSettled) && pace < Low(value))
            entry.store(Pack(place.tag | kSettled, Bits(pace)), std::memory_order_relaxed);
        return;
    }
    if ((static_cast<uint32_t>(value >> 32) & ~kSettled) != place.tag) {
        entry.store(Pack(place.tag, Bits(pace)), std::memory_order_relaxed);
        return;
    }
    const double row = std::min(pace, Low(value) * (1 + 1.0 / 32));
    entry.store(Pack(place.tag | kSettled, Bits(row)), std::memory_order_relaxed);
}

RunCosts::WorkerCosts RunCosts::Workers() const {
    const uint64_t medians = medians_.load(std::memory_order_relaxed);
    if (medians == 0) return {kFirstWorkerSeconds, kFirstStartSeconds};
    return {High(medians), Low(medians)};
}

void RunCosts::WorkersMeasured(double workerSeconds, double startSeconds) {
    const uint32_t next = nextSample_.fetch_add(1, std::memory_order_relaxed);
    window_[next % kWindow].store(
        Pack(Bits(std::clamp(workerSeconds, kLeastWorkerSeconds, kMostWorkerSeconds)),
             Bits(std::clamp(startSeconds, 0.0, kMostStartSeconds))),
        std::memory_order_relaxed);
    double workers[kWindow], starts[kWindow];
    int count = 0;
    for (const std::atomic<uint64_t> &sample : window_) {
        const uint64_t value = sample.load(std::memory_order_relaxed);
        if (value == 0) continue;
        workers[count] = High(value);
        starts[count] = Low(value);
        ++count;
    }
    std::nth_element(workers, workers + count / 2, workers + count);
    std::nth_element(starts, starts + count / 2, starts + count);
    medians_.store(Pack(Bits(workers[count / 2]), Bits(starts[count / 2])),
                   std::memory_order_relaxed);
}

// Worker 0's pace gives the cost of a row: alone (before it brought others
// in, or with none) and beside others. A run whose tasks went to threads that
// were awake also gives what its workers cost worker 0 (handing out the
// tasks, from before they were claimed until worker 0 began, and collecting
// them, from the last worker's last range request until the run's end) and
// how long after the hand-out they began (the median of the run's workers;
// one that never began counts as beginning when worker 0 was done). A run
// whose workers slept measures their wake-up instead, and measures nothing
// of them.
void RunCosts::RunMeasured(const JobKind &kind, RunState &run, Clock::time_point prepared,
                           Clock::time_point end) {
    const Worker &worker0 = run.workers[0];
    const double work = run.Worker0Seconds();
    if (work <= 0 || worker0.finishedRows <= 0) return;
    const bool alone = std::none_of(run.Workers().begin() + 1, run.Workers().end(),
                                    [&](const Worker &worker) { return run.TookPart(worker); });
    const double pace = work / static_cast<double>(worker0.finishedRows);
    if (alone) {
        RowsMeasured(kind, pace, true);
    } else {
        RowsMeasured(kind, run.alonePace, true);
        RowsMeasured(kind, pace, false);
    }
    const int handed = run.pending.Handed();
    if (run.plan.hand != WorkerPool::Hand::kAwake || handed == 0) return;
    using Seconds = std::chrono::duration<double>;
    RunState::Clock::time_point last = worker0.lastRequest;
    for (const Worker &worker : run.Workers())
        if (run.TookPart(worker)) last = std::max(last, worker.lastRequest);
    constexpr int kMostStarts = 16;
    double starts[kMostStarts];
    const int count = std::min(handed, kMostStarts);
    for (int k = 0; k < count; ++k) {
        const Worker &worker = run.workers[static_cast<size_t>(run.pending.HandedIndex(k))];
        const bool began =
            run.TookPart(worker) && worker.firstRequest != RunState::Clock::time_point();
        starts[k] = std::max(
            0.0,
            Seconds((began ? worker.firstRequest : worker0.lastRequest) - run.handedOut).count());
    }
    std::nth_element(starts, starts + count / 2, starts + count);
    const Seconds handing = run.handedOut - prepared, collecting = end - last;
    WorkersMeasured((handing + collecting).count() / handed, starts[count / 2]);
}

}  // namespace rowdecode
