/*
 * Times runs of one job in streams and prints the tables made from them. RegisterStreamBenchmarks
 * registers callbacks that run streams in this process or start the same program again as a child,
 * where StreamChild does the work; StartChild and FinishChild bring its figures back as text over
 * a pipe. Both ways time their runs in RunStream. The samples for the stream tables gather in
 * gSamples by name, while OpenMpSingleJobs reports through its iteration time instead.
 * StreamResult and PrintStreamTables read gSamples, so they have to come after the benchmarks, and
 * must build the names as the benchmarks did.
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
#include <map>
#include <thread>

#include "bench_image.h"
#include "openmp_runner.h"

// POSIX leaves it to the program to declare environ. StartChild hands it to posix_spawn, so that a
// child runs under the same environment settings as this process.
extern char **environ;

namespace rowdecode::bench {
namespace {

// The runs' times in microseconds, and single figures, by benchmark name.
std::map<std::string, std::vector<double>> gSamples;

// A string's position is the integer value of its Runner: RunnerArg indexes with the enumerator
// and RunnerOf casts the index back. A change to the order of the enumerators has to be made here
// too. The strings serve both as the child's argument and as the last part of benchmark names.
constexpr const char *kRunnerArgs[] = {"all_cores", "tbb", "one_thread", "openmp"};

const char *RunnerArg(Runner runner) { return kRunnerArgs[static_cast<int>(runner)]; }

std::optional<Runner> RunnerOf(const char *arg) {
    // The bound is the length of kRunnerArgs and has to grow with it. An unknown string gives no
    // runner, which StreamChild turns into exit status 2.
    for (int r = 0; r < 4; ++r)
        if (std::strcmp(arg, kRunnerArgs[r]) == 0) return static_cast<Runner>(r);
    return {};
}

// The inverse of ModeName, by search through kModes: a mode missing from that list could be sent
// to a child but not read back there.
std::optional<PixelMode> ModeOf(const char *arg) {
    for (const PixelMode mode : kModes)
        if (std::strcmp(arg, ModeName(mode)) == 0) return mode;
    return {};
}

std::string SideText(int32_t side) { return std::to_string(side) + "x" + std::to_string(side); }

// Linux keeps one directory per thread under /proc/self/task, so the number of entries is the
// number of threads alive now. The iterator is single-pass, and the distance uses it up.
size_t ThreadsOfThisProcess() {
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return static_cast<size_t>(std::distance(begin(tasks), end(tasks)));
}

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// One stream: the pause, then runs back to back, each timed by itself; its
// times in microseconds go to out. The first abort, if any, ends it.
RunResult RunStream(const JobLibrary &library, const JobDescription &job,
                    const std::vector<JobDescription> &chunks, Runner runner, int runs,
                    int pauseMicroseconds, std::vector<double> *out) {
    // The pause comes before the first clock reading, so it is in none of the times.
    if (pauseMicroseconds > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(pauseMicroseconds));
    RunResult result;
    for (int run = 0; run < runs; ++run) {
        // The two clock readings enclose RunWith alone; the push_back comes after the second, so
        // that growth of the vector is not timed. The time of an aborted run is dropped, but those
        // of the runs before it stay in out. A null out makes the stream a warm-up.
        const auto start = std::chrono::steady_clock::now();
        result = RunWith(library, job, chunks, runner);
        const double seconds = Seconds(std::chrono::steady_clock::now() - start);
        if (!result.completed) return result;
        if (out) out->push_back(seconds * 1e6);
    }
    return result;
}

// ---- Child processes --------------------------------------------------------

struct Child {
    // Stays -1 when no process was started; FinishChild tests this before it touches the pipe.
    pid_t pid = -1;
    int output = -1;  // the read end of its stdout
};

// What a child printed: its runs' times and its thread count, or why it
// failed.
struct ChildResult {
    std::vector<double> samples;
    int threads = 0;
    std::string error;
};

// Reads the link to the running executable. With the error_code overload a failure gives an empty
// path instead of an exception, and StartChild checks for the empty string.
std::string ThisProgram() {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).string();
}

// Starts this program with the arguments that StreamChild reads, in the same order, and returns
// without waiting. The caller has to pass the Child to FinishChild, which closes the pipe and
// reaps the process; until then several children can run side by side, as in Pair.
Child StartChild(Runner runner, PixelMode mode, int32_t side, int streams, int runs,
                 int pauseMicroseconds) {
    const std::string program = ThisProgram();
    std::vector<std::string> args = {program,
                                     "--stream-child",
                                     RunnerArg(runner),
                                     ModeName(mode),
                                     std::to_string(side),
                                     std::to_string(streams),
                                     std::to_string(runs),
                                     std::to_string(pauseMicroseconds)};
    std::vector<char *> argv;
    // argv points into the strings of args, so args must be complete before this loop and stay
    // unchanged until posix_spawn has returned. The null pointer added after it ends the list.
    for (std::string &arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int pipeEnds[2];
    Child child;
    if (program.empty() || pipe(pipeEnds) != 0) return child;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the child in this order: the write end first becomes its stdout, and then
    // both original descriptors are closed, since the copy is enough.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
    // posix_spawn returns an error number and leaves the pid unspecified on failure, so the pid is
    // set back to -1, the mark of a child that did not start.
    if (posix_spawn(&child.pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        child.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // While this process holds a write end, the read loop in FinishChild cannot see the end of the
    // output. Closing it here, before another StartChild, also keeps a second child from
    // inheriting it and holding the first one's pipe open.
    close(pipeEnds[1]);
    if (child.pid < 0)
        close(pipeEnds[0]);
    else
        child.output = pipeEnds[0];
    return child;
}

// Takes the child's output to its end, reaps the process and parses the text. The reading has to
// come before waitpid: a child that fills the pipe blocks until someone reads, and would then
// never exit.
ChildResult FinishChild(const Child &child) {
    ChildResult result;
    if (child.pid < 0) {
        result.error = "the child process could not be started";
        return result;
    }
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(child.output, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    close(child.output);
    int status = 0;
    waitpid(child.pid, &status, 0);
    // Death by a signal counts as failure, as does a nonzero status. StreamChild prints the reason
    // for an abort to stdout, so the text read so far is the explanation.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        result.error = "the child process failed: " + text;
        return result;
    }
    const char *p = text.c_str();
    // Goes line by line: "threads 9" sets threads to 9, and "12.345" becomes a sample of 12.345
    // us, as strtod stops at the newline. The child's stdout must carry nothing else, because a
    // line without a number would enter as a sample of 0. A last line without a newline ends the
    // loop at the null test.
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

// Waits for the child to end, so that two calls in a row do not overlap.
ChildResult RunChild(Runner runner, PixelMode mode, int32_t side, int streams, int runs,
                     int pauseMicroseconds) {
    return FinishChild(StartChild(runner, mode, side, streams, runs, pauseMicroseconds));
}

// ---- The benchmarks -----------------------------------------------------------

void Append(const std::string &name, const std::vector<double> &samples) {
    // The first use of a name creates its vector, and later repetitions add to it, so the medians
    // in the tables are taken over the runs of all repetitions together.
    std::vector<double> &all = gSamples[name];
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
        const JobLibrary &library = BenchLibrary();
        const JobDescription job = DescriptionFor(image, mode);
        const std::vector<JobDescription> chunks = ChunksOf(job);
        // The warm-up stream: its null out drops the times, but its result is what the loop tests
        // first, so an abort here ends the benchmark before a stream is measured.
        RunResult result =
            RunStream(library, job, chunks, runner, kStreamRuns, kStreamPauseMicroseconds, nullptr);
        for (auto _ : state) {
            if (!result.completed) break;
            std::vector<double> samples;
            result = RunStream(library, job, chunks, runner, kStreamRuns, kStreamPauseMicroseconds,
                               &samples);
            // The manual time is the sum of the runs, which leaves out the pause within RunStream.
            // Sixteen runs of 500 us give 8000 us, or 0.008 s.
            state.SetIterationTime(SumOf(samples.data(), samples.data() + samples.size()) / 1e6);
            Append(name, samples);
        }
        if (!result.completed) AbortFailure(state, result);
    } catch (const JobSystemError &error) {
        Fail(state, error.what());
    }
    // An item is a pixel. The count covers every run of an iteration because the iteration's time
    // does too, which makes the item rate pixels per second.
    state.SetItemsProcessed(state.iterations() * kStreamRuns *
                            static_cast<int64_t>(image.Pixels()));
}

// The same streams in a child process (OpenMP's), each iteration's time that
// of one stream's runs.
void StreamInChild(benchmark::State &state, PixelMode mode, int32_t side, Runner runner) {
    // One child runs the streams of all iterations before the state loop starts, and the loop then
    // only hands out the times. This relies on max_iterations being known in advance, which
    // RegisterManual's fixed iteration count provides.
    const ChildResult child = RunChild(runner, mode, side, static_cast<int>(state.max_iterations),
                                       kStreamRuns, kStreamPauseMicroseconds);
    // The count has to match exactly, as the loop below moves its pointer on by kStreamRuns
    // without a bounds check. With 8 iterations of 16 runs it must be 128, and the second
    // iteration sums samples 16 to 31.
    if (!child.error.empty() ||
        child.samples.size() != static_cast<size_t>(state.max_iterations) * kStreamRuns) {
        Fail(state, child.error.empty() ? "the child process gave too few runs" : child.error);
        return;
    }
    const double *stream = child.samples.data();
    for (auto _ : state) {
        state.SetIterationTime(SumOf(stream, stream + kStreamRuns) / 1e6);
        stream += kStreamRuns;
    }
    Append(StreamName(mode, side, runner), child.samples);
    state.SetItemsProcessed(state.iterations() * kStreamRuns * static_cast<int64_t>(side) * side);
}

// PrintPairs finds these cases by the "pair/" prefix and rebuilds the full name to read them. Pair
// stores under it with four endings, "/alone", "/beside" and the partner's two, so a change of
// name or ending concerns both functions.
std::string PairName(PixelMode mode, int32_t side, Runner partner) {
    return std::string("pair/") + ModeName(mode) + "/" + SideText(side) + "/all_cores_and_" +
           RunnerArg(partner);
}

// Two processes at once, each running streams: the job system on all cores
// and the partner, each also alone, in a process of its own.
void Pair(benchmark::State &state, PixelMode mode, int32_t side, Runner partner) {
    const std::string name = PairName(mode, side, partner);
    for (auto _ : state) {
        // RunChild returns when its process has ended, so the two measurements alone do not
        // disturb each other.
        const ChildResult ours = RunChild(Runner::AllCores, mode, side, kStreamsPerRepetition,
                                          kStreamRuns, kStreamPauseMicroseconds);
        const ChildResult theirs = RunChild(partner, mode, side, kStreamsPerRepetition, kStreamRuns,
                                            kStreamPauseMicroseconds);
        // Both children are started before either is waited for; that is what makes them run at
        // the same time.
        const Child first = StartChild(Runner::AllCores, mode, side, kStreamsPerRepetition,
                                       kStreamRuns, kStreamPauseMicroseconds);
        const Child second = StartChild(partner, mode, side, kStreamsPerRepetition, kStreamRuns,
                                        kStreamPauseMicroseconds);
        // The first child is read to its end before the second. Output of the second waits in its
        // pipe meanwhile, which cannot disturb its times, since StreamChild prints after its last
        // stream.
        const ChildResult oursBeside = FinishChild(first), theirsBeside = FinishChild(second);
        // All four results are checked before the first Append, so the four vectors of a case grow
        // together and its shares compare equal numbers of repetitions.
        for (const ChildResult *child : {&ours, &theirs, &oursBeside, &theirsBeside}) {
            if (!child->error.empty() || child->samples.empty()) {
                Fail(state, child->error.empty() ? "a child process gave no runs" : child->error);
                return;
            }
        }
        Append(name + "/alone", ours.samples);
        Append(name + "/partner_alone", theirs.samples);
        Append(name + "/beside", oursBeside.samples);
        Append(name + "/partner_beside", theirsBeside.samples);
        // An assignment, not an Append: the last case measured leaves its single figure, which
        // PrintStreamTables reads under the same key.
        gSamples["threads/all_cores_child"] = {static_cast<double>(ours.threads)};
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

// Measures what the threads cost once there is no work left. The process CPU clock adds up the
// time of all threads, so a worker that still spins shows in the difference although the calling
// thread sleeps.
void IdleAfterStream(benchmark::State &state) {
    BenchImage &image = ImageOfSide(1024);
    UsePath(Path::Fast);
    try {
        const JobLibrary &library = BenchLibrary();
        const JobDescription job = DescriptionFor(image, PixelMode::Lab);
        for (auto _ : state) {
            const RunResult result =
                RunStream(library, job, {}, Runner::AllCores, kStreamRuns, 0, nullptr);
            if (!result.completed) {
                AbortFailure(state, result);
                break;
            }
            timespec before{}, after{};
            clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
            std::this_thread::sleep_for(std::chrono::seconds(1));
            clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
            // The seconds and the nanoseconds are subtracted apart, and the second difference may
            // be negative: from 1.9 s to 2.1 s it is 1e9 - 8e8 = 2e8 ns, or 200 ms.
            const double ms = (double(after.tv_sec - before.tv_sec) * 1e9 +
                               double(after.tv_nsec - before.tv_nsec)) /
                              1e6;
            gSamples[kIdleName].push_back(ms);
            // A fixed time that stands for the second slept. The measured figure goes to gSamples,
            // so the rate that the library derives from this benchmark says nothing about the CPU
            // time.
            state.SetIterationTime(1);
        }
    } catch (const JobSystemError &error) {
        Fail(state, error.what());
    }
    state.SetItemsProcessed(state.iterations());
}

// OpenMP's single jobs for the cost-of-a-run table: back to back in a child
// process, about 2^26 pixels in all; the iteration's time is their median.
void OpenMpSingleJobs(benchmark::State &state, PixelMode mode, int32_t side) {
    // The 64-bit division gives 64 runs at side 1024. At 256 it gives 1024, cut to 1000, and at
    // 2048 it gives 16, raised to 20, so that small jobs end in time and large ones still have a
    // usable median.
    const int runs = static_cast<int>(
        std::clamp<int64_t>((int64_t{1} << 26) / (int64_t{side} * side), 20, 1000));
    for (auto _ : state) {
        ChildResult child = RunChild(Runner::OpenMp, mode, side, 1, runs, 0);
        if (!child.error.empty() || child.samples.empty()) {
            Fail(state, child.error.empty() ? "the child process gave no runs" : child.error);
            return;
        }
        // One stream of that many runs gives exactly runs samples, so the middle index is in
        // range. nth_element puts the median there without sorting the rest; it reorders the
        // samples, which is why child is not const.
        std::nth_element(child.samples.begin(), child.samples.begin() + runs / 2,
                         child.samples.end());
        state.SetIterationTime(child.samples[static_cast<size_t>(runs / 2)] / 1e6);
    }
    // One job's pixels per iteration, whatever the number of runs, because the iteration's time is
    // that of the median run.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(side) * side);
}

// Child processes need the program to start itself: not under an emulator.
constexpr bool kChildren = ROWDECODE_BENCH_CHILDREN;

// With manual time the library takes its figures from SetIterationTime, so fn has to call it in
// each iteration that it completes. The iteration count is fixed rather than searched for by the
// library.
void RegisterManual(const std::string &name, int64_t iterations,
                    std::function<void(benchmark::State &)> fn) {
    benchmark::RegisterBenchmark(name.c_str(), std::move(fn))
        ->UseManualTime()
        ->Iterations(iterations)
        ->Unit(benchmark::kMicrosecond);
}

// Takes a copy, since it sorts. An even count gives the upper of the two middle values: 3 for 1,
// 2, 3, 4.
std::optional<double> Median(std::vector<double> samples) {
    if (samples.empty()) return {};
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

}  // namespace

// The key under which a stream is registered, stored and looked up, such as
// "streams/MODE/512x512/tbb" with the mode's name in place of MODE.
std::string StreamName(PixelMode mode, int32_t side, Runner runner) {
    return std::string("streams/") + ModeName(mode) + "/" + SideText(side) + "/" +
           RunnerArg(runner);
}

void RegisterStreamBenchmarks() {
    for (const PixelMode mode : kThreadModes)
        for (const int32_t side : kStreamSides)
            for (const Runner runner :
                 {Runner::AllCores, Runner::OneThread, Runner::Tbb, Runner::OpenMp}) {
                if (runner == Runner::Tbb && !HaveTbb()) continue;
                // OpenMP streams run in a child process, so they need both the runner and the
                // means to start this program again.
                if (runner == Runner::OpenMp && !(HaveOpenMp() && kChildren)) continue;
                RegisterManual(StreamName(mode, side, runner), kStreamsPerRepetition,
                               [=](benchmark::State &state) {
                                   if (runner == Runner::OpenMp)
                                       StreamInChild(state, mode, side, runner);
                                   else
                                       StreamInProcess(state, mode, side, runner);
                               });
            }
    if (kChildren) {
        for (const PixelMode mode : kThreadModes)
            for (const int32_t side : kPairSides)
                for (const Runner partner : {Runner::AllCores, Runner::OpenMp})
                    if (partner != Runner::OpenMp || HaveOpenMp())
                        RegisterManual(
                            PairName(mode, side, partner), 1,
                            [=](benchmark::State &state) { Pair(state, mode, side, partner); });
    }
    RegisterManual(kIdleName, 1, IdleAfterStream);
    // These use RunnerName, not StreamName, so that the table reporter finds their rates beside
    // those of the other runners in its cost-of-a-run table.
    if (HaveOpenMp() && kChildren)
        for (const PixelMode mode : kThreadModes)
            for (const int32_t side : kRunnerSides)
                RegisterManual(
                    RunnerName(mode, side, Runner::OpenMp), 1,
                    [=](benchmark::State &state) { OpenMpSingleJobs(state, mode, side); });
}

// The eight arguments are the program, the flag and the six values in StartChild's order. The exit
// status is 2 for bad arguments, 1 for an aborted run and 0 for a full set of times.
int StreamChild(int argc, char **argv) {
    if (argc != 8) return 2;
    const std::optional<Runner> runner = RunnerOf(argv[2]);
    const std::optional<PixelMode> mode = ModeOf(argv[3]);
    const int32_t side = std::atoi(argv[4]);
    const int streams = std::atoi(argv[5]), runs = std::atoi(argv[6]), pause = std::atoi(argv[7]);
    // atoi gives 0 for text that is not a number, which this test refuses for the side, the
    // streams and the runs. A pause of 0 is valid: OpenMpSingleJobs asks for it.
    if (!runner || !mode || side <= 0 || streams <= 0 || runs <= 0 || pause < 0) return 2;
    UsePath(Path::Fast);
    const JobLibrary &library = BenchLibrary();
    const JobDescription job = DescriptionFor(ImageOfSide(side), *mode);
    const std::vector<JobDescription> chunks = ChunksOf(job);
    std::vector<double> samples;
    RunResult result = RunStream(library, job, chunks, *runner, runs, pause, nullptr);
    for (int stream = 0; stream < streams && result.completed; ++stream)
        result = RunStream(library, job, chunks, *runner, runs, pause, &samples);
    if (!result.completed) {
        // Goes to stdout because that is the stream the parent reads; FinishChild puts it in its
        // error.
        std::printf("%s: %s\n", result.exceptionType.c_str(), result.message.c_str());
        return 1;
    }
    // Printed after the last stream, so that no output falls between timed runs. The thread count
    // follows for the same reason, and then includes the threads that the streams left alive.
    for (const double us : samples) std::printf("%.3f\n", us);
    std::printf("threads %zu\n", ThreadsOfThisProcess());
    return 0;
}

std::optional<StreamTimes> StreamResult(const std::string &name) {
    const auto found = gSamples.find(name);
    if (found == gSamples.end() || found->second.empty()) return {};
    std::vector<double> samples = found->second;
    std::sort(samples.begin(), samples.end());
    // The nearest-rank percentile: 128 samples give ceil(115.2) - 1 = 115, and a single sample
    // gives index 0. The vector cannot be empty here, or the subtraction would wrap.
    const size_t p90 = static_cast<size_t>(std::ceil(0.9 * double(samples.size()))) - 1;
    return StreamTimes{samples[samples.size() / 2], samples[p90]};
}

namespace {

// The format must take exactly one double. A missing value becomes "-", so that the row keeps its
// columns.
std::string Cell(const char *format, std::optional<double> value) {
    if (!value) return "-";
    char text[32];
    std::snprintf(text, sizeof text, format, *value);
    return text;
}

// Aligns the first column left and the others right, with a blank between columns. widths needs an
// entry for each cell, as it is read without a check. A cell longer than its width is printed
// whole and pushes the rest of the row along.
void Row(std::FILE *out, const std::vector<std::string> &cells, const std::vector<int> &widths) {
    std::string line;
    for (size_t i = 0; i < cells.size(); ++i) {
        const int width = widths[i];
        const std::string pad(std::max(0, width - static_cast<int>(cells[i].size())), ' ');
        line += i == 0 ? cells[i] + pad : " " + pad + cells[i];
    }
    std::fprintf(out, "%s\n", line.c_str());
}

// An upper bound on a ratio of times, as is the idle figure on milliseconds; the share between
// them is a lower bound on throughput kept. The comparisons in the print functions point
// accordingly.
constexpr double kTargetVsBest = 1.1;
constexpr double kTargetShare = 0.4;
constexpr double kTargetIdleMs = 1.0;

void PrintStreams(std::FILE *out) {
    std::fprintf(out,
                 "\nStreams: after a pause of %d us, %d runs of one job back to back, each "
                 "timed; median and p90 us per run\n"
                 "  oneTBB and OpenMP: parallel for over chunks of about %lld pixels, each one "
                 "one-thread run; OpenMP in a child process (libgomp, default wait policy)\n"
                 "  vs best: all cores' median divided by the least median of the others\n",
                 kStreamPauseMicroseconds, kStreamRuns, static_cast<long long>(kTbbChunkPixels));
    const std::vector<int> widths = {5, 9, 8, 8, 8, 8, 8, 8, 8, 8, 8};
    Row(out,
        {"mode", "size", "all med", "p90", "one med", "p90", "TBB med", "p90", "OMP med", "p90",
         "vs best"},
        widths);
    double worst = 0;
    std::string worstCase;
    for (const PixelMode mode : kThreadModes) {
        for (const int32_t side : kStreamSides) {
            std::vector<std::string> cells = {ModeName(mode), SideText(side)};
            std::optional<double> all, best;
            for (const Runner runner :
                 {Runner::AllCores, Runner::OneThread, Runner::Tbb, Runner::OpenMp}) {
                const std::optional<StreamTimes> times =
                    StreamResult(StreamName(mode, side, runner));
                cells.push_back(Cell("%.1f", times ? std::optional(times->median) : std::nullopt));
                cells.push_back(Cell("%.1f", times ? std::optional(times->p90) : std::nullopt));
                // Skips the comparison only after both cells have been added, so a runner that did
                // not run shows two dashes and the later columns stay in place.
                if (!times) continue;
                if (runner == Runner::AllCores)
                    all = times->median;
                else if (!best || times->median < *best)
                    best = times->median;
            }
            // Needs all cores and at least one other runner. Medians of 360 us for all cores and
            // 600 and 300 us for the others make the best 300 and the ratio 1.20x.
            const std::optional<double> vs =
                all && best ? std::optional(*all / *best) : std::nullopt;
            cells.push_back(Cell("%.2fx", vs));
            if (vs && *vs > worst) {
                worst = *vs;
                worstCase = std::string(ModeName(mode)) + " " + SideText(side);
            }
            Row(out, cells, widths);
        }
    }
    // No ratio could be formed, so there is no verdict to print.
    if (worstCase.empty()) return;
    std::fprintf(
        out, "streams, all cores vs best: worst %.2fx (%s); target: none above %.2fx: %s\n", worst,
        worstCase.c_str(), kTargetVsBest, worst <= kTargetVsBest ? "met" : "MISSED");
}

void PrintPairs(std::FILE *out) {
    bool any = false;
    // rfind with position 0 tests for the prefix alone, without a search through the name.
    for (const auto &[name, samples] : gSamples) any = any || name.rfind("pair/", 0) == 0;
    if (!any) return;
    std::fprintf(out,
                 "\nTwo processes at once, each running the streams above: median us per run "
                 "alone and beside the other,\n"
                 "  and the share of its throughput alone that each keeps (target: at least "
                 "%.0f%%)\n",
                 kTargetShare * 100);
    const std::vector<int> widths = {5, 9, 10, 8, 8, 7, 8, 8, 7};
    Row(out, {"mode", "size", "partner", "alone", "beside", "share", "alone", "beside", "share"},
        widths);
    double least = INFINITY;
    for (const PixelMode mode : kThreadModes) {
        for (const int32_t side : kPairSides) {
            for (const Runner partner : {Runner::AllCores, Runner::OpenMp}) {
                const std::string name = PairName(mode, side, partner);
                // operator[] adds an empty vector for a case that did not run; Median then gives
                // nothing and the row is left out. As this changes gSamples, it must not be done
                // inside a loop over the map.
                const std::optional<double> alone = Median(gSamples[name + "/alone"]),
                                            beside = Median(gSamples[name + "/beside"]),
                                            partnerAlone =
                                                Median(gSamples[name + "/partner_alone"]),
                                            partnerBeside =
                                                Median(gSamples[name + "/partner_beside"]);
                if (!alone || !beside || !partnerAlone || !partnerBeside) continue;
                // Times are the inverse of throughput, so the time alone goes on top: 100 us alone
                // and 200 us beside the other is a share of 0.50.
                const double share = *alone / *beside,
                             partnerShare = *partnerAlone / *partnerBeside;
                least = std::min({least, share, partnerShare});
                Row(out,
                    {ModeName(mode), SideText(side), partner == Runner::OpenMp ? "OpenMP" : "ours",
                     Cell("%.1f", alone), Cell("%.1f", beside), Cell("%.2f", share),
                     Cell("%.1f", partnerAlone), Cell("%.1f", partnerBeside),
                     Cell("%.2f", partnerShare)},
                    widths);
            }
        }
    }
    // Still infinite when no row was complete, and then the verdict is left out.
    if (least < INFINITY)
        std::fprintf(out, "least share %.2f; target: at least %.2f: %s\n", least, kTargetShare,
                     least >= kTargetShare ? "met" : "MISSED");
}

}  // namespace

void PrintStreamTables(std::FILE *out) {
    bool any = false;
    // An entry by itself does not show that something ran, because the lookups with operator[] in
    // this function and in PrintPairs leave empty vectors behind.
    for (const auto &[name, samples] : gSamples) any = any || !samples.empty();
    if (!any) return;
    PrintStreams(out);
    PrintPairs(out);
    if (const std::optional<double> idle = Median(gSamples[kIdleName]))
        std::fprintf(out,
                     "\nCPU time of this process in the second after an all-cores stream: %.2f ms "
                     "(median); target: at most %.1f ms: %s\n",
                     *idle, kTargetIdleMs, *idle <= kTargetIdleMs ? "met" : "MISSED");
    // The vector holds one figure at most, so the median is that figure. The last thread count
    // serves as the number of CPUs.
    if (const std::optional<double> threads = Median(gSamples["threads/all_cores_child"]))
        std::fprintf(out,
                     "threads of a process that ran all-cores streams: %.0f, with %d CPUs in its "
                     "affinity mask\n",
                     *threads, ThreadCounts().back());
}

}  // namespace rowdecode::bench
