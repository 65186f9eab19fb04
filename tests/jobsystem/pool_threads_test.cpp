// The pool's threads as the system gives them: as many as the CPUs that the
// process may use, and runs that go on when no more can be started.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <thread>

#if defined(__linux__)
#include <sys/resource.h>

#include <fstream>
#endif

#include "live_threads.h"
#include "probe_run.h"
#include "rowdecode/job_system.h"

namespace rowdecode::testing {
namespace {

std::set<ThreadId> RowThreads(const ProbeRun &probe) {
    std::set<ThreadId> threads;
    for (int32_t i = 0; i < probe.job.rows; ++i) threads.insert(probe.block->rowThread[i].load());
    return threads;
}

// A long job whose rows any number of workers would share: 200 rows of
// 50 us, wide enough to be cut before its cost is known.
ProbeRun LongProbe() {
    ProbeRun probe(kProbeSlowTally, 50, 200);
    probe.job.rowWidth = 4096;
    return probe;
}

// Run by ctest under `taskset`, which gives the number of CPUs in
// ROWDECODE_TEST_AFFINITY_CPUS: threads 0 gives no more workers, and starts
// no more threads, than the affinity mask has CPUs.
TEST(PoolThreads, DefaultThreadsAreTheCpusOfTheAffinityMask) {
    const char *cpus = std::getenv("ROWDECODE_TEST_AFFINITY_CPUS");
    if (!cpus) GTEST_SKIP() << "run by ctest under taskset";
    const size_t allowed = static_cast<size_t>(std::atoi(cpus));
    const JobLibrary library = JobLibrary::Load(PROBE_LIBRARY_PATH);
    // ThreadSanitizer starts a thread of its own with the process's first.
    std::thread([] {}).join();
    const size_t before = ThreadCount();
    for (int repeat = 0; repeat < 3; ++repeat) {
        ProbeRun probe = LongProbe();
        const RunResult result = library.Run(probe.job, {0, 0});
        EXPECT_TRUE(result.completed);
        EXPECT_EQ(result.rowsDecoded, 200);
        const std::set<ThreadId> threads = RowThreads(probe);
        EXPECT_GE(threads.size(), 2u);
        EXPECT_LE(threads.size(), allowed);
    }
    EXPECT_LE(ThreadCount(), before + allowed - 1);
}

#if defined(__linux__) && !ROWDECODE_TESTS_SANITIZED && !ROWDECODE_TESTS_EMULATED
size_t AddressSpaceBytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0) return std::stoul(line.substr(7)) * 1024;
    return 0;
}

// In a process of its own whose address space leaves room for a few thread
// stacks only: runs on many threads still complete, every row once, and the
// one that asked for its threads is told how many it did not get; one on
// the CPUs the process may use is not.
TEST(PoolThreadsDeathTest, AThreadThatCannotStartCostsAWorkerNotTheRun) {
    GTEST_FLAG_SET(death_test_style, ROWDECODE_DEATH_TEST_STYLE);
    EXPECT_EXIT(
        {
            const JobLibrary library = JobLibrary::Load(PROBE_LIBRARY_PATH);
            rlimit limit = {};
            limit.rlim_cur = AddressSpaceBytes() + (1u << 20);
            limit.rlim_max = RLIM_INFINITY;
            if (setrlimit(RLIMIT_AS, &limit) != 0) std::exit(9);
            for (const int threads : {16, 0}) {
                ProbeRun probe = LongProbe();
                const RunResult result = library.Run(probe.job, {threads, 0});
                if (!result.completed || result.rowsDecoded != 200) std::exit(1);
                for (int32_t i = 0; i < 200; ++i)
                    if (probe.block->tally[i].load() != 1) std::exit(2);
                const bool warned = !result.threadWarning.empty();
                if (warned != (threads == 16)) std::exit(3);
                if (warned && result.threadWarning.find("thread") == std::string::npos)
                    std::exit(4);
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
}  // namespace rowdecode::testing
