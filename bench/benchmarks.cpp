#include "benchmarks.h"

#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#if ROWDECODE_BENCH_LCMS2
#include <lcms2.h>
#endif

#include "baselines.h"
#include "bench_image.h"
#include "decode/kernel_sets.h"
#include "mode_names.h"
#include "streams.h"
#include "test_host.h"

namespace rowdecode::bench {

namespace {
// A plain int without a lock: Fail must be called from the benchmark's own thread, not from inside
// a parallel loop.
int gFailedBenchmarks = 0;
}  // namespace

// SkipWithError marks the benchmark as failed but does not leave a running loop, so callers break
// or return after this call.
void Fail(benchmark::State &state, const std::string &why) {
    ++gFailedBenchmarks;
    state.SkipWithError(why.c_str());
}

// The setting holds for the whole process and outlasts the benchmark, so each decoding benchmark
// sets its own path before its first run instead of inheriting the one left by its predecessor.
void UsePath(Path path) {
    testing::SetEnvironment("ROWDECODE_PLAIN_PATH", path == Path::Plain ? "1" : nullptr);
}

const char *FastPathKernels() {
    UsePath(Path::Fast);
    return ChooseKernelSet().name;
}

const char *BestKernels() {
    for (const KernelSet &set : KernelSets())
        if (set.runsHere()) return set.name;
    return "plain";
}

namespace {

// Call it after the loop, when iterations() is final. The reported rate is this total over the
// measured time, so one iteration must stand for the time of one image.
void CountPixels(benchmark::State &state, size_t pixels) {
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pixels));
}

std::string SideName(int32_t side) { return std::to_string(side) + "x" + std::to_string(side); }

// ---- Single thread, through the job entry and the in-process host --------

void DecodeSingleThread(benchmark::State &state, PixelMode mode, int32_t side, Path path) {
    BenchImage &image = ImageOfSide(side);
    UsePath(path);
    // The views in the job record point at this word, so it has to stay alive, and 0, until the
    // last run is over.
    uint32_t versionWord = 0;
    RowDecodeJob job = RecordFor(image, mode, &versionWord);
    testing::TestHost host;
    host.batches = BatchesOf(side);
    for (auto _ : state) {
        if (const auto abort = host.Run(job)) {
            Fail(state, "the job aborted: " + abort->exceptionType + ": " + abort->message);
            break;
        }
        // Makes the compiler treat the written pixels as seen. Otherwise it could drop stores that
        // the next iteration overwrites, and the loop would time less work than it claims.
        benchmark::ClobberMemory();
    }
    CountPixels(state, image.Pixels());
}

// ---- Baselines ------------------------------------------------------------

void Memcpy(benchmark::State &state, int32_t side) {
    BenchImage &image = ImageOfSide(side);
    // The four byte planes together hold exactly as many bytes as the surface.
    for (auto _ : state) {
        std::memcpy(image.surface.data(), image.BytePlane(0), image.Pixels() * sizeof(Rgba32));
        benchmark::ClobberMemory();
    }
    CountPixels(state, image.Pixels());
}

// The kernel is a template argument, so one loop serves both the scalar and the AVX2 version, and
// each instance has the plain function type that the baseline registration takes.
template <auto interleave>
void Interleave(benchmark::State &state, int32_t side) {
    BenchImage &image = ImageOfSide(side);
    for (auto _ : state) {
        interleave(image.BytePlane(0), image.BytePlane(1), image.BytePlane(2), image.surface.data(),
                   image.Pixels());
        benchmark::ClobberMemory();
    }
    CountPixels(state, image.Pixels());
}

void PowRgb(benchmark::State &state, int32_t side) {
    BenchImage &image = ImageOfSide(side);
    for (auto _ : state) {
        PowConvertRgb(image.FloatPlane(0), image.FloatPlane(1), image.FloatPlane(2),
                      image.surface.data(), image.Pixels());
        benchmark::ClobberMemory();
    }
    CountPixels(state, image.Pixels());
}

void PowGrey(benchmark::State &state, int32_t side) {
    BenchImage &image = ImageOfSide(side);
    for (auto _ : state) {
        PowConvertGrey(image.FloatPlane(0), image.surface.data(), image.Pixels());
        benchmark::ClobberMemory();
    }
    CountPixels(state, image.Pixels());
}

#if ROWDECODE_BENCH_LCMS2
// Lab with the D65 white point to sRGB, from the three 8-bit planes into
// RGBA, set up as a user of liblcms2 would: its default optimisations on.
// The planes lie back to back, as its planar layout expects.
void LcmsLabToSrgb(benchmark::State &state, int32_t side) {
    BenchImage &image = ImageOfSide(side);
    cmsCIExyY d65;
    cmsWhitePointFromTemp(&d65, 6504);
    cmsHPROFILE lab = cmsCreateLab4Profile(&d65);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform = cmsCreateTransform(lab, TYPE_Lab_8 | PLANAR_SH(1), srgb, TYPE_RGBA_8,
                                                 INTENT_RELATIVE_COLORIMETRIC, 0);
    // The finished transform no longer needs its profiles. Closing them before the check also
    // means the early return leaves neither open.
    cmsCloseProfile(lab);
    cmsCloseProfile(srgb);
    if (!transform) {
        Fail(state, "liblcms2 could not make the Lab -> sRGB transform");
        return;
    }
    for (auto _ : state) {
        // For planar input liblcms2 takes the distance between planes from the pixel count of the
        // call. The image must therefore go through in one call: with a smaller count, a and b
        // would be read from inside the L plane.
        cmsDoTransform(transform, image.BytePlane(0), image.surface.data(),
                       static_cast<cmsUInt32Number>(image.Pixels()));
        benchmark::ClobberMemory();
    }
    cmsDeleteTransform(transform);
    CountPixels(state, image.Pixels());
}
#endif

}  // namespace

// ---- Thread scaling, through the job system and librowdecode.so -----------

const JobLibrary &BenchLibrary() {
    // Loaded on first use. If Load throws, the static stays uninitialised and the next caller
    // tries again, so each benchmark that needs the library reports the error itself.
    static const JobLibrary library = JobLibrary::Load(ROWDECODE_BENCH_LIBRARY);
    return library;
}

void AbortFailure(benchmark::State &state, const RunResult &result) {
    Fail(state, "the job aborted: " + result.exceptionType + ": " + result.message);
}

namespace {

// Each iteration, one run of a job of `mode` on the image of `side`, on the
// fast path, through the built library: prepare(library, job) makes what
// the runs keep, before the first, and gives the run. A run that aborts, or
// a job that the job system refuses, fails the benchmark; the image's
// pixels are counted.
template <class Prepare>
void RunEachIteration(benchmark::State &state, PixelMode mode, int32_t side, Prepare prepare) {
    BenchImage &image = ImageOfSide(side);
    UsePath(Path::Fast);
    try {
        const JobDescription job = DescriptionFor(image, mode);
        auto run = prepare(BenchLibrary(), job);
        for (auto _ : state) {
            const RunResult result = run();
            if (!result.completed) {
                AbortFailure(state, result);
                break;
            }
        }
    } catch (const JobSystemError &error) {
        Fail(state, error.what());
    }
    CountPixels(state, image.Pixels());
}

void DecodeThreads(benchmark::State &state, PixelMode mode, int threads) {
    RunEachIteration(
        state, mode, kThreadsSide, [threads](const JobLibrary &library, const JobDescription &job) {
            return [&library, &job, threads] { return library.Run(job, RunOptions{threads, 0}); };
        });
}

}  // namespace

// ---- The cost of a run: all cores against one thread, oneTBB and OpenMP ---

namespace {

// One run by the runner in each iteration, timed by itself into the
// benchmark's samples; apart, each run after a pause, which is not timed.
void DecodeWith(benchmark::State &state, PixelMode mode, int32_t side, Runner runner,
                Spacing spacing) {
    std::vector<double> &samples = Samples(RunnerName(mode, side, runner, spacing));
    RunEachIteration(state, mode, side, [&](const JobLibrary &library, const JobDescription &job) {
        return [&state, &samples, runs = JobRuns(library, job), runner, spacing]() mutable {
            if (spacing == Spacing::Apart)
                std::this_thread::sleep_for(std::chrono::microseconds(kPauseMicroseconds));
            const auto start = std::chrono::steady_clock::now();
            const RunResult result = runs.Run(runner);
            const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
            if (result.completed) {
                state.SetIterationTime(seconds.count());
                samples.push_back(seconds.count() * 1e6);
            }
            return result;
        };
    });
}

// Every benchmark measures wall time: the thread-scaling ones run on the
// job system's workers, and the rest are held against them.
template <class Fn>
void Register(const std::string &name, Fn fn) {
    benchmark::RegisterBenchmark(name.c_str(), fn)->UseRealTime()->Unit(benchmark::kMillisecond);
}

// A single job's benchmark times its runs by themselves. Runs apart spend
// most of their wall time in their pauses, so they run a fixed number of
// times rather than for a least time: about 2^25 pixels in all, 10 to 100
// runs.
void RegisterRuns(PixelMode mode, int32_t side, Runner runner, Spacing spacing) {
    benchmark::internal::Benchmark *registered = benchmark::RegisterBenchmark(
        RunnerName(mode, side, runner, spacing).c_str(),
        [=](benchmark::State &state) { DecodeWith(state, mode, side, runner, spacing); });
    registered->UseManualTime()->Unit(benchmark::kMicrosecond);
    if (spacing == Spacing::Apart)
        registered->Iterations(
            std::clamp<int64_t>((int64_t{1} << 25) / (int64_t{side} * side), 10, 100));
}

}  // namespace

const char *ModeName(PixelMode mode) { return testing::NamedModeOf(mode).name; }

const char *BaselineLabel(Baseline baseline) {
    switch (baseline) {
        case Baseline::Memcpy:
            return "memcpy of the output";
        case Baseline::InterleaveScalar:
            return "interleave, scalar";
        case Baseline::InterleaveAvx2:
            return "interleave, AVX2";
        case Baseline::PowRgb:
            return "pow, 3 per pixel";
        case Baseline::PowGrey:
            return "pow, 1 per pixel";
        case Baseline::Lcms:
            return "lcms2 Lab->sRGB 8-bit";
    }
    // Reached only by a value outside the enumeration. With no default case, compilers can warn
    // when a new baseline lacks a label.
    return "?";
}

std::string DecodeName(PixelMode mode, int32_t side, Path path) {
    return std::string("decode/") + ModeName(mode) + "/" + SideName(side) +
           (path == Path::Plain ? "/plain" : "/fast");
}

std::string BaselineName(Baseline baseline, int32_t side) {
    // Indexed by the enumerator's value, so the order must match Baseline; a new enumerator needs
    // its name at the same position.
    static const char *const kNames[] = {"memcpy",  "interleave_scalar", "interleave_avx2",
                                         "pow_rgb", "pow_grey",          "lcms_lab_srgb"};
    return std::string("baseline/") + kNames[static_cast<int>(baseline)] + "/" + SideName(side);
}

std::string ThreadsName(PixelMode mode, int threads) {
    return std::string("threads/") + ModeName(mode) + "/" + SideName(kThreadsSide) + "/" +
           std::to_string(threads);
}

std::string RunnerName(PixelMode mode, int32_t side, Runner runner, Spacing spacing) {
    return std::string("run/") + ModeName(mode) + "/" + SideName(side) + "/" + KindOf(runner).arg +
           (spacing == Spacing::Apart ? "/apart" : "");
}

std::vector<int> ThreadCounts() {
    cpu_set_t set;
    // Counts the cores this process is allowed to use, not those of the machine, and falls back to
    // 1 if the call fails.
    const int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    std::vector<int> counts;
    // Stops below the core count, which is then added once: 6 cores give 1, 2, 4, 6 and 8 cores
    // give 1, 2, 4, 8, ascending and without a duplicate.
    for (int n = 1; n < cores; n *= 2) counts.push_back(n);
    counts.push_back(cores);
    return counts;
}

// The macro is used here as a value as well as in #if, so the build must define it as 0 or 1;
// leaving it undefined would pass the #if but not compile here. The same holds for the oneTBB one.
bool HaveLcms() { return ROWDECODE_BENCH_LCMS2; }

void RegisterBenchmarks() {
    for (const int32_t side : kSides) {
        for (const PixelMode mode : kModes)
            for (const Path path : {Path::Plain, Path::Fast})
                Register(DecodeName(mode, side, path), [=](benchmark::State &state) {
                    DecodeSingleThread(state, mode, side, path);
                });
        const auto baseline = [side](Baseline b, void (*fn)(benchmark::State &, int32_t)) {
            Register(BaselineName(b, side), [=](benchmark::State &state) { fn(state, side); });
        };
        baseline(Baseline::Memcpy, Memcpy);
        baseline(Baseline::InterleaveScalar, Interleave<InterleaveScalar>);
        baseline(Baseline::InterleaveAvx2, [](benchmark::State &state, [[maybe_unused]] int32_t s) {
#if defined(__x86_64__)
            if (HasAvx2()) return Interleave<InterleaveAvx2>(state, s);
#endif
            state.SkipWithError("this processor has no AVX2");
        });
        baseline(Baseline::PowRgb, PowRgb);
        baseline(Baseline::PowGrey, PowGrey);
#if ROWDECODE_BENCH_LCMS2
        baseline(Baseline::Lcms, LcmsLabToSrgb);
#endif
    }
    for (const PixelMode mode : kThreadModes)
        for (const int threads : ThreadCounts())
            Register(ThreadsName(mode, threads),
                     [=](benchmark::State &state) { DecodeThreads(state, mode, threads); });
    for (const PixelMode mode : kThreadModes)
        for (const int32_t side : kRunnerSides)
            for (const RunnerKind &kind : kRunnerKinds)
                if (!kind.child && Built(kind.runner))
                    RegisterRuns(mode, side, kind.runner, Spacing::BackToBack);
    for (const PixelMode mode : kThreadModes)
        for (const int32_t side : kRunnerSides)
            for (const Runner runner : {Runner::AllCores, Runner::OneThread})
                RegisterRuns(mode, side, runner, Spacing::Apart);
    RegisterStreamBenchmarks();
}

int FailedBenchmarks() { return gFailedBenchmarks; }

}  // namespace rowdecode::bench
