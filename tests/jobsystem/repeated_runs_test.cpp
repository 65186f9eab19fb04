// Runs that repeat the geometry of the last one: each worker begins on the
// rows it had then, on the thread that had them, and a worker that is held
// up loses its rows to the others.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "library_runs.h"
#include "live_threads.h"
#include "probe.h"

namespace rowdecode::testing {
namespace {

// Jobs of four shares of eight rows, in batches of one row.
constexpr int kShares = 4;
constexpr int32_t kShareRows = 8, kRows = kShares * kShareRows;

// The rows of a run on one thread, in the order it took them.
std::vector<int32_t> RowsInOrder(const ProbeRun &probe) {
    std::vector<int32_t> rows(kRows);
    for (int32_t i = 0; i < kRows; ++i)
        rows[static_cast<size_t>(probe.block->rowOrder[i].load())] = i;
    return rows;
}

// The same job on 4 threads, again and again: worker k runs on the same
// thread every time it runs at all. On one thread, the job keeps the four
// shares of those runs: worker 0 takes its own front to back, then steals
// each other share from its back; the same rows in a new place are a new
// geometry, one share.
TEST(JobLibrary, RepeatedRunsKeepEachWorkersRowsAndThread) {
    ProbeRun probe(kProbeSlowTally, 100, kRows);
    const auto run = [](ProbeRun &job, int threads) {
        job.block->rowsBegun.store(0);
        for (int worker = 0; worker < kShares; ++worker) job.block->threadOf[worker].store(0);
        const RunResult result = Probe().Run(job.job, {threads, 1});
        EXPECT_TRUE(result.completed);
        EXPECT_EQ(result.rowsDecoded, kRows);
    };
    run(probe, kShares);  // judged on worker 0's pace: the shares are dealt once it has begun
    std::set<ThreadId> threads[kShares];
    for (int repeat = 0; repeat < 4; ++repeat) {
        run(probe, kShares);
        for (int worker = 0; worker < kShares; ++worker)
            if (const ThreadId id = probe.block->threadOf[worker].load())
                threads[worker].insert(id);
    }
    EXPECT_EQ(threads[0], std::set<ThreadId>{ThisThreadId()});
    for (int worker = 1; worker < kShares; ++worker)
        EXPECT_LE(threads[worker].size(), 1u) << "worker " << worker;
    run(probe, 1);
    std::vector<int32_t> expected;
    for (int32_t i = 0; i < kShareRows; ++i) expected.push_back(i);
    for (int share = 1; share < kShares; ++share)
        for (int32_t i = kShareRows - 1; i >= 0; --i) expected.push_back(share * kShareRows + i);
    EXPECT_EQ(RowsInOrder(probe), expected);
    ProbeRun elsewhere(kProbeSlowTally, 100, kRows);
    run(elsewhere, 1);
    for (int32_t i = 0; i < kRows; ++i) expected[static_cast<size_t>(i)] = i;
    EXPECT_EQ(RowsInOrder(elsewhere), expected);
}

// A worker that waits long before its first batch finds every row taken,
// its share's too, in new and repeated runs alike: each row once, none on
// its thread.
TEST(JobLibrary, AWorkerHeldUpLosesItsRowsToTheOthers) {
    ProbeRun probe(kProbeHeldUp, 100, kRows);  // 3.2 ms of rows, much less than the hold-up
    for (int repeat = 1; repeat <= 3; ++repeat) {
        SCOPED_TRACE("run " + std::to_string(repeat));
        const RunResult result = Probe().Run(probe.job, {kShares, 1});
        EXPECT_TRUE(result.completed);
        EXPECT_EQ(result.rowsDecoded, kRows);
        const ThreadId held = probe.block->threadOf[1].load();
        for (int32_t i = 0; i < kRows; ++i) {
            EXPECT_EQ(probe.block->tally[i].load(), repeat) << "row " << i;
            EXPECT_NE(probe.block->rowThread[i].load(), held) << "row " << i;
        }
    }
}

}  // namespace
}  // namespace rowdecode::testing
