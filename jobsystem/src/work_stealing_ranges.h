// Hands out the batches of a parallel-for over the rows 0 .. rows - 1.
//
// The rows are cut into batches of batchSize rows (the last one may be
// shorter), dealt into contiguous shares, one per worker or more. Each worker
// starts on its own share and takes it front to back; a worker whose share is
// empty steals single batches from the back of the other shares, so a worker
// that falls behind loses its last batches to those that are done, and a
// share that no worker takes part for is stolen whole. Each share is one
// atomic word, and taking or stealing a batch is one compare-and-swap on it:
// lock-free, and every batch goes to exactly one worker.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace rowdecode {

class WorkStealingRanges {
public:
    WorkStealingRanges() = default;
    // As Reset.
    WorkStealingRanges(int32_t rows, int32_t batchSize, int shares);

    // Deals the batches anew into shares shares, the first to worker 0, the
    // next to worker 1 and so on. Allocates only when there are more shares
    // than ever before. rows >= 0, batchSize >= 1, shares >= 1.
    void Reset(int32_t rows, int32_t batchSize, int shares);

    // Deals the batches left in worker 0's share into shares shares; as
    // Reset, allocates only for more shares than ever. Only after a Reset
    // with one share, while no other worker takes batches.
    void Spread(int shares);

    int Shares() const { return shares_; }
    int32_t BatchSize() const { return batchSize_; }

    // Writes the rows [begin, end) of the next batch for worker (0 or more:
    // a worker past the last share only steals) and gives true, or gives
    // false when every batch has been handed out.
    bool Next(int worker, int32_t &begin, int32_t &end);

private:
    // The batches [first, last) of one share, first in the low 32 bits. Both
    // bounds only move towards each other, so no value of the word recurs
    // and a compare-and-swap cannot be fooled by one. Shares sit on cache
    // lines of their own: their owners take from them all the time.
    struct alignas(64) Share {
        std::atomic<uint64_t> batches;
    };
    static_assert(std::atomic<uint64_t>::is_always_lock_free);

    // Deals the batches [first, last) out to the shares in use.
    void Deal(uint32_t first, uint32_t last);
    static bool TakeFirst(Share &share, uint32_t &batch);
    static bool TakeLast(Share &share, uint32_t &batch);

    std::vector<Share> words_;  // the first shares_ are in use
    int shares_ = 0;
    int32_t rows_ = 0;
    int32_t batchSize_ = 1;
};

}  // namespace rowdecode
