/*
 * Loads each of the two job libraries on first use and keeps it for the rest of the process, so
 * tests share one binding. Expected surfaces come from the in-process host instead, for comparison
 * byte by byte. The probe runs check both the run's result and the counters that the workers left
 * in the shared block.
 */
#include "library_runs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "probe.h"

namespace rowdecode::testing {

const JobLibrary &Library() {
    static const JobLibrary library = JobLibrary::Load(ROWDECODE_LIBRARY_PATH);
    return library;
}

std::vector<Rgba32> Reference(TestImage image, std::optional<Abort> *abort) {
    RowDecodeJob record = image.Record();
    TestHost host;
    // The image is a copy, so the caller's surface stays undecoded and can serve for further runs.
    host.batches = {{0, image.height}};
    const std::optional<Abort> result = host.Run(record);
    if (abort) *abort = result;
    return image.surface;
}

bool SameSurface(const std::vector<Rgba32> &a, const std::vector<Rgba32> &b) {
    // Sizes are compared first, so memcmp never reads past the shorter surface.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Rgba32)) == 0;
}

const JobLibrary &Probe() {
    static const JobLibrary library = JobLibrary::Load(PROBE_LIBRARY_PATH);
    return library;
}

void ExpectEveryRowOnce(int threads, int32_t batchSize) {
    ProbeRun probe(kProbeTally, threads, 3001);
    const RunResult result = Probe().Run(probe.job, {threads, batchSize});
    EXPECT_TRUE(result.completed);
    EXPECT_EQ(result.rowsDecoded, 3001);
    int wrong = 0;
    // Goes past the job's end: tallies 3001 to 4095 must still be 0.
    for (int32_t i = 0; i < kProbeMaxRows; ++i)
        wrong += probe.block->tally[i].load() != (i < 3001 ? 1 : 0);
    EXPECT_EQ(wrong, 0);
}

// The probe's worker number must equal threads, since its workers wait until exactly that many
// have arrived.
RunResult AbortOneRun(ProbeRun &probe, int threads) {
    const RunResult result = Probe().Run(probe.job, {threads, 4});
    EXPECT_FALSE(result.completed);
    EXPECT_EQ(result.message, "worker 0");
    EXPECT_EQ(probe.block->batchesAfterAbort.load(), 0);
    // Worker 0 aborts holding its second batch, which is not counted: with 4 threads, 20 rows are
    // handed out and 16 count.
    EXPECT_EQ(result.rowsDecoded, 4 * threads);
    return result;
}

void LetTheWorkersSleep() { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }

}  // namespace rowdecode::testing
