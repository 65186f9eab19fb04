#include "run_costs.h"

#include <algorithm>
#include <bit>
#include <functional>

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

}  // namespace rowdecode
