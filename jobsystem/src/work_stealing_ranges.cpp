/*
 * Keeps each share's remaining batch numbers as a half-open range packed into one 64-bit atomic.
 * Reset turns rows into batch numbers and Deal splits them evenly; Spread re-deals what is left of
 * share 0. Next takes from the worker's own share, then from the others, and only there is a batch
 * number turned back into rows. Reset and Spread write plain fields and may replace the vector, so
 * neither may overlap a call of Next.
 */
#include "work_stealing_ranges.h"

#include <algorithm>

namespace rowdecode {
namespace {

uint64_t Pack(uint32_t first, uint32_t last) { return uint64_t{last} << 32 | first; }
uint32_t First(uint64_t batches) { return static_cast<uint32_t>(batches); }
uint32_t Last(uint64_t batches) { return static_cast<uint32_t>(batches >> 32); }

}  // namespace

WorkStealingRanges::WorkStealingRanges(int32_t rows, int32_t batchSize, int shares) {
    Reset(rows, batchSize, shares);
}

void WorkStealingRanges::Reset(int32_t rows, int32_t batchSize, int shares) {
    // A new vector is assigned because atomics can be neither copied nor moved, which resize would
    // need.
    if (words_.size() < static_cast<size_t>(shares))
        words_ = std::vector<Share>(static_cast<size_t>(shares));
    shares_ = shares;
    rows_ = rows;
    batchSize_ = batchSize;
    // Rounds up, in 64 bits so that the sum cannot overflow: 10 rows in batches of 4 give (10 + 3)
    // / 4 = 3 batches.
    Deal(0, static_cast<uint32_t>((int64_t{rows} + batchSize - 1) / batchSize));
}

void WorkStealingRanges::Spread(int shares) {
    // Read before the vector may be replaced, which would lose the range.
    const uint64_t left = words_[0].batches.load(std::memory_order_relaxed);
    if (words_.size() < static_cast<size_t>(shares))
        words_ = std::vector<Share>(static_cast<size_t>(shares));
    shares_ = shares;
    Deal(First(left), Last(left));
}

void WorkStealingRanges::Deal(uint32_t first, uint32_t last) {
    const int64_t batches = last - first;
    for (int s = 0; s < shares_; ++s) {
        // Each end equals the next begin, so no batch is lost or dealt twice: 10 batches in 4
        // shares start at 0, 2, 5 and 7. With fewer batches than shares, some shares are empty.
        const auto begin = static_cast<uint32_t>(first + batches * s / shares_);
        const auto end = static_cast<uint32_t>(first + batches * (s + 1) / shares_);
        words_[static_cast<size_t>(s)].batches.store(Pack(begin, end), std::memory_order_relaxed);
    }
}

// The words carry nothing but batch numbers, so relaxed order suffices: the
// atomicity of the compare-and-swap alone gives each batch to one taker.
bool WorkStealingRanges::TakeFirst(Share &share, uint32_t &batch) {
    uint64_t batches = share.batches.load(std::memory_order_relaxed);
    while (First(batches) < Last(batches)) {
        // A failed exchange reloads batches, so the loop tests the bounds afresh; a successful one
        // leaves the old value, whose first is the batch taken.
        if (share.batches.compare_exchange_weak(batches, Pack(First(batches) + 1, Last(batches)),
                                                std::memory_order_relaxed)) {
            batch = First(batches);
            return true;
        }
    }
    return false;
}

bool WorkStealingRanges::TakeLast(Share &share, uint32_t &batch) {
    uint64_t batches = share.batches.load(std::memory_order_relaxed);
    while (First(batches) < Last(batches)) {
        if (share.batches.compare_exchange_weak(batches, Pack(First(batches), Last(batches) - 1),
                                                std::memory_order_relaxed)) {
            batch = Last(batches) - 1;
            return true;
        }
    }
    return false;
}

// Shares only shrink, so a share seen empty stays empty: when the scan finds
// every share empty, every batch has been handed out.
bool WorkStealingRanges::Next(int worker, int32_t &begin, int32_t &end) {
    const int shares = shares_;
    uint32_t batch = 0;
    bool found = worker < shares && TakeFirst(words_[static_cast<size_t>(worker)], batch);
    // k runs up to shares so that a worker past the last share visits them all: with 4 shares,
    // worker 5 tries 2, 3, 0, 1. Worker 1 tries 2, 3, 0 and skips itself.
    for (int k = 1; !found && k <= shares; ++k) {
        const int share = (worker + k) % shares;
        found = share != worker && TakeLast(words_[static_cast<size_t>(share)], batch);
    }
    if (!found) return false;
    const int64_t first = int64_t{batch} * batchSize_;
    begin = static_cast<int32_t>(first);
    // Cuts the last batch short: batch 2 of 10 rows by 4 is [8, 10).
    end = static_cast<int32_t>(std::min<int64_t>(first + batchSize_, rows_));
    return true;
}

}  // namespace rowdecode
