/*
 * Times streams of one job, in this process or in child processes, and prints tables of the
 * results. The benchmarks store their times in Samples under names built from mode, side and
 * runner; the tables look up the same names later, so they must be printed after the benchmarks
 * have run. A child is this program started again: StartChild writes its command line, StreamChild
 * reads it and prints one line per run, and FinishChild parses those lines from a pipe. Argument
 * order and line format must therefore change on both sides together.
 */
#include "streams.h"

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iterator>
#include <thread>

#include "bench_image.h"
#include "times_table.h"

// Handed to posix_spawn, so that a child runs with this process's environment.
extern char **environ;

namespace rowdecode::bench {
namespace {

// The inverse of ModeName, which StartChild uses to write the argument; an unknown name gives
// none, and StreamChild then refuses to run.
std::optional<PixelMode> ModeOf(const char *arg) {
    for (const PixelMode mode : kModes)
        if (std::strcmp(arg, ModeName(mode)) == 0) return mode;
    return {};
}

std::string SideText(int32_t side) { return std::to_string(side) + "x" + std::to_string(side); }

// Linux lists one directory per thread of the process here, so the count includes the calling
// thread.
size_t ThreadsOfThisProcess() {
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return static_cast<size_t>(std::distance(begin(tasks), end(tasks)));
}

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// One stream: the pause, then runs back to back, each timed by itself; its
// times in microseconds go to out. The first abort, if any, ends it.
RunResult RunStream(JobRuns &jobRuns, Runner runner, int runs, int pauseMicroseconds,
                    std::vector<double> *out) {
    // The pause comes once, before the first run and outside its time, so the first run of a
    // stream is the one that meets threads left idle for that long.
    if (pauseMicroseconds > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(pauseMicroseconds));
    RunResult result;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        result = jobRuns.Run(runner);
        const double seconds = Seconds(std::chrono::steady_clock::now() - start);
        // An aborted run leaves no time behind, but the times of the runs before it stay in out.
        if (!result.completed) return result;
        // A null out makes the stream a warm-up: the runs are the same and their times are
        // dropped.
        if (out) out->push_back(seconds * 1e6);
    }
    return result;
}

// ---- Child processes --------------------------------------------------------

struct Child {
    // Stays -1 when the child could not be started; output is then -1 too, and there is nothing to
    // read or to wait for.
    pid_t pid = -1;
    int output = -1;  // the read end of its stdout
};

// What a child printed: its runs' times and its thread count, or why it
// failed.
struct ChildResult {
    std::vector<double> samples;
    int threads = 0;
    // Empty when the child succeeded; callers must look here before they use samples.
    std::string error;
};

// The path of the running executable, whatever argv[0] or the working directory is. If the link
// cannot be read, the path is empty, and StartChild takes that as a failure to start.
std::string ThisProgram() {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).string();
}

Child StartChild(Runner runner, PixelMode mode, int32_t side, int streams, int runs,
                 int pauseMicroseconds) {
    const std::string program = ThisProgram();
    // The order that StreamChild expects: with the program and the flag these are 8 arguments, and
    // it rejects any other number.
    std::vector<std::string> args = {program,
                                     "--stream-child",
                                     KindOf(runner).arg,
                                     ModeName(mode),
                                     std::to_string(side),
                                     std::to_string(streams),
                                     std::to_string(runs),
                                     std::to_string(pauseMicroseconds)};
    // posix_spawn wants a null-terminated array of mutable char pointers. They point into the
    // strings of args, which must stay alive and unchanged until the spawn.
    std::vector<char *> argv;
    for (std::string &arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int pipeEnds[2];
    Child child;
    if (program.empty() || pipe(pipeEnds) != 0) return child;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These actions run in the child in the order in which they are added: the write end must
    // become stdout before the original descriptors are closed. The child then holds its pipe
    // through stdout alone.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
    if (posix_spawn(&child.pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        child.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its copy of the write end, whether or not the spawn worked: while
    // any copy is open, the read loop in FinishChild would never see the end of the output.
    close(pipeEnds[1]);
    if (child.pid < 0)
        close(pipeEnds[0]);
    else
        child.output = pipeEnds[0];
    return child;
}

// Collects one child and may be called once for each, as it closes the pipe and reaps the process.
// It blocks until the child has closed its stdout and exited.
ChildResult FinishChild(const Child &child) {
    ChildResult result;
    if (child.pid < 0) {
        result.error = "the child process could not be started";
        return result;
    }
    std::string text;
    char buffer[4096];
    // Read to the end before waiting: a child with more output than the pipe holds blocks in its
    // write, and a wait placed first would then never return.
    for (ssize_t n; (n = read(child.output, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    close(child.output);
    int status = 0;
    waitpid(child.pid, &status, 0);
    // A child killed by a signal fails here as well as one with a nonzero exit status. For an
    // aborted job, the text holds the exception type and message that StreamChild printed.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        result.error = "the child process failed: " + text;
        return result;
    }
    // One value per line: "12.500\n13.000\nthreads 9\n" gives the samples 12.5 and 13 and 9
    // threads. Each line that does not start with "threads " counts as a time, so anything else a
    // successful child prints on stdout would end up among the samples.
    const char *p = text.c_str();
    while (*p) {
        if (std::strncmp(p, "threads ", 8) == 0) {
            result.threads = std::atoi(p + 8);
        } else {
            result.samples.push_back(std::strtod(p, nullptr));
        }
        p = std::strchr(p, '\n');
        if (!p) break;
        ++p;
    }
    return result;
}

// Starts a child and waits for its end, so two calls in a row never overlap; Pair uses the two
// halves apart to have both processes running.
ChildResult RunChild(Runner runner, PixelMode mode, int32_t side, int streams, int runs,
                     int pauseMicroseconds) {
    return FinishChild(StartChild(runner, mode, side, streams, runs, pauseMicroseconds));
}

// ---- The benchmarks -----------------------------------------------------------

void Append(const std::string &name, const std::vector<double> &samples) {
    std::vector<double> &all = Samples(name);
    all.insert(all.end(), samples.begin(), samples.end());
}

double SumOf(const double *first, const double *last) {
    double sum = 0;
    for (; first != last; ++first) sum += *first;
    return sum;
}

// Streams in this process: one that warms up, then one per iteration, whose
// time is that of its runs.
void StreamInProcess(benchmark::State &state, PixelMode mode, int32_t side, Runner runner) {
    BenchImage &image = ImageOfSide(side);
    UsePath(Path::Fast);
    const std::string name = StreamName(mode, side, runner);
    try {
        JobRuns runs(BenchLibrary(), DescriptionFor(image, mode));
        // The warm-up takes the same pause and number of runs as a measured stream, and its times
        // are dropped. It uses the same JobRuns, so what the affinity partitioner learns here
        // serves the measured streams.
        RunResult result = RunStream(runs, runner, kStreamRuns, kStreamPauseMicroseconds, nullptr);
        for (auto _ : state) {
            // Stops at the iteration after an abort, or at once if the warm-up aborted; an abort
            // in the last iteration is caught by the test below the loop.
            if (!result.completed) break;
            std::vector<double> samples;
            result = RunStream(runs, runner, kStreamRuns, kStreamPauseMicroseconds, &samples);
            // Samples are in microseconds and the benchmark library takes seconds. The sum leaves
            // out the pause, which belongs to no run.
            state.SetIterationTime(SumOf(samples.data(), samples.data() + samples.size()) / 1e6);
            Append(name, samples);
        }
        if (!result.completed) AbortFailure(state, result);
    } catch (const JobSystemError &error) {
        Fail(state, error.what());
    }
    state.SetItemsProcessed(state.iterations() * kStreamRuns *
                            static_cast<int64_t>(image.Pixels()));
}

// The same streams in a child process (OpenMP's), each iteration's time that
// of one stream's runs.
void StreamInChild(benchmark::State &state, PixelMode mode, int32_t side, Runner runner) {
    // One child runs the streams of all iterations before the loop starts; the loop only hands out
    // their times. This needs the fixed iteration count that RegisterManual sets.
    const ChildResult child = RunChild(runner, mode, side, static_cast<int>(state.max_iterations),
                                       kStreamRuns, kStreamPauseMicroseconds);
    // The exact count is what keeps the pointer below within the samples: each iteration moves it
    // on by kStreamRuns, and the iterations together use them up.
    if (!child.error.empty() ||
        child.samples.size() != static_cast<size_t>(state.max_iterations) * kStreamRuns) {
        Fail(state, child.error.empty() ? "the child process gave too few runs" : child.error);
        return;
    }
    // The child prints its streams in order, so iteration i owns the samples from i * kStreamRuns
    // up to (i + 1) * kStreamRuns.
    const double *stream = child.samples.data();
    for (auto _ : state) {
        state.SetIterationTime(SumOf(stream, stream + kStreamRuns) / 1e6);
        stream += kStreamRuns;
    }
    Append(StreamName(mode, side, runner), child.samples);
    state.SetItemsProcessed(state.iterations() * kStreamRuns * static_cast<int64_t>(side) * side);
}

std::string PairName(PixelMode mode, int32_t side, Runner partner) {
    return std::string("pair/") + ModeName(mode) + "/" + SideText(side) + "/all_cores_and_" +
           KindOf(partner).arg;
}

// Two processes at once, each running streams: the job system on all cores
// and the partner, each also alone, in a process of its own.
void Pair(benchmark::State &state, PixelMode mode, int32_t side, Runner partner) {
    const std::string name = PairName(mode, side, partner);
    for (auto _ : state) {
        // The two runs alone come first, one after the other, as the baseline for the shares. They
        // go through child processes too, so that the runs beside each other differ from them only
        // in having company.
        const ChildResult ours = RunChild(Runner::AllCores, mode, side, kStreamsPerRepetition,
                                          kStreamRuns, kStreamPauseMicroseconds);
        const ChildResult theirs = RunChild(partner, mode, side, kStreamsPerRepetition, kStreamRuns,
                                            kStreamPauseMicroseconds);
        // Both children are started before either is collected; this is what puts them side by
        // side.
        const Child first = StartChild(Runner::AllCores, mode, side, kStreamsPerRepetition,
                                       kStreamRuns, kStreamPauseMicroseconds);
        const Child second = StartChild(partner, mode, side, kStreamsPerRepetition, kStreamRuns,
                                        kStreamPauseMicroseconds);
        // The first is read to its end while the second may already be blocked on a full pipe.
        // That costs no measured time, since a child prints only after its last run. Both are
        // collected before any error is looked at, so an early return leaves no process behind.
        const ChildResult oursBeside = FinishChild(first), theirsBeside = FinishChild(second);
        for (const ChildResult *child : {&ours, &theirs, &oursBeside, &theirsBeside}) {
            if (!child->error.empty() || child->samples.empty()) {
                Fail(state, child->error.empty() ? "a child process gave no runs" : child->error);
                return;
            }
        }
        // The four sets are stored only when all four children succeeded, so the table finds
        // either a whole pair or none of it.
        Append(name + "/alone", ours.samples);
        Append(name + "/partner_alone", theirs.samples);
        Append(name + "/beside", oursBeside.samples);
        Append(name + "/partner_beside", theirsBeside.samples);
        // Assigned, not appended: the last pair's count replaces the earlier ones, and the median
        // of this single sample is the count itself.
        Samples("threads/all_cores_child") = {static_cast<double>(ours.threads)};
        state.SetIterationTime(SumOf(oursBeside.samples.data(),
                                     oursBeside.samples.data() + oursBeside.samples.size()) /
                               1e6);
    }
    state.SetItemsProcessed(state.iterations() * kStreamsPerRepetition * kStreamRuns *
                            static_cast<int64_t>(side) * side);
}

// The CPU time that this process spends in the second after an all-cores
// stream of Lab jobs large enough to wake every thread.
constexpr const char *kIdleName = "idle/after_stream";

void IdleAfterStream(benchmark::State &state) {
    BenchImage &image = ImageOfSide(1024);
    UsePath(Path::Fast);
    try {
        JobRuns runs(BenchLibrary(), DescriptionFor(image, PixelMode::Lab));
        for (auto _ : state) {
            // No pause and no times kept: the stream is there only to get the threads working just
            // before the clock is read.
            const RunResult result = RunStream(runs, Runner::AllCores, kStreamRuns, 0, nullptr);
            if (!result.completed) {
                AbortFailure(state, result);
                break;
            }
            timespec before{}, after{};
            // This clock adds up the CPU time of all the process's threads, and the sleeping
            // caller adds next to nothing. Two threads that kept spinning through the second would
            // show as about 2000 ms, while threads that block show close to 0.
            clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
            std::this_thread::sleep_for(std::chrono::seconds(1));
            clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
            // The nanosecond difference may be negative, and the seconds make up for it: from 5 s
            // 999999000 ns to 6 s 1000 ns is 1e9 - 999998000 = 2000 ns, or 0.002 ms.
            const double ms = (double(after.tv_sec - before.tv_sec) * 1e9 +
                               double(after.tv_nsec - before.tv_nsec)) /
                              1e6;
            Samples(kIdleName).push_back(ms);
            // The nominal second of the sleep; the figure that matters is the sample stored above.
            state.SetIterationTime(1);
        }
    } catch (const JobSystemError &error) {
        Fail(state, error.what());
    }
    state.SetItemsProcessed(state.iterations());
}

// The single jobs of a runner in a child process (OpenMP's), for the
// cost-of-a-run table: back to back, about 2^24 pixels in all, 10 to 250
// runs, each a sample; the iteration's time is their median.
void ChildSingleJobs(benchmark::State &state, Runner runner, PixelMode mode, int32_t side) {
    // Side 1024 gives 2^24 / 2^20 = 16 runs. Side 256 would give 256 and is cut to 250, and side
    // 2048 would give 4 and is raised to 10. The product is taken in 64 bits, so a large side
    // cannot overflow it.
    const int runs =
        static_cast<int>(std::clamp<int64_t>((int64_t{1} << 24) / (int64_t{side} * side), 10, 250));
    for (auto _ : state) {
        // A single stream without a pause; the child runs one more of the same length before it as
        // a warm-up, so it does twice this many runs.
        ChildResult child = RunChild(runner, mode, side, 1, runs, 0);
        if (!child.error.empty() || child.samples.empty()) {
            Fail(state, child.error.empty() ? "the child process gave no runs" : child.error);
            return;
        }
        Append(RunnerName(mode, side, runner), child.samples);
        // Puts only the middle element in its sorted place, which is all the median needs. A
        // successful child returns exactly `runs` samples, so the index is in range: 16 runs take
        // index 8, the upper of the middle two.
        std::nth_element(child.samples.begin(), child.samples.begin() + runs / 2,
                         child.samples.end());
        state.SetIterationTime(child.samples[static_cast<size_t>(runs / 2)] / 1e6);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(side) * side);
}

// Manual time makes the benchmark report what SetIterationTime was given, so pauses, warm-ups and
// the start of a child do not count. The fixed iteration count keeps the library from choosing one
// by itself.
void RegisterManual(const std::string &name, int64_t iterations,
                    std::function<void(benchmark::State &)> fn) {
    benchmark::RegisterBenchmark(name.c_str(), std::move(fn))
        ->UseManualTime()
        ->Iterations(iterations)
        ->Unit(benchmark::kMicrosecond);
}

}  // namespace

std::string StreamName(PixelMode mode, int32_t side, Runner runner) {
    return std::string("streams/") + ModeName(mode) + "/" + SideText(side) + "/" +
           KindOf(runner).arg;
}

// The two-process cases need the program to start itself: not under an
// emulator.
void RegisterStreamBenchmarks() {
    for (const PixelMode mode : kThreadModes)
        for (const int32_t side : kStreamSides)
            for (const RunnerKind &kind : kRunnerKinds)
                if (Built(kind.runner))
                    RegisterManual(StreamName(mode, side, kind.runner), kStreamsPerRepetition,
                                   [=](benchmark::State &state) {
                                       // The lambda runs long after this loop has ended; [=]
                                       // copies mode, side and the RunnerKind itself, although
                                       // kind is a reference here.
                                       if (kind.child)
                                           StreamInChild(state, mode, side, kind.runner);
                                       else
                                           StreamInProcess(state, mode, side, kind.runner);
                                   });
    // A plain if, not #if: the pair code is compiled in every build and merely not registered
    // where children cannot be started.
    if (ROWDECODE_BENCH_CHILDREN) {
        for (const PixelMode mode : kThreadModes)
            for (const int32_t side : kPairSides)
                for (const Runner partner : {Runner::AllCores, Runner::OpenMpStatic})
                    if (Built(partner))
                        RegisterManual(
                            PairName(mode, side, partner), 1,
                            [=](benchmark::State &state) { Pair(state, mode, side, partner); });
    }
    RegisterManual(kIdleName, 1, IdleAfterStream);
    for (const PixelMode mode : kThreadModes)
        for (const int32_t side : kRunnerSides)
            for (const RunnerKind &kind : kRunnerKinds)
                if (kind.child && Built(kind.runner))
                    RegisterManual(RunnerName(mode, side, kind.runner), 1,
                                   [=](benchmark::State &state) {
                                       ChildSingleJobs(state, kind.runner, mode, side);
                                   });
}

// The child's side of StartChild. It returns the process's exit status: 0 with times and thread
// count on stdout, 1 with the reason of an abort, 2 for unusable arguments; FinishChild turns
// anything but 0 into an error.
int StreamChild(int argc, char **argv) {
    if (argc != 8) return 2;
    const std::optional<Runner> runner = RunnerOf(argv[2]);
    const std::optional<PixelMode> mode = ModeOf(argv[3]);
    const int32_t side = std::atoi(argv[4]);
    const int streams = std::atoi(argv[5]), runs = std::atoi(argv[6]), pause = std::atoi(argv[7]);
    // atoi gives 0 for text that is no number, so a garbled side, stream or run count is refused
    // here; a pause of 0 is valid and means none.
    if (!runner || !mode || side <= 0 || streams <= 0 || runs <= 0 || pause < 0) return 2;
    UsePath(Path::Fast);
    JobRuns jobRuns(BenchLibrary(), DescriptionFor(ImageOfSide(side), *mode));
    std::vector<double> samples;
    // An untimed warm-up stream; if it aborts, the loop below does not start and the abort is
    // reported.
    RunResult result = RunStream(jobRuns, *runner, runs, pause, nullptr);
    for (int stream = 0; stream < streams && result.completed; ++stream)
        result = RunStream(jobRuns, *runner, runs, pause, &samples);
    if (!result.completed) {
        std::printf("%s: %s\n", result.exceptionType.c_str(), result.message.c_str());
        return 1;
    }
    // Printing waits until all the runs are done, so that writing to the pipe never falls between
    // two timed runs.
    for (const double us : samples) std::printf("%.3f\n", us);
    // Counted after the runs, when the threads that they started and that still live are included.
    std::printf("threads %zu\n", ThreadsOfThisProcess());
    return 0;
}

namespace {

// Limits that the printed tables are judged by. The ratios to the best and of the tail and the
// idle time are upper limits; the share is a lower one: at 0.4, a run of 100 us alone may take up
// to 250 us beside the other process.
constexpr double kTargetVsBest = 1.1;
constexpr double kTargetTail = 1.5;
constexpr int32_t kTailFrom = 512;
constexpr double kTargetShare = 0.4;
constexpr double kTargetIdleMs = 1.0;

std::optional<double> Median(const std::string &name) {
    const std::optional<Times> times = TimesOf(name);
    return times ? std::optional(times->median) : std::nullopt;
}

void PrintStreams(std::FILE *out) {
    std::fprintf(out,
                 "\nStreams: after a pause of %d us, %d runs of one job back to back, each "
                 "timed; us per run, median and p90\n"
                 "  TBB and OMP: as in the single jobs; OMP in a child process\n"
                 "  vs best: all cores' median divided by the least median of the others\n",
                 kStreamPauseMicroseconds, kStreamRuns);
    std::vector<Runner> runners, best;
    for (const RunnerKind &kind : kRunnerKinds) {
        // Every runner gets a place in the table, but all cores is left out of best, as it is the
        // one compared with the least of the others.
        runners.push_back(kind.runner);
        if (kind.runner != Runner::AllCores) best.push_back(kind.runner);
    }
    const TimesRatios ratios = PrintTimes(
        out,
        {runners, best, std::vector<int32_t>(std::begin(kStreamSides), std::end(kStreamSides)),
         StreamName},
        kTailFrom);
    std::fprintf(out, "streams, all cores vs best: %s\n",
                 ratios.vsBest.TargetText(kTargetVsBest).c_str());
    std::fprintf(out, "streams, all cores' p90 over its median from %dx%d up: %s\n", kTailFrom,
                 kTailFrom, ratios.tail.TargetText(kTargetTail).c_str());
}

void PrintPairs(std::FILE *out) {
    std::vector<std::vector<std::string>> rows;
    // Any real share is below this start value, and the return on empty rows keeps it from being
    // printed.
    double least = INFINITY;
    for (const PixelMode mode : kThreadModes) {
        for (const int32_t side : kPairSides) {
            for (const Runner partner : {Runner::AllCores, Runner::OpenMpStatic}) {
                const std::string name = PairName(mode, side, partner);
                const std::optional<double> alone = Median(name + "/alone"),
                                            beside = Median(name + "/beside"),
                                            partnerAlone = Median(name + "/partner_alone"),
                                            partnerBeside = Median(name + "/partner_beside");
                // A pair that failed, was filtered out or was not registered has no samples and
                // gets no row.
                if (!alone || !beside || !partnerAlone || !partnerBeside) continue;
                // Throughput is the inverse of the time per run, so the share kept is alone over
                // beside: 100 us alone and 200 us beside give 0.50. The least covers both
                // processes, so a partner that is starved misses the target as well.
                const double share = *alone / *beside,
                             partnerShare = *partnerAlone / *partnerBeside;
                least = std::min({least, share, partnerShare});
                rows.push_back({ModeName(mode), SideText(side), KindOf(partner).label,
                                Format("%.1f", *alone), Format("%.1f", *beside),
                                Format("%.2f", share), Format("%.1f", *partnerAlone),
                                Format("%.1f", *partnerBeside), Format("%.2f", partnerShare)});
            }
        }
    }
    if (rows.empty()) return;
    std::fprintf(out,
                 "\nTwo processes at once, each running the streams above: median us per run "
                 "alone and beside the other,\n"
                 "  and the share of its throughput alone that each keeps (target: at least "
                 "%.0f%%)\n",
                 kTargetShare * 100);
    const std::vector<int> widths = {5, 9, 10, 8, 8, 7, 8, 8, 7};
    PrintRow(out,
             {"mode", "size", "partner", "alone", "beside", "share", "alone", "beside", "share"},
             widths);
    for (const std::vector<std::string> &row : rows) PrintRow(out, row, widths);
    std::fprintf(out, "least share %.2f; target: at least %.2f: %s\n", least, kTargetShare,
                 least >= kTargetShare ? "met" : "MISSED");
}

}  // namespace

void PrintStreamTables(std::FILE *out) {
    // The streams table is printed only if some all-cores stream has times, since its ratios are
    // all taken against that runner.
    bool any = false;
    for (const PixelMode mode : kThreadModes)
        for (const int32_t side : kStreamSides)
            any = any || TimesOf(StreamName(mode, side, Runner::AllCores));
    if (any) PrintStreams(out);
    PrintPairs(out);
    // Each of these two lines appears only if its benchmark left a sample; a run that was filtered
    // to other benchmarks prints neither.
    if (const std::optional<double> idle = Median(kIdleName))
        std::fprintf(out,
                     "\nCPU time of this process in the second after an all-cores stream: %.2f ms "
                     "(median); target: at most %.1f ms: %s\n",
                     *idle, kTargetIdleMs, *idle <= kTargetIdleMs ? "met" : "MISSED");
    if (const std::optional<double> threads = Median("threads/all_cores_child"))
        std::fprintf(out,
                     "threads of a process that ran all-cores streams: %.0f, with %d CPUs in its "
                     "affinity mask\n",
                     *threads, ThreadCounts().back());
}

}  // namespace rowdecode::bench
