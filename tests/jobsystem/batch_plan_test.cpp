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

const PlanCase kCases[] = {
    // Not measured yet: a worker per 16,384 pixels, batches of at most as
    // many pixels, four per worker; judged on pace, threads awake or not.
    {"unmeasured, asleep",
     {.rows = 512, .rowWidth = 512, .threads = 15, .workerSeconds = 0.3 * kUs, .startSeconds = kUs},
     {.workers = 15, .batchSize = 9, .shares = 1, .hand = Hand::kLater}},
    {"unmeasured, awake",
     {.rows = 512,
      .rowWidth = 512,
      .threads = 15,
      .workerSeconds = 0.3 * kUs,
      .startSeconds = kUs,
      .awakeThreads = 3,
      .streaming = true},
     {.workers = 15, .batchSize = 9, .shares = 1, .hand = Hand::kLater}},
    {"unmeasured, 3001 pixels",
     {.rows = 3001,
      .threads = 16,
      .workerSeconds = 0.3 * kUs,
      .startSeconds = kUs,
      .streaming = true},
     {.workers = 1, .batchSize = 751, .shares = 1, .hand = Hand::kAwake}},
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
     {.workers = 7, .batchSize = 20, .shares = 7, .hand = Hand::kAwake}},
    // Two threads awake, not worth waking more for after a pause: three
    // workers, batches of 43 balanced, at most 32 rows; in a stream, the
    // others are woken.
    {"measured, a few awake",
     {.rows = 512,
      .rowWidth = 512,
      .threads = 15,
      .rowSeconds = 50 * kNs,
      .workerSeconds = 0.3 * kUs,
      .startSeconds = kUs,
      .awakeThreads = 2},
     {.workers = 3, .batchSize = 32, .shares = 3, .hand = Hand::kAwake}},
    {"measured, a few awake, in a stream",
     {.rows = 512,
      .rowWidth = 512,
      .threads = 15,
      .rowSeconds = 50 * kNs,
      .workerSeconds = 0.3 * kUs,
      .startSeconds = kUs,
      .awakeThreads = 2,
      .streaming = true},
     {.workers = 7, .batchSize = 20, .shares = 7, .hand = Hand::kWake}},
    {"measured, asleep, in a stream",
     {.rows = 512,
      .rowWidth = 512,
      .threads = 15,
      .rowSeconds = 50 * kNs,
      .workerSeconds = 0.3 * kUs,
      .startSeconds = kUs,
      .streaming = true},
     {.workers = 7, .batchSize = 20, .shares = 7, .hand = Hand::kWake}},
    {"measured, asleep, after a pause",
     {.rows = 512,
      .rowWidth = 512,
      .threads = 15,
      .rowSeconds = 50 * kNs,
      .workerSeconds = 0.3 * kUs,
      .startSeconds = kUs},
     {.workers = 1, .batchSize = 32, .shares = 1, .hand = Hand::kAwake}},
    // 256 rows of 870 ns: 222.7 us, worth a wake-up by itself; workers while
    // 221.7 / (n (n + 1)) >= 1.5 workerSeconds: all 15 at 0.3 us, 9 at 2 us.
    {"measured, long, after a pause",
     {.rows = 256,
      .rowWidth = 256,
      .threads = 15,
      .rowSeconds = 870 * kNs,
      .workerSeconds = 0.3 * kUs,
      .startSeconds = kUs},
     {.workers = 15, .batchSize = 5, .shares = 15, .hand = Hand::kWake}},
    {"measured, long, dearer workers",
     {.rows = 256,
      .rowWidth = 256,
      .threads = 15,
      .rowSeconds = 870 * kNs,
      .workerSeconds = 2 * kUs,
      .startSeconds = kUs},
     {.workers = 9, .batchSize = 8, .shares = 9, .hand = Hand::kWake}},
    {"measured, threads 4",
     {.rows = 256,
      .rowWidth = 256,
      .threads = 4,
      .rowSeconds = 870 * kNs,
      .workerSeconds = 0.3 * kUs,
      .startSeconds = kUs,
      .awakeThreads = 5},
     {.workers = 4, .batchSize = 16, .shares = 4, .hand = Hand::kAwake}},
    // 100 rows of 70 ns: 7 us, in batches of at least 15 rows. Workers while
    // n (n + 1) <= 7 / 0.15 when they begin at once: seven, as many as
    // batches. Workers that begin 6.8 us later find 0.2 us left: not worth
    // one. Less than 6 us of work runs alone.
    {"short, workers at once",
     {.rows = 100,
      .rowWidth = 64,
      .threads = 15,
      .rowSeconds = 70 * kNs,
      .workerSeconds = 0.1 * kUs,
      .awakeThreads = 8,
      .streaming = true},
     {.workers = 7, .batchSize = 15, .shares = 7, .hand = Hand::kAwake}},
    {"short, workers late",
     {.rows = 100,
      .rowWidth = 64,
      .threads = 15,
      .rowSeconds = 70 * kNs,
      .workerSeconds = 0.1 * kUs,
      .startSeconds = 6.8 * kUs,
      .awakeThreads = 8,
      .streaming = true},
     {.workers = 1, .batchSize = 25, .shares = 1, .hand = Hand::kAwake}},
    {"shorter than parallel work",
     {.rows = 100,
      .rowWidth = 64,
      .threads = 15,
      .rowSeconds = 50 * kNs,
      .workerSeconds = 0.1 * kUs,
      .awakeThreads = 8,
      .streaming = true},
     {.workers = 1, .batchSize = 25, .shares = 1, .hand = Hand::kAwake}},
    // Batches chosen by the caller: its threads, at most one per batch (and
    // those awake, for a run not worth a wake-up).
    {"caller's batch, one batch",
     {.rows = 100,
      .threads = 16,
      .batchSize = 100,
      .workerSeconds = 0.3 * kUs,
      .startSeconds = kUs},
     {.workers = 1, .batchSize = 100, .shares = 1, .hand = Hand::kAwake}},
    {"caller's batches, unmeasured",
     {.rows = 40, .threads = 16, .batchSize = 4, .workerSeconds = 0.3 * kUs, .startSeconds = kUs},
     {.workers = 10, .batchSize = 4, .shares = 1, .hand = Hand::kLater}},
    {"caller's batches, short, after a pause",
     {.rows = 40,
      .threads = 16,
      .batchSize = 4,
      .rowSeconds = 10 * kNs,
      .workerSeconds = 0.3 * kUs,
      .startSeconds = kUs},
     {.workers = 1, .batchSize = 4, .shares = 1, .hand = Hand::kAwake}},
    {"caller's batches, awake",
     {.rows = 40,
      .threads = 16,
      .batchSize = 4,
      .rowSeconds = 10 * kNs,
      .workerSeconds = 0.3 * kUs,
      .startSeconds = kUs,
      .awakeThreads = 9},
     {.workers = 10, .batchSize = 4, .shares = 10, .hand = Hand::kAwake}},
    {"caller's batches, one awake",
     {.rows = 40,
      .threads = 16,
      .batchSize = 4,
      .rowSeconds = 10 * kNs,
      .workerSeconds = 0.3 * kUs,
      .startSeconds = kUs,
      .awakeThreads = 1},
     {.workers = 2, .batchSize = 4, .shares = 2, .hand = Hand::kAwake}},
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
     {.workers = 1, .batchSize = 34, .shares = 1, .hand = Hand::kAwake}},
    {"one thread",
     {.rows = 4096,
      .rowWidth = 4096,
      .rowSeconds = 3 * kUs,
      .workerSeconds = 0.3 * kUs,
      .startSeconds = kUs,
      .awakeThreads = 14,
      .streaming = true},
     {.workers = 1, .batchSize = 4, .shares = 1, .hand = Hand::kAwake}},
    {"no rows",
     {.rowWidth = 64, .threads = 15, .workerSeconds = 0.3 * kUs, .startSeconds = kUs},
     {.workers = 1, .batchSize = 1, .shares = 1, .hand = Hand::kAwake}},
    // A repeated geometry keeps the batches and shares of the last run while
    // it has no more workers, on threads awake or not, on pace or alone; it
    // deals anew for more workers, or for batches of another size.
    {"repeated, fewer workers",
     {.rows = 512,
      .rowWidth = 512,
      .threads = 15,
      .rowSeconds = 50 * kNs,
      .workerSeconds = 0.3 * kUs,
      .startSeconds = kUs,
      .awakeThreads = 2,
      .repeatBatchSize = 20,
      .repeatShares = 7},
     {.workers = 3, .batchSize = 20, .shares = 7, .hand = Hand::kAwake}},
    {"repeated, alone after a pause",
     {.rows = 512,
      .rowWidth = 512,
      .threads = 15,
      .rowSeconds = 50 * kNs,
      .workerSeconds = 0.3 * kUs,
      .startSeconds = kUs,
      .repeatBatchSize = 20,
      .repeatShares = 7},
     {.workers = 1, .batchSize = 20, .shares = 7, .hand = Hand::kAwake}},
    {"repeated, unmeasured",
     {.rows = 512,
      .rowWidth = 512,
      .threads = 15,
      .workerSeconds = 0.3 * kUs,
      .startSeconds = kUs,
      .repeatBatchSize = 9,
      .repeatShares = 15},
     {.workers = 15, .batchSize = 9, .shares = 15, .hand = Hand::kLater}},
    {"repeated, more workers than shares",
     {.rows = 512,
      .rowWidth = 512,
      .threads = 15,
      .rowSeconds = 50 * kNs,
      .workerSeconds = 0.3 * kUs,
      .startSeconds = kUs,
      .awakeThreads = 8,
      .streaming = true,
      .repeatBatchSize = 32,
      .repeatShares = 3},
     {.workers = 7, .batchSize = 20, .shares = 7, .hand = Hand::kAwake}},
    {"repeated, the caller's batches of another size",
     {.rows = 40,
      .threads = 16,
      .batchSize = 4,
      .rowSeconds = 10 * kNs,
      .workerSeconds = 0.3 * kUs,
      .startSeconds = kUs,
      .awakeThreads = 9,
      .repeatBatchSize = 5,
      .repeatShares = 10},
     {.workers = 10, .batchSize = 4, .shares = 10, .hand = Hand::kAwake}},
    {"repeated, the caller's batches",
     {.rows = 40,
      .threads = 16,
      .batchSize = 4,
      .rowSeconds = 10 * kNs,
      .workerSeconds = 0.3 * kUs,
      .startSeconds = kUs,
      .awakeThreads = 1,
      .repeatBatchSize = 4,
      .repeatShares = 10},
     {.workers = 2, .batchSize = 4, .shares = 10, .hand = Hand::kAwake}},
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

constexpr PlanInput kUnmeasured = {
    .rows = 512, .rowWidth = 512, .threads = 15, .workerSeconds = 0.3 * kUs, .startSeconds = kUs};
constexpr Plan kOnPace = {.workers = 15, .batchSize = 9, .shares = 1, .hand = Hand::kLater};

const PaceCase kPaceCases[] = {
    // Not yet: less than 10 us, or no row done.
    {"too soon", kUnmeasured, kOnPace, {.later = 14, .done = 5, .seconds = 9 * kUs}, std::nullopt},
    {"no row done",
     kUnmeasured,
     kOnPace,
     {.later = 14, .done = 0, .seconds = 50 * kUs},
     std::nullopt},
    // 2 us a row: 1004 us left, worth a wake-up and all 15 workers.
    {"on pace, long",
     kUnmeasured,
     kOnPace,
     {.later = 14, .done = 10, .seconds = 20 * kUs},
     PaceDecision{.workers = 15, .tasks = 14, .hand = Hand::kWake}},
    // 0.1 us a row: 41.2 us left, 40.2 once the others begin: workers while
    // n (n + 1) <= 40.2 / 0.45, nine; threads that are awake only.
    {"on pace, short, awake",
     {.rows = 512,
      .rowWidth = 512,
      .threads = 15,
      .workerSeconds = 0.3 * kUs,
      .startSeconds = kUs,
      .awakeThreads = 3},
     kOnPace,
     {.later = 14, .done = 100, .seconds = 10 * kUs},
     PaceDecision{.workers = 9, .tasks = 8, .hand = Hand::kAwake}},
    {"on pace, short, asleep",
     kUnmeasured,
     kOnPace,
     {.later = 14, .done = 100, .seconds = 10 * kUs},
     PaceDecision{.workers = 1, .tasks = 0, .hand = Hand::kAwake}},
    // The caller's batches: every planned worker.
    {"on pace, the caller's batches",
     {.rows = 512,
      .rowWidth = 512,
      .threads = 10,
      .batchSize = 4,
      .workerSeconds = 0.3 * kUs,
      .startSeconds = kUs,
      .awakeThreads = 3},
     {.workers = 10, .batchSize = 4, .shares = 1, .hand = Hand::kLater},
     {.later = 9, .done = 100, .seconds = 10 * kUs},
     PaceDecision{.workers = 10, .tasks = 9, .hand = Hand::kAwake}},
    // A run begun on awake threads wakes sleeping ones for the tasks left
    // only when the rows left pay for it.
    {"begun awake, long",
     {.rows = 512,
      .rowWidth = 512,
      .threads = 15,
      .rowSeconds = 50 * kNs,
      .workerSeconds = 0.3 * kUs,
      .startSeconds = kUs,
      .awakeThreads = 3},
     {.workers = 7, .batchSize = 20, .shares = 7, .hand = Hand::kWake},
     {.later = 3, .done = 10, .seconds = 20 * kUs},
     PaceDecision{.workers = 7, .tasks = 3, .hand = Hand::kWake}},
    {"begun awake, short",
     {.rows = 512,
      .rowWidth = 512,
      .threads = 15,
      .rowSeconds = 50 * kNs,
      .workerSeconds = 0.3 * kUs,
      .startSeconds = kUs,
      .awakeThreads = 3},
     {.workers = 7, .batchSize = 20, .shares = 7, .hand = Hand::kWake},
     {.later = 3, .done = 100, .seconds = 10 * kUs},
     PaceDecision{.workers = 7, .tasks = 0, .hand = Hand::kWake}},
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
