// What the job system keeps of its measurements: a row's cost that load,
// cold caches and a first run cannot inflate for long, and a worker's cost
// that runs held up by the machine cannot make prohibitive.
#include "run_costs.h"

#include <gtest/gtest.h>

#include <cmath>

namespace rowdecode::testing {
namespace {

constexpr double kNs = 1e-9, kUs = 1e-6;

const JobKind kRgb{nullptr, 1, 1, 512};

// A kind's first pace (its rows possibly never touched before) counts only
// once a second has come; then a lower pace is taken at once and a higher
// one raises the cost by a 32nd at most, however many such runs come.
TEST(RunCosts, ARowCostsTheLeastPaceRisingSlowly) {
    RunCosts costs;
    costs.RowsMeasured(kRgb, 900 * kNs, true);
    EXPECT_EQ(costs.RowSeconds(kRgb), 0);
    costs.RowsMeasured(kRgb, 40 * kNs, true);
    EXPECT_FLOAT_EQ(costs.RowSeconds(kRgb), 40 * kNs);
    for (int run = 1; run <= 4; ++run) {
        costs.RowsMeasured(kRgb, 900 * kNs, true);
        EXPECT_NEAR(costs.RowSeconds(kRgb), 40 * kNs * std::pow(33.0 / 32, run), 1e-3 * kNs);
    }
    costs.RowsMeasured(kRgb, 30 * kNs, true);
    EXPECT_FLOAT_EQ(costs.RowSeconds(kRgb), 30 * kNs);
    // Another kind is measured apart.
    EXPECT_EQ(costs.RowSeconds({nullptr, 1, 1, 1024}), 0);
}

// A pace beside other workers only ever lowers a measured cost: it neither
// stands for a first measurement nor raises one, so that runs of several
// workers bring down a cost that cold first runs set too high.
TEST(RunCosts, APaceBesideOthersOnlyLowersTheCost) {
    RunCosts costs;
    costs.RowsMeasured(kRgb, 20 * kNs, false);
    EXPECT_EQ(costs.RowSeconds(kRgb), 0);
    costs.RowsMeasured(kRgb, 900 * kNs, true);
    costs.RowsMeasured(kRgb, 20 * kNs, false);
    EXPECT_EQ(costs.RowSeconds(kRgb), 0);
    costs.RowsMeasured(kRgb, 400 * kNs, true);
    EXPECT_FLOAT_EQ(costs.RowSeconds(kRgb), 400 * kNs);
    costs.RowsMeasured(kRgb, 60 * kNs, false);
    EXPECT_FLOAT_EQ(costs.RowSeconds(kRgb), 60 * kNs);
    costs.RowsMeasured(kRgb, 500 * kNs, false);
    EXPECT_FLOAT_EQ(costs.RowSeconds(kRgb), 60 * kNs);
}

// The costs of a worker are the medians of the last runs' measurements,
// each bounded: a few runs that the machine held up do not move them, and
// however many do, a worker never looks dearer than the bounds.
TEST(RunCosts, AWorkerCostsTheBoundedMedianOfTheLastRuns) {
    RunCosts costs;
    const RunCosts::WorkerCosts first = costs.Workers();
    EXPECT_GT(first.workerSeconds, 0);
    EXPECT_GT(first.startSeconds, 0);
    for (int run = 0; run < 16; ++run) costs.WorkersMeasured(0.2 * kUs, 0.4 * kUs);
    for (int run = 0; run < 7; ++run) costs.WorkersMeasured(50 * kUs, 300 * kUs);
    EXPECT_FLOAT_EQ(costs.Workers().workerSeconds, 0.2 * kUs);
    EXPECT_FLOAT_EQ(costs.Workers().startSeconds, 0.4 * kUs);
    for (int run = 0; run < 16; ++run) costs.WorkersMeasured(50 * kUs, 300 * kUs);
    EXPECT_LE(costs.Workers().workerSeconds, 0.5 * kUs);
    EXPECT_LE(costs.Workers().startSeconds, 2 * kUs);
    for (int run = 0; run < 16; ++run) costs.WorkersMeasured(0, 0);
    EXPECT_GT(costs.Workers().workerSeconds, 0);
}

}  // namespace
}  // namespace rowdecode::testing
