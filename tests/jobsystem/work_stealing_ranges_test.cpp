// The scheduler on its own: every row goes to exactly one worker, in batches
// of the batch size, however many workers take part.
#include "work_stealing_ranges.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace rowdecode {
namespace {

// Runs the given workers (jobIndex values) on threads of their own until no
// batch is left, and gives how often each row was handed out.
std::vector<int> Tally(int32_t rows, int32_t batchSize, int workers,
                       const std::vector<int> &taking) {
    WorkStealingRanges ranges(rows, batchSize, workers);
    const auto counts = std::make_unique<std::atomic<int>[]>(static_cast<size_t>(rows) + 1);
    std::atomic<int> misaligned{0};
    {
        std::vector<std::jthread> threads;
        for (int worker : taking)
            threads.emplace_back([&, worker] {
                int32_t begin = 0, end = 0;
                while (ranges.Next(worker, begin, end)) {
                    if (begin % batchSize != 0 || end != std::min(begin + batchSize, rows))
                        misaligned.fetch_add(1);
                    for (int32_t i = begin; i < end; ++i) counts[static_cast<size_t>(i)]++;
                }
            });
    }
    EXPECT_EQ(misaligned.load(), 0);
    std::vector<int> tally(static_cast<size_t>(rows));
    for (int32_t i = 0; i < rows; ++i)
        tally[static_cast<size_t>(i)] = counts[static_cast<size_t>(i)];
    return tally;
}

TEST(WorkStealingRanges, EveryRowOnceOnAnyNumberOfWorkers) {
    for (int32_t rows : {0, 1, 7, 1000, 4099}) {
        for (int32_t batchSize : {1, 3, 64, 5000}) {
            for (int workers : {1, 2, 16, 33}) {
                SCOPED_TRACE(::testing::Message() << rows << " rows, batch " << batchSize << ", "
                                                  << workers << " workers");
                std::vector<int> all(static_cast<size_t>(workers));
                for (int w = 0; w < workers; ++w) all[static_cast<size_t>(w)] = w;
                EXPECT_EQ(Tally(rows, batchSize, workers, all),
                          std::vector<int>(static_cast<size_t>(rows), 1));
            }
        }
    }
}

// A worker that never asks loses its whole share to the others.
TEST(WorkStealingRanges, SharesOfAbsentWorkersAreStolen) {
    EXPECT_EQ(Tally(1000, 7, 8, {2, 5}), std::vector<int>(1000, 1));
    EXPECT_EQ(Tally(1000, 7, 8, {7}), std::vector<int>(1000, 1));
}

// Worker 0 alone takes every batch, in order, until Spread; what it has
// left then is dealt out again, front to back, among all workers, and what
// it took before stays taken.
TEST(WorkStealingRanges, SpreadSharesOutWhatWorker0HasLeft) {
    WorkStealingRanges ranges;
    ranges.Reset(100, 10, 1);
    int32_t begin = -1, end = -1;
    ASSERT_TRUE(ranges.Next(0, begin, end));
    EXPECT_EQ(begin, 0);
    ASSERT_TRUE(ranges.Next(0, begin, end));
    EXPECT_EQ(begin, 10);
    ranges.Spread(4);  // batches 2-3, 4-5, 6-7, 8-9
    std::vector<int> tally(100);
    for (int w = 0; w < 4; ++w) {
        ASSERT_TRUE(ranges.Next(w, begin, end));
        EXPECT_EQ(begin, 20 + 20 * w);
        for (int32_t i = begin; i < end; ++i) tally[static_cast<size_t>(i)]++;
    }
    while (ranges.Next(3, begin, end))
        for (int32_t i = begin; i < end; ++i) tally[static_cast<size_t>(i)]++;
    for (int32_t i = 0; i < 100; ++i) EXPECT_EQ(tally[static_cast<size_t>(i)], i < 20 ? 0 : 1);

    ranges.Reset(100, 10, 1);  // alone to the end: every batch, in order
    for (int32_t batch = 0; batch < 10; ++batch) {
        ASSERT_TRUE(ranges.Next(0, begin, end));
        EXPECT_EQ(begin, 10 * batch);
    }
    EXPECT_FALSE(ranges.Next(0, begin, end));
}

// Each worker starts at the front of its own contiguous share; a worker with
// an empty share steals the last batch of the next one.
TEST(WorkStealingRanges, WorkersStartOnTheirOwnShares) {
    WorkStealingRanges ranges(100, 10, 4);  // shares of batches 0-1, 2-4, 5-6, 7-9
    int32_t begin = -1, end = -1;
    const int32_t firstRows[] = {0, 20, 50, 70};
    for (int w = 0; w < 4; ++w) {
        ASSERT_TRUE(ranges.Next(w, begin, end));
        EXPECT_EQ(begin, firstRows[w]);
        EXPECT_EQ(end, firstRows[w] + 10);
    }
    ASSERT_TRUE(ranges.Next(0, begin, end));
    EXPECT_EQ(begin, 10);
    ASSERT_TRUE(ranges.Next(0, begin, end));  // share 0 is empty: the back of share 1
    EXPECT_EQ(begin, 40);
}

TEST(WorkStealingRanges, RowsUpToTheInt32Limit) {
    WorkStealingRanges ranges(INT32_MAX, INT32_MAX - 1, 3);
    int32_t begin = 0, end = 0;
    ASSERT_TRUE(ranges.Next(2, begin, end));
    EXPECT_EQ(begin, INT32_MAX - 1);
    EXPECT_EQ(end, INT32_MAX);
    ASSERT_TRUE(ranges.Next(2, begin, end));
    EXPECT_EQ(begin, 0);
    EXPECT_EQ(end, INT32_MAX - 1);
    EXPECT_FALSE(ranges.Next(0, begin, end));
}

}  // namespace
}  // namespace rowdecode
