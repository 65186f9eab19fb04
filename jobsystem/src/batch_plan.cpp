#include "batch_plan.h"

#include <algorithm>

namespace rowdecode {
namespace {

using Hand = WorkerPool::Hand;

// Before the cost of a job's rows has been measured, a worker is brought in
// for every kPixelsPerWorker pixels.
constexpr int64_t kPixelsPerWorker = 16384;
// A batch holds at most kPixelsPerBatch pixels and costs at least
// kLeastBatchSeconds, so that the service calls of a batch vanish next to
// its rows; there are about kBatchesPerWorker batches per worker or more, for
// the workers to balance by stealing.
constexpr int64_t kPixelsPerBatch = 16384;
constexpr double kLeastBatchSeconds = 1e-6;
constexpr int64_t kBatchesPerWorker = 4;
// Waking a sleeping thread holds the waker in a system call and the thread
// begins much later: worth it for a run alone only when the work is at least
// ten times the waker's cost.
constexpr double kWorthAWakeSeconds = 100e-6;
// Going parallel costs a run more than what each worker costs: worker 0 hands
// out the tasks before it begins and slows beside the others, and a worker
// that begins late finds batches of a microsecond or more left to take. A
// job of less work than this runs on worker 0 alone.
constexpr double kLeastParallelSeconds = 6e-6;

int64_t CeilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

// Rows per batch for workers workers: balanced, within the pixels of a batch,
// and (when the cost of a row is known) no cheaper than the least batch.
int32_t BatchRows(int32_t rows, int64_t rowPixels, int workers, double rowSeconds) {
    const int64_t balanced = CeilDiv(std::max(rows, 1), workers * kBatchesPerWorker);
    const int64_t least =
        rowSeconds > 0 ? static_cast<int64_t>(kLeastBatchSeconds / rowSeconds) + 1 : 1;
    const int64_t largest = std::max(CeilDiv(kPixelsPerBatch, rowPixels), least);
    return static_cast<int32_t>(std::clamp<int64_t>(balanced, least, largest));
}

bool WorthAWake(double seconds) { return seconds >= kWorthAWakeSeconds; }

}  // namespace

// A worker more is brought in when it shortens the run by half its cost or
// more: a smaller gain is within the noise of the measurements.
int WorkersFor(double seconds, double workerSeconds, int most) {
    const auto cost = [&](int n) { return seconds / n + (n - 1) * workerSeconds; };
    int n = 1;
    while (n < most && cost(n + 1) + workerSeconds / 2 <= cost(n)) ++n;
    return n;
}

Plan PlanRun(const PlanInput &in) {
    const int64_t rowPixels = std::max(in.rowWidth, 1);
    const bool measured = in.rowSeconds > 0;
    const double work = in.rows * in.rowSeconds;
    Plan plan;
    if (in.batchSize > 0) {
        plan.workers = in.threads;
    } else if (measured) {
        // The others begin startSeconds after worker 0: they share what is left.
        plan.workers =
            work < kLeastParallelSeconds
                ? 1
                : WorkersFor(std::max(work - in.startSeconds, 0.0), in.workerSeconds, in.threads);
    } else {
        plan.workers = static_cast<int>(
            std::clamp<int64_t>(in.rows * rowPixels / kPixelsPerWorker, 1, in.threads));
    }
    // Rows not measured yet are judged by worker 0's pace, which it measures
    // alone. Threads that are awake (or waking) take their tasks at once.
    // Sleeping ones are worth waking at once for a run that pays for the
    // wake-up by itself, or for runs that follow one another: the threads
    // woken now are still awake for the next. Any other run has the threads
    // that are awake, so that no worker's share waits for a thread that
    // never comes.
    if (plan.workers > 1) {
        if (!measured) {
            plan.hand = Hand::kLater;
        } else if (in.awakeThreads >= plan.workers - 1) {
            plan.hand = Hand::kAwake;
        } else if (WorthAWake(work) || in.streaming) {
            plan.hand = Hand::kWake;
        } else {
            plan.workers = 1 + in.awakeThreads;
        }
    }
    plan.batchSize = in.batchSize > 0 ? in.batchSize
                                      : BatchRows(in.rows, rowPixels, plan.workers, in.rowSeconds);
    // No more workers than batches: a job of one batch runs on worker 0 alone.
    const int64_t batches = CeilDiv(in.rows, plan.batchSize);
    plan.workers = static_cast<int>(std::clamp<int64_t>(batches, 1, plan.workers));
    if (plan.workers == 1) plan.hand = Hand::kAwake;
    // A run that repeats the geometry of the last one keeps its batches and
    // shares while it has no more workers than shares: each worker begins on
    // the rows it had then, which its cache may still hold, and the shares
    // of workers it lacks are stolen. A new geometry run on worker 0's pace
    // gives worker 0 every batch, for the workers it brings in to share out;
    // any other run deals a share to each worker.
    const bool keep = in.repeatShares >= plan.workers &&
                      (in.batchSize == 0 || in.batchSize == in.repeatBatchSize);
    if (keep) {
        plan.batchSize = in.repeatBatchSize;
        plan.shares = in.repeatShares;
    } else {
        plan.shares = plan.hand == Hand::kLater ? 1 : plan.workers;
    }
    return plan;
}

// The rows left are those that worker 0 has not finished (awake workers may
// have taken some, the others none). Sleeping threads are woken only for rows
// left that pay for a wake-up. A run begun on pace brings in as many workers
// as the rows left pay for (all of them when the caller chose the batches);
// any other run has its workers from the start and hands out to sleeping
// threads the tasks that found no awake one, or drops them.
std::optional<PaceDecision> DecideOnPace(const PlanInput &input, const Plan &plan, int later,
                                         int64_t done, double seconds) {
    const std::chrono::duration<double> spent(seconds);
    if (done == 0 || spent < kPaceTime) return {};
    const double left =
        seconds / static_cast<double>(done) * static_cast<double>(input.rows - done);
    const bool wake = WorthAWake(left);
    if (plan.hand != Hand::kLater) return PaceDecision{plan.workers, wake ? later : 0, Hand::kWake};
    const int count = input.batchSize > 0 ? plan.workers
                                          : WorkersFor(std::max(left - input.startSeconds, 0.0),
                                                       input.workerSeconds, plan.workers);
    if (count < 2 || (!wake && input.awakeThreads == 0)) return PaceDecision{1, 0, Hand::kAwake};
    return PaceDecision{count, count - 1, wake ? Hand::kWake : Hand::kAwake};
}

}  // namespace rowdecode
