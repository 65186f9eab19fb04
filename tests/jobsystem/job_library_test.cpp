// The job system end to end: the built job library (and the probe libraries)
// loaded by path, run on real worker threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "live_threads.h"
#include "probe.h"
#include "probe_run.h"
#include "rowdecode/job_system.h"
#include "test_host.h"
#include "test_image.h"
#include "view_ranges.h"

namespace rowdecode::testing {
namespace {

const JobLibrary &Library() {
    static const JobLibrary library = JobLibrary::Load(ROWDECODE_LIBRARY_PATH);
    return library;
}

std::vector<Rgba32> Reference(TestImage image, std::optional<Abort> *abort = nullptr) {
    RowDecodeJob record = image.Record();
    TestHost host;
    host.batches = {{0, image.height}};
    const std::optional<Abort> result = host.Run(record);
    if (abort) *abort = result;
    return image.surface;
}

bool SameSurface(const std::vector<Rgba32> &a, const std::vector<Rgba32> &b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Rgba32)) == 0;
}

// ---- every mode, any thread count ------------------------------------------

struct ModeCase {
    PixelMode mode;
    int32_t sampleBytes;
};

class EveryMode : public ::testing::TestWithParam<ModeCase> {};

// The patched ranges never refuse an access of the job's own rows: on any
// number of threads and batch size the surface is byte for byte that of one
// unrestricted batch, and the range service hands out every row once.
TEST_P(EveryMode, MatchesOneUnrestrictedBatchOnAnyThreadCount) {
    const TestImage image(GetParam().mode, GetParam().sampleBytes, 203, 61);
    const std::vector<Rgba32> expected = Reference(image);
    ASSERT_FALSE(SameSurface(expected, image.surface)) << "the reference decoded nothing";
    for (int threads : {1, 2, 4, 8, 16}) {
        for (int32_t batchSize : {0, 1, 5}) {
            SCOPED_TRACE("threads " + std::to_string(threads) + ", batch size " +
                         std::to_string(batchSize));
            TestImage run = image;
            const RunResult result = Library().Run(run.Description(), {threads, batchSize});
            EXPECT_TRUE(result.completed) << result.exceptionType << ": " << result.message;
            EXPECT_EQ(result.rowsDecoded, image.height);
            EXPECT_TRUE(SameSurface(run.surface, expected));
        }
    }
}

std::string ModeCaseName(const ::testing::TestParamInfo<ModeCase> &info) {
    static const char *const names[] = {"RgbFloat", "GreyFloat", "Rgb",     "Cmyk",
                                        "Bitmap",   "Grey",      "Indexed", "Lab"};
    return std::string(names[static_cast<int>(info.param.mode)]) + "_" +
           std::to_string(info.param.sampleBytes);
}

INSTANTIATE_TEST_SUITE_P(
    JobLibrary, EveryMode,
    ::testing::Values(ModeCase{PixelMode::RgbFloat, 4}, ModeCase{PixelMode::GreyFloat, 4},
                      ModeCase{PixelMode::Rgb, 1}, ModeCase{PixelMode::Rgb, 2},
                      ModeCase{PixelMode::Cmyk, 1}, ModeCase{PixelMode::Cmyk, 2},
                      ModeCase{PixelMode::Bitmap, 1}, ModeCase{PixelMode::Bitmap, 2},
                      ModeCase{PixelMode::Grey, 1}, ModeCase{PixelMode::Grey, 2},
                      ModeCase{PixelMode::Indexed, 1}, ModeCase{PixelMode::Lab, 1},
                      ModeCase{PixelMode::Lab, 2}),
    ModeCaseName);

TEST(JobLibrary, DefaultThreadsAndNoRowsComplete) {
    TestImage image(PixelMode::Grey, 1, 40, 30);
    const std::vector<Rgba32> expected = Reference(image);
    TestImage run = image;
    RunResult result = Library().Run(run.Description());
    EXPECT_TRUE(result.completed);
    EXPECT_EQ(result.rowsDecoded, 30);
    EXPECT_TRUE(SameSurface(run.surface, expected));

    JobDescription none = run.Description();
    none.rows = 0;
    result = Library().Run(none, {4, 0});
    EXPECT_TRUE(result.completed);
    EXPECT_EQ(result.rowsDecoded, 0);
}

// ---- aborts -------------------------------------------------------------------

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

// Read-write planes are read like read-only ones.
TEST(JobLibrary, ReadWritePlanesAreReadInline) {
    TestImage image(PixelMode::Cmyk, 1, 32, 24);
    const std::vector<Rgba32> expected = Reference(image);
    JobDescription job = image.Description();
    for (HostArray &plane : job.planes) plane.access = Access::ReadWrite;
    job.colourTable.access = Access::ReadWrite;
    EXPECT_TRUE(Library().Run(job, {4, 3}).completed);
    EXPECT_TRUE(SameSurface(image.surface, expected));
}

// ---- rows that stray ----------------------------------------------------------

struct StrayCase {
    const char *name;
    int32_t originX, originY, rowWidth, surfaceStride;
    const char *message;
};

// The texts with which the rows of job abort, each row run by itself through
// the in-process host with the job system's narrowing of the views, in row
// order.
std::vector<Abort> RowByRowAborts(const JobDescription &job) {
    uint32_t versionWord = 0;
    const RowDecodeJob record = InProcessRecord(job, &versionWord);
    std::vector<Abort> aborts;
    for (int32_t row = 0; row < job.rows; ++row) {
        RowDecodeJob copy = record;
        TestHost host;
        host.batches = {{row, row + 1}};
        host.onPatch = [&job](RowDecodeJob *patched, int32_t first, int32_t count) {
            NarrowViewsToBatch(*patched, job.rows, first, count);
        };
        if (const std::optional<Abort> abort = host.Run(copy)) aborts.push_back(*abort);
    }
    return aborts;
}

// Rows that overlap in the surface would have two workers write the same
// pixels. An unrestricted host runs such a job to its end (next test); the
// patched ranges stop each row short of the next one, and the library's check
// aborts. Rows whose geometry misses the surface or wraps around abort too,
// without undefined behaviour in the spans; a row whose span misses the
// surface has an empty range, for which the library reports an index below
// the length with the restricted-range message.
TEST(JobLibrary, PatchedRangesCatchRowsOutsideTheirBatch) {
    const StrayCase cases[] = {
        {"stride below the row width", 0, 0, 16, 10, ROWDECODE_MESSAGE_RESTRICTED},
        {"negative stride below the row width", 0, -10, 16, -10, ROWDECODE_MESSAGE_RESTRICTED},
        {"all rows in one place", 3, 0, 16, 0, ROWDECODE_MESSAGE_RESTRICTED},
        {"rows past the end of the surface", 0, 1000, 16, 10, ROWDECODE_MESSAGE_LENGTH},
        {"product wraps to a negative index", 0, 40000, 16, 65536, ROWDECODE_MESSAGE_RESTRICTED},
        {"everything at its limit", INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX,
         ROWDECODE_MESSAGE_RESTRICTED},
    };
    for (const StrayCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> plane(4096, 0x80);
        std::vector<Rgba32> surface(128);
        JobDescription job;
        job.originX = c.originX;
        job.originY = c.originY;
        job.rowWidth = c.rowWidth;
        job.surfaceStride = c.surfaceStride;
        job.pixelMode = static_cast<int32_t>(PixelMode::Grey);
        job.planes[0] = {plane.data(), static_cast<int32_t>(plane.size()), Access::ReadOnly};
        job.surface = {surface.data(), static_cast<int32_t>(surface.size()), Access::ReadWrite};
        job.rows = 6;
        // One thread takes the rows in order and reports the first row's
        // abort; four report whichever row's abort came first in time.
        const RunResult one = Library().Run(job, {1, 1});
        EXPECT_FALSE(one.completed);
        EXPECT_EQ(one.exceptionType, ROWDECODE_INDEX_OUT_OF_RANGE);
        EXPECT_EQ(one.message, c.message);
        const std::vector<Abort> rowAborts = RowByRowAborts(job);
        ASSERT_FALSE(rowAborts.empty());
        EXPECT_EQ(rowAborts[0], (Abort{one.exceptionType, one.message}));
        const RunResult four = Library().Run(job, {4, 1});
        EXPECT_FALSE(four.completed);
        EXPECT_NE(std::find(rowAborts.begin(), rowAborts.end(),
                            Abort{four.exceptionType, four.message}),
                  rowAborts.end())
            << four.exceptionType << ": " << four.message;
    }
}

TEST(JobLibrary, OverlappingRowsRunToTheirEndWithoutPatchedRanges) {
    std::vector<uint8_t> plane(4096, 0x80);
    std::vector<Rgba32> surface(128);
    uint32_t versionWord = 0;
    RowDecodeJob record = {};
    record.rowWidth = 16;
    record.surfaceStride = 10;
    record.sampleBytes = 1;
    record.pixelMode = static_cast<int32_t>(PixelMode::Grey);
    record.plane0 = MakeView(plane.data(), static_cast<int32_t>(plane.size()), &versionWord);
    record.surface = MakeView(surface.data(), static_cast<int32_t>(surface.size()), &versionWord);
    TestHost host;
    host.batches = {{0, 6}};
    EXPECT_FALSE(host.Run(record));
}

// ---- the probe library: what the real library never does -------------------

const JobLibrary &Probe() {
    static const JobLibrary library = JobLibrary::Load(PROBE_LIBRARY_PATH);
    return library;
}

// A tally run of 3001 rows: it completes and every row is handed out once.
void ExpectEveryRowOnce(int threads, int32_t batchSize) {
    ProbeRun probe(kProbeTally, threads, 3001);
    const RunResult result = Probe().Run(probe.job, {threads, batchSize});
    EXPECT_TRUE(result.completed);
    EXPECT_EQ(result.rowsDecoded, 3001);
    int wrong = 0;
    for (int32_t i = 0; i < kProbeMaxRows; ++i)
        wrong += probe.block->tally[i].load() != (i < 3001 ? 1 : 0);
    EXPECT_EQ(wrong, 0);
}

TEST(JobLibrary, EveryRowIsHandedOutOnce) {
    for (int threads : {1, 2, 4, 8, 16}) {
        for (int32_t batchSize : {1, 3, 0}) {
            SCOPED_TRACE("threads " + std::to_string(threads) + ", batch size " +
                         std::to_string(batchSize));
            ExpectEveryRowOnce(threads, batchSize);
        }
    }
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

// ---- the worker threads -------------------------------------------------------

// The runs of the probe that aborts worker 0 once every worker holds a batch:
// all workers run at once, and the result is fixed.
RunResult AbortOneRun(ProbeRun &probe, int threads) {
    const RunResult result = Probe().Run(probe.job, {threads, 4});
    EXPECT_FALSE(result.completed);
    EXPECT_EQ(result.message, "worker 0");
    EXPECT_EQ(probe.block->batchesAfterAbort.load(), 0);
    EXPECT_EQ(result.rowsDecoded, 4 * threads);
    return result;
}

// The threads that ran the workers of runs in a row are still there once the
// runs are over, waiting for the next.
TEST(JobLibrary, RunsInARowKeepTheirWorkerThreads) {
    std::set<ThreadId> helpers;
    for (int repeat = 0; repeat < 30; ++repeat) {
        ProbeRun probe(kProbeAbortOne, 8, 8 * 40);
        AbortOneRun(probe, 8);
        EXPECT_EQ(probe.block->threadOf[0].load(), ThisThreadId());
        for (int worker = 1; worker < 8; ++worker)
            helpers.insert(probe.block->threadOf[worker].load());
    }
    EXPECT_FALSE(helpers.contains(0));
    EXPECT_FALSE(helpers.contains(ThisThreadId()));
    for (const ThreadId tid : helpers) EXPECT_TRUE(IsLiveThread(tid)) << "thread " << tid;
}

// The job library's own in-process host is for one thread: the surfaces
// expected are decoded before the runs begin.
void DecodeRepeatedly(const TestImage &image, const std::vector<Rgba32> &expected, int threads,
                      int repeats) {
    for (int repeat = 0; repeat < repeats; ++repeat) {
        TestImage run = image;
        const RunResult result = Library().Run(run.Description(), {threads, 1});
        EXPECT_TRUE(result.completed) << result.exceptionType << ": " << result.message;
        EXPECT_EQ(result.rowsDecoded, image.height);
        EXPECT_TRUE(SameSurface(run.surface, expected));
    }
}

// Runs of 16 workers from four threads at once, more than the pool has when
// they begin: each gives what it gives alone. One caller's runs abort while
// every one of their workers holds a batch; the other runs go on untouched.
TEST(JobLibrary, ConcurrentRunsEachGiveTheirOwnResult) {
    constexpr int kThreads = 16, kRepeats = 10;
    const TestImage rgb(PixelMode::Rgb, 1, 203, 61), indexed(PixelMode::Indexed, 1, 203, 61);
    const std::vector<Rgba32> rgbSurface = Reference(rgb), indexedSurface = Reference(indexed);
    std::vector<std::jthread> callers;
    callers.emplace_back([&] { DecodeRepeatedly(rgb, rgbSurface, kThreads, kRepeats); });
    callers.emplace_back([&] { DecodeRepeatedly(indexed, indexedSurface, kThreads, kRepeats); });
    callers.emplace_back([] {
        for (int repeat = 0; repeat < kRepeats; ++repeat) {
            ProbeRun probe(kProbeAbortOne, kThreads, kThreads * 40);
            AbortOneRun(probe, kThreads);
        }
    });
    callers.emplace_back([] {
        for (int repeat = 0; repeat < kRepeats; ++repeat) ExpectEveryRowOnce(kThreads, 1);
    });
}

// Longer than an idle worker thread spins before it sleeps.
void LetTheWorkersSleep() { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }

// The workers of the probe tally run that ran: worker k ran when its thread
// is recorded.
int WorkersThatRan(const ProbeRun &probe) {
    int ran = 0;
    for (int worker = 0; worker < kProbeMaxWorkers; ++worker)
        ran += probe.block->threadOf[worker].load() != 0;
    return ran;
}

// A run has at most one worker for each of its batches: those past the last
// batch never run, and every row is still handed out once.
TEST(JobLibrary, WorkersNeverOutnumberBatches) {
    for (const int32_t rows : {1, 5, 40}) {
        SCOPED_TRACE(std::to_string(rows) + " rows in batches of 4");
        ProbeRun probe(kProbeTally, 16, rows);
        const RunResult result = Probe().Run(probe.job, {16, 4});
        EXPECT_TRUE(result.completed);
        EXPECT_EQ(result.rowsDecoded, rows);
        for (int worker = (rows + 3) / 4; worker < kProbeMaxWorkers; ++worker)
            EXPECT_EQ(probe.block->threadOf[worker].load(), 0) << "worker " << worker;
        for (int32_t i = 0; i < rows; ++i) EXPECT_EQ(probe.block->tally[i].load(), 1);
    }
}

// In a process of its own: a job of one batch, given as such or of one row,
// runs on the calling thread alone, on many threads or all cores, and starts
// no thread; after a pause, too. (Whether a job of a few rows is cut depends
// on their measured cost: the plan's table test holds that rule.)
TEST(JobLibraryDeathTest, AJobOfOneBatchRunsOnTheCallerAlone) {
    GTEST_FLAG_SET(death_test_style, ROWDECODE_DEATH_TEST_STYLE);
    EXPECT_EXIT(
        {
            const JobLibrary probeLibrary = JobLibrary::Load(PROBE_LIBRARY_PATH);
            const JobLibrary library = JobLibrary::Load(ROWDECODE_LIBRARY_PATH);
            const TestImage image(PixelMode::Rgb, 1, 64, 1);
            const std::vector<Rgba32> expected = Reference(image);
            const size_t threads = ThreadCount();
            for (const int repeat : {0, 1}) {
                if (repeat) LetTheWorkersSleep();
                ProbeRun given(kProbeTally, 16, 100);
                const RunResult one = probeLibrary.Run(given.job, {16, 100});
                ProbeRun small(kProbeTally, 16, 1);
                const RunResult two = probeLibrary.Run(small.job, {0, 0});
                if (!one.completed || one.rowsDecoded != 100 || !two.completed ||
                    two.rowsDecoded != 1)
                    std::exit(1);
                for (const ProbeRun *probe : {&given, &small})
                    if (WorkersThatRan(*probe) != 1 || probe->block->threadOf[0].load() != ThisThreadId())
                        std::exit(2);
                TestImage run = image;
                if (!library.Run(run.Description(), {0, 0}).completed ||
                    !SameSurface(run.surface, expected))
                    std::exit(3);
            }
            std::exit(ThreadCount() == threads ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");
}

// Many runs back to back, of sizes that take one, a few and all workers, and
// some after a pause: each gives the surface of one unrestricted batch and
// counts its rows, whatever the run before it left behind.
TEST(JobLibrary, ManyRunsBackToBackOfChangingSizes) {
    std::vector<TestImage> images;
    std::vector<std::vector<Rgba32>> expected;
    for (const int32_t height : {4, 40, 130, 600}) {
        images.emplace_back(PixelMode::Rgb, 1, 512, height);
        expected.push_back(Reference(images.back()));
    }
    for (int repeat = 0; repeat < 200; ++repeat) {
        if (repeat % 50 == 49) LetTheWorkersSleep();
        const size_t k = static_cast<size_t>(repeat) % images.size();
        TestImage run = images[k];
        const RunResult result = Library().Run(run.Description(), {16, 0});
        ASSERT_TRUE(result.completed) << result.exceptionType << ": " << result.message;
        ASSERT_EQ(result.rowsDecoded, images[k].height) << "run " << repeat;
        ASSERT_TRUE(SameSurface(run.surface, expected[k])) << "run " << repeat;
    }
}

// The threads that took the rows of a slow tally run.
std::set<ThreadId> RowThreads(const ProbeRun &probe) {
    std::set<ThreadId> threads;
    for (int32_t i = 0; i < probe.job.rows; ++i) threads.insert(probe.block->rowThread[i].load());
    return threads;
}

// Jobs long enough to pay for waking the sleeping threads, after a pause:
// the first of its kind, which worker 0 judges by its pace, and those whose
// cost the job system has measured. Their rows are shared with other
// threads, each row taken once; the library's own Lab jobs give the surface
// of one unrestricted batch.
TEST(JobLibrary, LongJobsAfterAPauseShareTheirRows) {
    for (int repeat = 0; repeat < 3; ++repeat) {
        SCOPED_TRACE("run " + std::to_string(repeat) + " after a pause");
        LetTheWorkersSleep();
        // 50 us a row: 100 ms on one thread, long enough that the woken
        // threads get a core even on a small machine busy with other tests.
        constexpr int32_t kRows = 2000;
        ProbeRun probe(kProbeSlowTally, 50, kRows);
        probe.job.rowWidth = 512;  // pixels enough to be cut before it is measured
        const RunResult result = Probe().Run(probe.job, {16, 0});
        EXPECT_TRUE(result.completed);
        EXPECT_EQ(result.rowsDecoded, kRows);
        for (int32_t i = 0; i < kRows; ++i) ASSERT_EQ(probe.block->tally[i].load(), 1) << "row " << i;
        const std::set<ThreadId> threads = RowThreads(probe);
        EXPECT_FALSE(threads.contains(0));
        EXPECT_GE(threads.size(), 2u);
    }
    for (const int32_t height : {300, 1001}) {
        SCOPED_TRACE(std::to_string(height) + " rows of Lab");
        const TestImage image(PixelMode::Lab, 1, 509, height);
        const std::vector<Rgba32> expected = Reference(image);
        for (int repeat = 0; repeat < 3; ++repeat) {
            LetTheWorkersSleep();
            TestImage run = image;
            const RunResult result = Library().Run(run.Description(), {16, 0});
            EXPECT_TRUE(result.completed) << result.exceptionType << ": " << result.message;
            EXPECT_EQ(result.rowsDecoded, height);
            EXPECT_TRUE(SameSurface(run.surface, expected));
        }
    }
}

// The time of a run is its wall time: at least what its rows kept its one
// worker busy, at most the time around the call.
TEST(JobLibrary, TheResultGivesTheWallTimeOfTheRun) {
    ProbeRun probe(kProbeSlowTally, 20, 50);  // 20 us a row: 1 ms in all
    const auto before = std::chrono::steady_clock::now();
    const RunResult result = Probe().Run(probe.job, {1, 0});
    const std::chrono::duration<double> around = std::chrono::steady_clock::now() - before;
    EXPECT_TRUE(result.completed);
    EXPECT_GE(result.seconds, 50 * 20e-6);
    EXPECT_LE(result.seconds, around.count());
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

// In a process of its own, where no other JobLibrary lives: once the last
// one goes, none of the threads that ran its workers is left, and a library
// loaded after that runs on threads of its own again.
TEST(JobLibraryDeathTest, TheLastLibraryTakesItsThreadsWithIt) {
    GTEST_FLAG_SET(death_test_style, ROWDECODE_DEATH_TEST_STYLE);
    EXPECT_EXIT(
        {
            for (int round = 0; round < 2; ++round) {
                std::set<ThreadId> helpers;
                {
                    const JobLibrary library = JobLibrary::Load(PROBE_LIBRARY_PATH);
                    ProbeRun probe(kProbeAbortOne, 16, 16 * 40);
                    library.Run(probe.job, {16, 4});
                    for (int worker = 1; worker < 16; ++worker)
                        helpers.insert(probe.block->threadOf[worker].load());
                    for (const ThreadId tid : helpers)
                        if (!IsLiveThread(tid)) std::exit(2);
                }
                if (helpers.size() != 15 || !NoneLeft(helpers)) std::exit(1);
            }
            std::exit(0);  // exit, not _exit: LeakSanitizer checks at exit
        },
        ::testing::ExitedWithCode(0), "");
}

// ---- loading ------------------------------------------------------------------

std::string LoadError(const std::string &path) {
    try {
        JobLibrary::Load(path);
    } catch (const JobSystemError &error) {
        return error.what();
    }
    return "loaded";
}

TEST(JobLibrary, LoadErrorsNameWhatIsMissing) {
    const std::string missing = "/nonexistent/librowdecode.so";
    EXPECT_NE(LoadError(missing).find(missing), std::string::npos) << LoadError(missing);

    const std::string notALibrary = ::testing::TempDir() + "not_a_library.so";
    std::ofstream(notALibrary) << "not a shared object\n";
    EXPECT_NE(LoadError(notALibrary).find(notALibrary), std::string::npos);
    std::remove(notALibrary.c_str());

    const std::string noStatics = LoadError(PROBE_NO_STATICS_LIBRARY_PATH);
    EXPECT_NE(noStatics.find(ROWDECODE_EXPORT_INITIALIZE_STATICS), std::string::npos) << noStatics;
    EXPECT_NE(noStatics.find(PROBE_NO_STATICS_LIBRARY_PATH), std::string::npos) << noStatics;

    const std::string unknown = LoadError(PROBE_EXTRA_SERVICE_LIBRARY_PATH);
    EXPECT_NE(unknown.find("'" PROBE_EXTRA_SERVICE "'"), std::string::npos) << unknown;
    EXPECT_EQ(unknown.find(ROWDECODE_SERVICE_ABORT), std::string::npos) << unknown;
}

TEST(JobLibrary, UnsoundJobsAreRefusedBeforeTheyRun) {
    TestImage image(PixelMode::Grey, 1, 8, 8);
    const auto refusal = [](const JobDescription &job, RunOptions options = {}) -> std::string {
        try {
            Library().Run(job, options);
        } catch (const JobSystemError &error) {
            return error.what();
        }
        return "ran";
    };
    JobDescription job = image.Description();
    job.rows = -1;
    EXPECT_NE(refusal(job).find("rows"), std::string::npos);
    job = image.Description();
    job.planes[2].length = -4;
    EXPECT_NE(refusal(job).find("plane2"), std::string::npos);
    job = image.Description();
    job.colourTable.data = nullptr;
    EXPECT_NE(refusal(job).find("colourTable"), std::string::npos);
    EXPECT_NE(refusal(image.Description(), {-1, 0}).find("threads"), std::string::npos);
    EXPECT_NE(refusal(image.Description(), {1, -1}).find("batchSize"), std::string::npos);
}

TEST(JobLibrary, MovedLibraryRunsAndTheMovedFromOneRefuses) {
    JobLibrary first = JobLibrary::Load(ROWDECODE_LIBRARY_PATH);
    JobLibrary second = std::move(first);
    TestImage image(PixelMode::Grey, 1, 8, 8);
    EXPECT_TRUE(second.Run(image.Description(), {2, 0}).completed);
    EXPECT_THROW(first.Run(image.Description()), JobSystemError);  // NOLINT: use after move
}

// Loading a file that is loaded already does not bind it again, which would
// write the service slots that the running job reads (ThreadSanitizer in CI
// reports such a race).
TEST(JobLibrary, LoadingWhileAJobOfTheSameFileRuns) {
    TestImage image(PixelMode::Rgb, 1, 64, 64);
    const std::vector<Rgba32> expected = Reference(image);
    std::jthread running([&] {
        for (int i = 0; i < 20; ++i) {
            TestImage run = image;
            EXPECT_TRUE(Library().Run(run.Description(), {4, 1}).completed);
            EXPECT_TRUE(SameSurface(run.surface, expected));
        }
    });
    for (int i = 0; i < 20; ++i) {
        TestImage run = image;
        const JobLibrary again = JobLibrary::Load(ROWDECODE_LIBRARY_PATH);
        EXPECT_TRUE(again.Run(run.Description(), {2, 1}).completed);
        EXPECT_TRUE(SameSurface(run.surface, expected));
    }
}

// Run under LeakSanitizer in CI: many jobs on one loaded library, half of them
// aborted, and repeated loading and unloading leak nothing.
TEST(JobLibrary, ManyJobsInARowLeakNothing) {
    TestImage image(PixelMode::Lab, 1, 16, 16);
    TestImage shortSurface = image;
    shortSurface.surface.resize(100);
    for (int i = 0; i < 200; ++i) {
        TestImage run = i % 2 ? image : shortSurface;
        EXPECT_EQ(Library().Run(run.Description(), {4, 1}).completed, i % 2 == 1);
    }
    for (int i = 0; i < 20; ++i) {
        const JobLibrary library = JobLibrary::Load(ROWDECODE_LIBRARY_PATH);
        TestImage run = shortSurface;
        EXPECT_FALSE(library.Run(run.Description(), {2, 1}).completed);
    }
}

}  // namespace
}  // namespace rowdecode::testing
