// Hands out the batches of a parallel-for over the rows 0 .. rows - 1.
//
// The rows are cut into batches of batchSize rows (the last one may be
// shorter). Each worker starts on its own contiguous share of the batches and
// takes them front to back; a worker whose share is empty steals single
// batches from the back of the other workers' shares, so a worker that falls
// behind loses its last batches to those that are done. Each share is one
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
    WorkStealingRanges(int32_t rows, int32_t batchSize, int workers);

    // Hands out the batches anew, in shares for the first holders of
    // workers workers; the others take part only from Spread on. Allocates
    // only when there are more workers than ever before. rows >= 0,
    // batchSize >= 1, 1 <= holders <= workers.
    void Reset(int32_t rows, int32_t batchSize, int workers, int holders);

    // Shares out the batches left in worker 0's share among workers workers,
    // at most as many as Reset was given. Only after a Reset with one
    // holder, while no other worker takes batches.
    void Spread(int workers);

    // Writes the rows [begin, end) of the next batch for worker (0 ..
    // workers - 1) and gives true, or gives false when every batch has been
    // handed out.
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

    // Deals the batches [first, last) out to the shares of the workers.
    void Deal(uint32_t first, uint32_t last);
    static bool TakeFirst(Share &share, uint32_t &batch);
    static bool TakeLast(Share &share, uint32_t &batch);

    std::vector<Share> shares_;  // the first workers_ are in use
    int workers_ = 0;            // those taking part
    int32_t rows_ = 0;
    int32_t batchSize_ = 1;
};

}  // namespace rowdecode
