// The job system's worker threads: kept between runs, shared by concurrent
// runs, no more than a run's batches, woken for long jobs after a pause, and
// gone with the last library.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "library_runs.h"
#include "live_threads.h"
#include "probe.h"

namespace rowdecode::testing {
namespace {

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
                    if (WorkersThatRan(*probe) != 1 ||
                        probe->block->threadOf[0].load() != ThisThreadId())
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
        for (int32_t i = 0; i < kRows; ++i)
            ASSERT_EQ(probe.block->tally[i].load(), 1) << "row " << i;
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

}  // namespace
}  // namespace rowdecode::testing
