#include "run_costs.h"

#include <algorithm>
#include <bit>
#include <functional>

namespace rowdecode {
namespace {

// The cost of a worker before any run of a kind has measured it, and the
// bounds of a measurement, so that a run that the machine held up cannot
// make workers look free or prohibitive.
constexpr double kFirstWorkerSeconds = 1.5e-6;
constexpr double kLeastWorkerSeconds = 0.25e-6;
constexpr double kMostWorkerSeconds = 20e-6;

// The entry and the nonzero tag of a kind.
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
            static_cast<uint32_t>(hash >> 32) | 1u};
}

double Load(const std::atomic<uint64_t> &entry, uint32_t tag) {
    const uint64_t value = entry.load(std::memory_order_relaxed);
    if (static_cast<uint32_t>(value >> 32) != tag) return 0;
    return std::bit_cast<float>(static_cast<uint32_t>(value));
}

void Store(std::atomic<uint64_t> &entry, uint32_t tag, double seconds) {
    entry.store(uint64_t{tag} << 32 | std::bit_cast<uint32_t>(static_cast<float>(seconds)),
                std::memory_order_relaxed);
}

// Measurements are blended with what was known. A run that the machine's
// other load held up measures too much, seldom too little: a higher figure
// moves the estimate an eighth of the way, a lower one half.
double Blend(double known, double measured) {
    if (known <= 0) return measured;
    return known + (measured - known) * (measured > known ? 0.125 : 0.5);
}

}  // namespace

RunCosts::Costs RunCosts::Of(const JobKind &kind) const {
    const Place place = PlaceOf(kind, kEntries);
    const double worker = Load(workers_[place.entry], place.tag);
    return {Load(rows_[place.entry], place.tag), worker > 0 ? worker : kFirstWorkerSeconds};
}

void RunCosts::Measured(const JobKind &kind, int32_t rows, double seconds, int workers,
                        double pace, bool together) {
    if (!(pace > 0) || rows <= 0 || workers < 1) return;
    const Place place = PlaceOf(kind, kEntries);
    const double known = Load(rows_[place.entry], place.tag);
    const double row = workers == 1 || known <= 0 ? Blend(known, pace)
                                                  : std::min(known, Blend(known, pace));
    Store(rows_[place.entry], place.tag, row);
    const double known_worker = Load(workers_[place.entry], place.tag);
    // A kind whose workers looked dear runs on one, where their cost cannot
    // be measured: each such run lets the estimate fall back halfway to the
    // first guess, so that the plan tries more workers again before long.
    if (workers == 1 && known_worker > kFirstWorkerSeconds)
        Store(workers_[place.entry], place.tag, Blend(known_worker, kFirstWorkerSeconds));
    if (workers == 1 || !together) return;
    const double beyond = (seconds - rows * pace / workers) / (workers - 1);
    const double worker =
        Blend(known_worker, std::clamp(beyond, kLeastWorkerSeconds, kMostWorkerSeconds));
    Store(workers_[place.entry], place.tag, worker);
}

}  // namespace rowdecode
