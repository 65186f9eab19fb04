// The plan of a run from what the job system has measured, as a table of
// cases worked out by hand from the rule: workers while each more one saves
// at least half its cost, of the work left once the others have begun;
// batches of about a quarter of a worker's rows, between a microsecond of
// rows and 16,384 pixels; threads that are awake handed their tasks at
// once, sleeping ones woken at once only for a run that pays for the
// wake-up (100 us of work) or in a stream, any other run kept to the
// threads that are awake; rows not measured yet judged on worker 0's pace,
// and what worker 0 then does; a run that repeats its geometry keeping the
// last run's batches and shares while it has no more workers than shares.
#include "batch_plan.h"

#include <gtest/gtest.h>

#include <optional>

namespace rowdecode::testing {
namespace {

using Hand = WorkerPool::Hand;

struct PlanCase {
    const char *name;
    PlanInput input;
    Plan plan;
};

constexpr double kNs = 1e-9, kUs = 1e-6;

// rows, rowWidth, threads, batchSize, rowSeconds, workerSeconds, startSeconds, awake, streaming,
// and for a repeated geometry the last run's batch size and shares; plan: workers, batchSize,
// shares, hand
const PlanCase kCases[] = {
    // Not measured yet: a worker per 16,384 pixels, batches of at most as
    // many pixels, four per worker; judged on pace, threads awake or not.
    {"unmeasured, asleep",
     {512, 512, 15, 0, 0, 0.3 * kUs, kUs, 0, false},
     {15, 9, 1, Hand::kLater}},
    {"unmeasured, awake", {512, 512, 15, 0, 0, 0.3 * kUs, kUs, 3, true}, {15, 9, 1, Hand::kLater}},
    {"unmeasured, 3001 pixels",
     {3001, 0, 16, 0, 0, 0.3 * kUs, kUs, 0, true},
     {1, 751, 1, Hand::kAwake}},
    // 512 rows of 50 ns: 25.6 us, 24.6 once the others begin; an eighth
    // worker would save 0.44 us, less than half again its 0.3. Batches: 19
    // balanced, at most 32 rows of 512 pixels, at least 20 rows of 50 ns.
    {"measured, awake",
     {512, 512, 15, 0, 50 * kNs, 0.3 * kUs, kUs, 8, true},
     {7, 20, 7, Hand::kAwake}},
    // Two threads awake, not worth waking more for after a pause: three
    // workers, batches of 43 balanced, at most 32 rows; in a stream, the
    // others are woken.
    {"measured, a few awake",
     {512, 512, 15, 0, 50 * kNs, 0.3 * kUs, kUs, 2, false},
     {3, 32, 3, Hand::kAwake}},
    {"measured, a few awake, in a stream",
     {512, 512, 15, 0, 50 * kNs, 0.3 * kUs, kUs, 2, true},
     {7, 20, 7, Hand::kWake}},
    {"measured, asleep, in a stream",
     {512, 512, 15, 0, 50 * kNs, 0.3 * kUs, kUs, 0, true},
     {7, 20, 7, Hand::kWake}},
    {"measured, asleep, after a pause",
     {512, 512, 15, 0, 50 * kNs, 0.3 * kUs, kUs, 0, false},
     {1, 32, 1, Hand::kAwake}},
    // 256 rows of 870 ns: 222.7 us, worth a wake-up by itself; workers while
    // 221.7 / (n (n + 1)) >= 1.5 workerSeconds: all 15 at 0.3 us, 9 at 2 us.
    {"measured, long, after a pause",
     {256, 256, 15, 0, 870 * kNs, 0.3 * kUs, kUs, 0, false},
     {15, 5, 15, Hand::kWake}},
    {"measured, long, dearer workers",
     {256, 256, 15, 0, 870 * kNs, 2 * kUs, kUs, 0, false},
     {9, 8, 9, Hand::kWake}},
    {"measured, threads 4",
     {256, 256, 4, 0, 870 * kNs, 0.3 * kUs, kUs, 5, false},
     {4, 16, 4, Hand::kAwake}},
    // 100 rows of 70 ns: 7 us, in batches of at least 15 rows. Workers while
    // n (n + 1) <= 7 / 0.15 when they begin at once: seven, as many as
    // batches. Workers that begin 6.8 us later find 0.2 us left: not worth
    // one. Less than 6 us of work runs alone.
    {"short, workers at once",
     {100, 64, 15, 0, 70 * kNs, 0.1 * kUs, 0, 8, true},
     {7, 15, 7, Hand::kAwake}},
    {"short, workers late",
     {100, 64, 15, 0, 70 * kNs, 0.1 * kUs, 6.8 * kUs, 8, true},
     {1, 25, 1, Hand::kAwake}},
    {"shorter than parallel work",
     {100, 64, 15, 0, 50 * kNs, 0.1 * kUs, 0, 8, true},
     {1, 25, 1, Hand::kAwake}},
    // Batches chosen by the caller: its threads, at most one per batch (and
    // those awake, for a run not worth a wake-up).
    {"caller's batch, one batch",
     {100, 0, 16, 100, 0, 0.3 * kUs, kUs, 0, false},
     {1, 100, 1, Hand::kAwake}},
    {"caller's batches, unmeasured",
     {40, 0, 16, 4, 0, 0.3 * kUs, kUs, 0, false},
     {10, 4, 1, Hand::kLater}},
    {"caller's batches, short, after a pause",
     {40, 0, 16, 4, 10 * kNs, 0.3 * kUs, kUs, 0, false},
     {1, 4, 1, Hand::kAwake}},
    {"caller's batches, awake",
     {40, 0, 16, 4, 10 * kNs, 0.3 * kUs, kUs, 9, false},
     {10, 4, 10, Hand::kAwake}},
    {"caller's batches, one awake",
     {40, 0, 16, 4, 10 * kNs, 0.3 * kUs, kUs, 1, false},
     {2, 4, 2, Hand::kAwake}},
    // Rows of less than a microsecond in all make one batch.
    {"shorter than a batch",
     {32, 32, 15, 0, 30 * kNs, 0.25 * kUs, kUs, 14, true},
     {1, 34, 1, Hand::kAwake}},
    {"one thread", {4096, 4096, 1, 0, 3 * kUs, 0.3 * kUs, kUs, 14, true}, {1, 4, 1, Hand::kAwake}},
    {"no rows", {0, 64, 15, 0, 0, 0.3 * kUs, kUs, 0, false}, {1, 1, 1, Hand::kAwake}},
    // A repeated geometry keeps the batches and shares of the last run while
    // it has no more workers, on threads awake or not, on pace or alone; it
    // deals anew for more workers, or for batches of another size.
    {"repeated, fewer workers",
     {512, 512, 15, 0, 50 * kNs, 0.3 * kUs, kUs, 2, false, 20, 7},
     {3, 20, 7, Hand::kAwake}},
    {"repeated, alone after a pause",
     {512, 512, 15, 0, 50 * kNs, 0.3 * kUs, kUs, 0, false, 20, 7},
     {1, 20, 7, Hand::kAwake}},
    {"repeated, unmeasured",
     {512, 512, 15, 0, 0, 0.3 * kUs, kUs, 0, false, 9, 15},
     {15, 9, 15, Hand::kLater}},
    {"repeated, more workers than shares",
     {512, 512, 15, 0, 50 * kNs, 0.3 * kUs, kUs, 8, true, 32, 3},
     {7, 20, 7, Hand::kAwake}},
    {"repeated, the caller's batches of another size",
     {40, 0, 16, 4, 10 * kNs, 0.3 * kUs, kUs, 9, false, 5, 10},
     {10, 4, 10, Hand::kAwake}},
    {"repeated, the caller's batches",
     {40, 0, 16, 4, 10 * kNs, 0.3 * kUs, kUs, 1, false, 4, 10},
     {2, 4, 10, Hand::kAwake}},
};

TEST(BatchPlan, FollowsTheMeasuredCosts) {
    for (const PlanCase &c : kCases) {
        SCOPED_TRACE(c.name);
        const Plan plan = PlanRun(c.input);
        EXPECT_EQ(plan.workers, c.plan.workers);
        EXPECT_EQ(plan.batchSize, c.plan.batchSize);
        EXPECT_EQ(plan.shares, c.plan.shares);
        EXPECT_EQ(plan.hand, c.plan.hand);
    }
}

// Where worker 0 is: the tasks still to be handed out, the rows it has done
// and the time since its first request.
struct PaceAt {
    int later;
    int64_t done;
    double seconds;
};

struct PaceCase {
    const char *name;
    PlanInput input;
    Plan plan;
    PaceAt at;
    std::optional<PaceDecision> decision;
};

constexpr PlanInput kUnmeasured = {512, 512, 15, 0, 0, 0.3 * kUs, kUs, 0, false};
constexpr Plan kOnPace = {15, 9, 1, Hand::kLater};

const PaceCase kPaceCases[] = {
    // Not yet: less than 10 us, or no row done.
    {"too soon", kUnmeasured, kOnPace, {14, 5, 9 * kUs}, std::nullopt},
    {"no row done", kUnmeasured, kOnPace, {14, 0, 50 * kUs}, std::nullopt},
    // 2 us a row: 1004 us left, worth a wake-up and all 15 workers.
    {"on pace, long", kUnmeasured, kOnPace, {14, 10, 20 * kUs}, PaceDecision{15, 14, Hand::kWake}},
    // 0.1 us a row: 41.2 us left, 40.2 once the others begin: workers while
    // n (n + 1) <= 40.2 / 0.45, nine; threads that are awake only.
    {"on pace, short, awake",
     {512, 512, 15, 0, 0, 0.3 * kUs, kUs, 3, false},
     kOnPace,
     {14, 100, 10 * kUs},
     PaceDecision{9, 8, Hand::kAwake}},
    {"on pace, short, asleep",
     kUnmeasured,
     kOnPace,
     {14, 100, 10 * kUs},
     PaceDecision{1, 0, Hand::kAwake}},
    // The caller's batches: every planned worker.
    {"on pace, the caller's batches",
     {512, 512, 10, 4, 0, 0.3 * kUs, kUs, 3, false},
     {10, 4, 1, Hand::kLater},
     {9, 100, 10 * kUs},
     PaceDecision{10, 9, Hand::kAwake}},
    // A run begun on awake threads wakes sleeping ones for the tasks left
    // only when the rows left pay for it.
    {"begun awake, long",
     {512, 512, 15, 0, 50 * kNs, 0.3 * kUs, kUs, 3, false},
     {7, 20, 7, Hand::kWake},
     {3, 10, 20 * kUs},
     PaceDecision{7, 3, Hand::kWake}},
    {"begun awake, short",
     {512, 512, 15, 0, 50 * kNs, 0.3 * kUs, kUs, 3, false},
     {7, 20, 7, Hand::kWake},
     {3, 100, 10 * kUs},
     PaceDecision{7, 0, Hand::kWake}},
};

TEST(BatchPlan, Worker0DecidesOnItsPace) {
    for (const PaceCase &c : kPaceCases) {
        SCOPED_TRACE(c.name);
        const std::optional<PaceDecision> decision =
            DecideOnPace(c.input, c.plan, c.at.later, c.at.done, c.at.seconds);
        ASSERT_EQ(decision.has_value(), c.decision.has_value());
        if (!decision) continue;
        EXPECT_EQ(decision->workers, c.decision->workers);
        EXPECT_EQ(decision->tasks, c.decision->tasks);
        EXPECT_EQ(decision->hand, c.decision->hand);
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
