// The ways of running one job that the job system on all cores is held
// against, one row each of kRunnerKinds, and the times of their runs: every
// run of a single-job or stream benchmark is timed by itself, and the tables
// give the median and the 90th percentile of those times.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <rowdecode/job_system.h>

namespace rowdecode::bench {

enum class Runner { AllCores, OneThread, TbbAuto, TbbAffinity, OpenMpStatic, OpenMpDynamic };

struct RunnerKind {
    Runner runner;
    const char *arg;    // in benchmark names and on a child's command line
    const char *label;  // as the tables print it
    bool child;         // runs only in a process of its own (OpenMP's threads spin)
};

// The job system on all cores and on one thread; oneTBB's parallel_for and
// OpenMP's parallel for over chunks of about kChunkPixels, each chunk a
// one-thread run of the same library.
inline constexpr RunnerKind kRunnerKinds[] = {
    {Runner::AllCores, "all_cores", "all cores", false},
    {Runner::OneThread, "one_thread", "one thread", false},
    {Runner::TbbAuto, "tbb_auto", "TBB auto", false},
    {Runner::TbbAffinity, "tbb_affinity", "TBB affinity", false},
    {Runner::OpenMpStatic, "openmp_static", "OMP static", true},
    {Runner::OpenMpDynamic, "openmp_dynamic", "OMP dynamic", true},
};
inline constexpr int64_t kChunkPixels = 16384;

const RunnerKind &KindOf(Runner runner);
std::optional<Runner> RunnerOf(const char *arg);
// Whether the runner was built in: oneTBB and OpenMP where installed; a
// child process, which an emulated build cannot start, not there.
bool Built(Runner runner);

// One job and what its runners keep between runs: its chunks and the
// affinity partitioner that remembers where oneTBB ran each of them.
class JobRuns {
public:
    JobRuns(const JobLibrary &library, const JobDescription &job);
    ~JobRuns();
    JobRuns(const JobRuns &) = delete;
    JobRuns &operator=(const JobRuns &) = delete;

    // One run by runner; the result of its first abort, if any. A runner
    // that was not built in runs nothing and completes.
    RunResult Run(Runner runner);

private:
    struct Partitioner;
    const JobLibrary &library_;
    JobDescription job_;
    std::vector<JobDescription> chunks_;
    std::unique_ptr<Partitioner> affinity_;
};

// The run times in microseconds, and single figures, by benchmark name.
std::vector<double> &Samples(const std::string &name);

// The median and the 90th percentile of the named samples; none when there
// are none.
struct Times {
    double median, p90;
};
std::optional<Times> TimesOf(const std::string &name);

}  // namespace rowdecode::bench
