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

// rows, rowWidth, threads, batchSize, rowSeconds, workerSeconds, startSeconds, awake, streaming
const PlanCase kCases[] = {
    // Not measured yet: a worker per 16,384 pixels, batches of at most as
    // many pixels, four per worker; judged on pace, threads awake or not.
    {"unmeasured, asleep", {512, 512, 15, 0, 0, 0.3 * kUs, kUs, 0, false}, {15, 9, Start::kOnPace}},
    {"unmeasured, awake", {512, 512, 15, 0, 0, 0.3 * kUs, kUs, 3, true}, {15, 9, Start::kOnPace}},
    {"unmeasured, 3001 pixels",
     {3001, 0, 16, 0, 0, 0.3 * kUs, kUs, 0, true},
     {1, 751, Start::kAlone}},
    // 512 rows of 50 ns: 25.6 us, 24.6 once the others begin; an eighth
    // worker would save 0.44 us, less than half again its 0.3. Batches: 19
    // balanced, at most 32 rows of 512 pixels, at least 20 rows of 50 ns.
    {"measured, awake",
     {512, 512, 15, 0, 50 * kNs, 0.3 * kUs, kUs, 8, true},
     {7, 20, Start::kAtOnce}},
    // Two threads awake, not worth waking more for: three workers, batches
    // of 43 balanced, at most 32 rows.
    {"measured, a few awake",
     {512, 512, 15, 0, 50 * kNs, 0.3 * kUs, kUs, 2, true},
     {3, 32, Start::kAtOnce}},
    {"measured, asleep, in a stream",
     {512, 512, 15, 0, 50 * kNs, 0.3 * kUs, kUs, 0, true},
     {7, 20, Start::kWakeNow}},
    {"measured, asleep, after a pause",
     {512, 512, 15, 0, 50 * kNs, 0.3 * kUs, kUs, 0, false},
     {1, 32, Start::kAlone}},
    // 256 rows of 870 ns: 222.7 us, worth a wake-up by itself; workers while
    // 221.7 / (n (n + 1)) >= 1.5 workerSeconds: all 15 at 0.3 us, 9 at 2 us.
    {"measured, long, after a pause",
     {256, 256, 15, 0, 870 * kNs, 0.3 * kUs, kUs, 0, false},
     {15, 5, Start::kWakeNow}},
    {"measured, long, dearer workers",
     {256, 256, 15, 0, 870 * kNs, 2 * kUs, kUs, 0, false},
     {9, 8, Start::kWakeNow}},
    {"measured, threads 4",
     {256, 256, 4, 0, 870 * kNs, 0.3 * kUs, kUs, 5, false},
     {4, 16, Start::kAtOnce}},
    // 100 rows of 20 ns: 2 us, in batches of at least 51 rows. Three workers
    // would pay when they begin at once; two batches give two. Workers that
    // begin 1.8 us later find 0.2 us left: not worth one.
    {"short, workers at once",
     {100, 64, 15, 0, 20 * kNs, 0.1 * kUs, 0, 5, true},
     {2, 51, Start::kAtOnce}},
    {"short, workers late",
     {100, 64, 15, 0, 20 * kNs, 0.1 * kUs, 1.8 * kUs, 5, true},
     {1, 51, Start::kAlone}},
    // Batches chosen by the caller: its threads, at most one per batch (and
    // those awake, for a run not worth a wake-up).
    {"caller's batch, one batch",
     {100, 0, 16, 100, 0, 0.3 * kUs, kUs, 0, false},
     {1, 100, Start::kAlone}},
    {"caller's batches, unmeasured",
     {40, 0, 16, 4, 0, 0.3 * kUs, kUs, 0, false},
     {10, 4, Start::kOnPace}},
    {"caller's batches, short, after a pause",
     {40, 0, 16, 4, 10 * kNs, 0.3 * kUs, kUs, 0, false},
     {1, 4, Start::kAlone}},
    {"caller's batches, awake",
     {40, 0, 16, 4, 10 * kNs, 0.3 * kUs, kUs, 9, false},
     {10, 4, Start::kAtOnce}},
    {"caller's batches, one awake",
     {40, 0, 16, 4, 10 * kNs, 0.3 * kUs, kUs, 1, false},
     {2, 4, Start::kAtOnce}},
    // Rows of less than a microsecond in all make one batch.
    {"shorter than a batch",
     {32, 32, 15, 0, 30 * kNs, 0.25 * kUs, kUs, 14, true},
     {1, 34, Start::kAlone}},
    {"one thread", {4096, 4096, 1, 0, 3 * kUs, 0.3 * kUs, kUs, 14, true}, {1, 4, Start::kAlone}},
    {"no rows", {0, 64, 15, 0, 0, 0.3 * kUs, kUs, 0, false}, {1, 1, Start::kAlone}},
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
