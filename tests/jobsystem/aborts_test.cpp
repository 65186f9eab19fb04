// Aborts on real worker threads: the library's own and the host's, on one
// worker while the others hold batches, several at once, and after the pool
// has slept.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "library_runs.h"
#include "probe.h"

namespace rowdecode::testing {
namespace {

// The last row runs off the end of the surface: the library's check aborts
// the job, the run reports the library's texts, and on one thread every pixel
// stored before the failing one stays, exactly as with an unrestricted host.
TEST(JobLibrary, AbortReportsTheLibrarysTextsAndKeepsStoredPixels) {
    TestImage image(PixelMode::Rgb, 1, 64, 40);
    image.surface.resize(static_cast<size_t>(image.stride) * (image.originY + image.height - 1) +
                         image.originX + 20);
    std::optional<Abort> expectedAbort;
    const std::vector<Rgba32> expected = Reference(image, &expectedAbort);
    ASSERT_TRUE(expectedAbort);
    ASSERT_EQ(expectedAbort->message, ROWDECODE_MESSAGE_LENGTH);

    for (int threads : {1, 16}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        TestImage run = image;
        const RunResult result = Library().Run(run.Description(), {threads, 1});
        EXPECT_FALSE(result.completed);
        EXPECT_EQ(result.exceptionType, expectedAbort->exceptionType);
        EXPECT_EQ(result.message, expectedAbort->message);
        EXPECT_LT(result.rowsDecoded, image.height);
        if (threads == 1) {
            EXPECT_EQ(result.rowsDecoded, image.height - 1);
            EXPECT_TRUE(SameSurface(run.surface, expected));
        }
    }
}

// A write to a read-only array reaches the host, which refuses it with an
// abort of its own; nothing is stored, since every row's first write fails.
TEST(JobLibrary, HostRefusesAWriteToAReadOnlySurface) {
    TestImage image(PixelMode::Grey, 1, 32, 24);
    const std::vector<Rgba32> before = image.surface;
    JobDescription job = image.Description();
    job.surface.access = Access::ReadOnly;
    const RunResult result = Library().Run(job, {8, 1});
    EXPECT_FALSE(result.completed);
    EXPECT_EQ(result.exceptionType, kAccessRefusedType);
    EXPECT_EQ(result.message, "The job may not write to surface: it is read-only.");
    EXPECT_EQ(result.rowsDecoded, 0);
    EXPECT_TRUE(SameSurface(image.surface, before));
}

// Worker 0 aborts while every other worker holds a batch: once the abort has
// unwound, no worker is handed another batch, the run reports worker 0's texts
// (copied from its stack before it unwound), and the rows of the batches that
// the workers finished (worker 0 its first, each other one the batch it held)
// count as decoded.
TEST(JobLibrary, AbortOnOneWorkerStopsAllOthers) {
    for (int threads : {1, 2, 8, 16}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        ProbeRun probe(kProbeAbortOne, threads, threads * 40);
        const RunResult result = Probe().Run(probe.job, {threads, 4});
        EXPECT_FALSE(result.completed);
        EXPECT_EQ(result.exceptionType, kProbeAbortType);
        EXPECT_EQ(result.message, "worker 0");
        EXPECT_EQ(probe.block->unwound.load(), 1);
        EXPECT_EQ(probe.block->batchesAfterAbort.load(), 0);
        EXPECT_EQ(result.rowsDecoded, 4 * threads);
    }
}

TEST(JobLibrary, FirstOfSeveralAbortsIsReported) {
    ProbeRun probe(kProbeAbortInTurn, 8, 8 * 40);
    const RunResult result = Probe().Run(probe.job, {8, 4});
    EXPECT_FALSE(result.completed);
    EXPECT_EQ(result.message, "worker 0");
    EXPECT_EQ(probe.block->unwound.load(), 8);
    EXPECT_EQ(result.rowsDecoded, 4);
}

// Aborts that come when the workers have slept: the probe's abort while all
// workers hold a batch, and the library's own on a surface too short, on the
// first batches; the runs after them are untouched.
TEST(JobLibrary, AbortsAfterThePoolHasSlept) {
    TestImage image(PixelMode::Rgb, 1, 512, 200);
    const std::vector<Rgba32> expected = Reference(image);
    TestImage shortSurface = image;
    shortSurface.surface.resize(1000);
    for (int repeat = 0; repeat < 5; ++repeat) {
        LetTheWorkersSleep();
        ProbeRun probe(kProbeAbortOne, 16, 16 * 40);
        AbortOneRun(probe, 16);
        LetTheWorkersSleep();
        TestImage aborting = shortSurface;
        const RunResult aborted = Library().Run(aborting.Description(), {16, 0});
        EXPECT_FALSE(aborted.completed);
        EXPECT_EQ(aborted.message, ROWDECODE_MESSAGE_LENGTH);
        LetTheWorkersSleep();
        TestImage run = image;
        const RunResult result = Library().Run(run.Description(), {16, 0});
        EXPECT_TRUE(result.completed);
        EXPECT_TRUE(SameSurface(run.surface, expected));
    }
}

}  // namespace
}  // namespace rowdecode::testing
