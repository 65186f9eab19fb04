// The plan of a run from what the job system has measured, as a table of
// cases worked out by hand from the rule: workers while each more one saves
// at least half its cost, of the work left once the others have begun;
// batches of about a quarter of a worker's rows, between a microsecond of
// rows and 16,384 pixels; threads that are awake handed their tasks at
// once, sleeping ones woken at once only for a run that pays for the
// wake-up (100 us of work) or in a stream that finds every thread asleep,
// any other run kept to the threads that are awake; rows not measured yet
// judged on worker 0's pace.
#include "batch_plan.h"

#include <gtest/gtest.h>

namespace rowdecode::testing {
namespace {

struct PlanCase {
    const char *name;
    PlanInput input;
    Plan plan;
};

constexpr double kNs = 1e-9, kUs = 1e-6;

const PlanCase kCases[] = {
    // Not measured yet: a worker per 16,384 pixels, batches of at most as
    // many pixels, four per worker; judged on pace, threads awake or not.
    {"unmeasured, asleep",
     {.rows = 512, .rowWidth = 512, .threads = 15, .workerSeconds = 0.3 * kUs, .startSeconds = kUs},
     {.workers = 15, .batchSize = 9, .start = Start::kOnPace}},
    {"unmeasured, awake",
     {.rows = 512,
      .rowWidth = 512,
      .threads = 15,
      .workerSeconds = 0.3 * kUs,
      .startSeconds = kUs,
      .awakeThreads = 3,
      .streaming = true},
     {.workers = 15, .batchSize = 9, .start = Start::kOnPace}},
    {"unmeasured, 3001 pixels",
     {.rows = 3001,
      .threads = 16,
      .workerSeconds = 0.3 * kUs,
      .startSeconds = kUs,
      .streaming = true},
     {.workers = 1, .batchSize = 751, .start = Start::kAlone}},
    // 512 rows of 50 ns: 25.6 us, 24.6 once the others begin; an eighth
    // worker would save 0.44 us, less than half again its 0.3. Batches: 19
    // balanced, at most 32 rows of 512 pixels, at least 20 rows of 50 ns.
    {"measured, awake",
     {.rows = 512,
      .rowWidth = 512,
      .threads = 15,
      .rowSeconds = 50 * kNs,
      .workerSeconds = 0.3 * kUs,
      .startSeconds = kUs,
      .awakeThreads = 8,
      .streaming = true},
     {.workers = 7, .batchSize = 20, .start = Start::kAtOnce}},
    // Two threads awake, not worth waking more for: three workers, batches
    // of 43 balanced, at most 32 rows.
    {"measured, a few awake",
     {.rows = 512,
      .rowWidth = 512,
      .threads = 15,
      .rowSeconds = 50 * kNs,
      .workerSeconds = 0.3 * kUs,
      .startSeconds = kUs,
      .awakeThreads = 2,
      .streaming = true},
     {.workers = 3, .batchSize = 32, .start = Start::kAtOnce}},
    {"measured, asleep, in a stream",
     {.rows = 512,
      .rowWidth = 512,
      .threads = 15,
      .rowSeconds = 50 * kNs,
      .workerSeconds = 0.3 * kUs,
      .startSeconds = kUs,
      .streaming = true},
     {.workers = 7, .batchSize = 20, .start = Start::kWakeNow}},
    {"measured, asleep, after a pause",
     {.rows = 512,
      .rowWidth = 512,
      .threads = 15,
      .rowSeconds = 50 * kNs,
      .workerSeconds = 0.3 * kUs,
      .startSeconds = kUs},
     {.workers = 1, .batchSize = 32, .start = Start::kAlone}},
    // 256 rows of 870 ns: 222.7 us, worth a wake-up by itself; workers while
    // 221.7 / (n (n + 1)) >= 1.5 workerSeconds: all 15 at 0.3 us, 9 at 2 us.
    {"measured, long, after a pause",
     {.rows = 256,
      .rowWidth = 256,
      .threads = 15,
      .rowSeconds = 870 * kNs,
      .workerSeconds = 0.3 * kUs,
      .startSeconds = kUs},
     {.workers = 15, .batchSize = 5, .start = Start::kWakeNow}},
    {"measured, long, dearer workers",
     {.rows = 256,
      .rowWidth = 256,
      .threads = 15,
      .rowSeconds = 870 * kNs,
      .workerSeconds = 2 * kUs,
      .startSeconds = kUs},
     {.workers = 9, .batchSize = 8, .start = Start::kWakeNow}},
    {"measured, threads 4",
     {.rows = 256,
      .rowWidth = 256,
      .threads = 4,
      .rowSeconds = 870 * kNs,
      .workerSeconds = 0.3 * kUs,
      .startSeconds = kUs,
      .awakeThreads = 5},
     {.workers = 4, .batchSize = 16, .start = Start::kAtOnce}},
    // 100 rows of 20 ns: 2 us, in batches of at least 51 rows. Three workers
    // would pay when they begin at once; two batches give two. Workers that
    // begin 1.8 us later find 0.2 us left: not worth one.
    {"short, workers at once",
     {.rows = 100,
      .rowWidth = 64,
      .threads = 15,
      .rowSeconds = 20 * kNs,
      .workerSeconds = 0.1 * kUs,
      .awakeThreads = 5,
      .streaming = true},
     {.workers = 2, .batchSize = 51, .start = Start::kAtOnce}},
    {"short, workers late",
     {.rows = 100,
      .rowWidth = 64,
      .threads = 15,
      .rowSeconds = 20 * kNs,
      .workerSeconds = 0.1 * kUs,
      .startSeconds = 1.8 * kUs,
      .awakeThreads = 5,
      .streaming = true},
     {.workers = 1, .batchSize = 51, .start = Start::kAlone}},
    // Batches chosen by the caller: its threads, at most one per batch (and
    // those awake, for a run not worth a wake-up).
    {"caller's batch, one batch",
     {.rows = 100,
      .threads = 16,
      .batchSize = 100,
      .workerSeconds = 0.3 * kUs,
      .startSeconds = kUs},
     {.workers = 1, .batchSize = 100, .start = Start::kAlone}},
    {"caller's batches, unmeasured",
     {.rows = 40, .threads = 16, .batchSize = 4, .workerSeconds = 0.3 * kUs, .startSeconds = kUs},
     {.workers = 10, .batchSize = 4, .start = Start::kOnPace}},
    {"caller's batches, short, after a pause",
     {.rows = 40,
      .threads = 16,
      .batchSize = 4,
      .rowSeconds = 10 * kNs,
      .workerSeconds = 0.3 * kUs,
      .startSeconds = kUs},
     {.workers = 1, .batchSize = 4, .start = Start::kAlone}},
    {"caller's batches, awake",
     {.rows = 40,
      .threads = 16,
      .batchSize = 4,
      .rowSeconds = 10 * kNs,
      .workerSeconds = 0.3 * kUs,
      .startSeconds = kUs,
      .awakeThreads = 9},
     {.workers = 10, .batchSize = 4, .start = Start::kAtOnce}},
    {"caller's batches, one awake",
     {.rows = 40,
      .threads = 16,
      .batchSize = 4,
      .rowSeconds = 10 * kNs,
      .workerSeconds = 0.3 * kUs,
      .startSeconds = kUs,
      .awakeThreads = 1},
     {.workers = 2, .batchSize = 4, .start = Start::kAtOnce}},
    // Rows of less than a microsecond in all make one batch.
    {"shorter than a batch",
     {.rows = 32,
      .rowWidth = 32,
      .threads = 15,
      .rowSeconds = 30 * kNs,
      .workerSeconds = 0.25 * kUs,
      .startSeconds = kUs,
      .awakeThreads = 14,
      .streaming = true},
     {.workers = 1, .batchSize = 34, .start = Start::kAlone}},
    {"one thread",
     {.rows = 4096,
      .rowWidth = 4096,
      .rowSeconds = 3 * kUs,
      .workerSeconds = 0.3 * kUs,
      .startSeconds = kUs,
      .awakeThreads = 14,
      .streaming = true},
     {.workers = 1, .batchSize = 4, .start = Start::kAlone}},
    {"no rows",
     {.rowWidth = 64, .threads = 15, .workerSeconds = 0.3 * kUs, .startSeconds = kUs},
     {.workers = 1, .batchSize = 1, .start = Start::kAlone}},
};

TEST(BatchPlan, FollowsTheMeasuredCosts) {
    for (const PlanCase &c : kCases) {
        SCOPED_TRACE(c.name);
        const Plan plan = PlanRun(c.input);
        EXPECT_EQ(plan.workers, c.plan.workers);
        EXPECT_EQ(plan.batchSize, c.plan.batchSize);
        EXPECT_EQ(plan.start, c.plan.start);
    }
}

// Each worker more is taken while it saves at least half its cost:
// seconds / (n (n + 1)) >= 1.5 workerSeconds, so n (n + 1) <= seconds /
// (1.5 workerSeconds) for the last one added.
TEST(BatchPlan, WorkersGainHalfTheirCostEach) {
    for (const double seconds : {1e-6, 4e-6, 20e-6, 222.7e-6, 5e-3}) {
        for (const double worker : {0.25e-6, 1.5e-6, 20e-6}) {
            int expected = 1;
            while (expected < 64 && double(expected) * (expected + 1) * 1.5 * worker <= seconds)
                ++expected;
            EXPECT_EQ(WorkersFor(seconds, worker, 64), expected) << seconds << " s, " << worker;
            EXPECT_EQ(WorkersFor(seconds, worker, 3), std::min(expected, 3));
        }
    }
}

}  // namespace
}  // namespace rowdecode::testing
