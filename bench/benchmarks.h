// The benchmarks and their names. The names are the one link between the
// registered benchmarks and the table that reads their results.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include <rowdecode/job_system.h>

#include "rowdecode.h"
#include "runners.h"

namespace rowdecode::bench {

// The decoder path that a single-thread benchmark forces through
// ROWDECODE_PLAIN_PATH, which the library reads when it is initialised (the
// test host initialises it before every run). ROWDECODE_KERNELS and
// ROWDECODE_NO_SIMD are left as the environment sets them: they choose the
// kernels of the fast path (the table says which ran).
enum class Path { Plain, Fast };

// The unchecked conversions and the peer library that the modes are held
// against.
enum class Baseline {
    Memcpy,            // memcpy of the output's bytes
    InterleaveScalar,  // three byte planes into RGBA, one pixel at a time
    InterleaveAvx2,    // the same with AVX2
    PowRgb,            // one std::pow per sample, three samples per pixel
    PowGrey,           // one std::pow per pixel
    Lcms,              // liblcms2's Lab -> sRGB 8-bit transform
};

// The pixel modes, in the order of the table.
inline constexpr PixelMode kModes[] = {PixelMode::Rgb,      PixelMode::Grey,     PixelMode::Cmyk,
                                       PixelMode::Bitmap,   PixelMode::Indexed,  PixelMode::Lab,
                                       PixelMode::RgbFloat, PixelMode::GreyFloat};
static_assert(std::size(kModes) == ROWDECODE_PIXEL_MODE_COUNT, "every pixel mode");

// Image sides of the single-thread benchmarks, largest first; the targets
// apply to the largest.
inline constexpr int32_t kSides[] = {4096, 512};
// The side and the modes of the thread-scaling benchmarks: one copy-heavy,
// one compute-heavy.
inline constexpr int32_t kThreadsSide = 4096;
inline constexpr PixelMode kThreadModes[] = {PixelMode::Rgb, PixelMode::Lab};

// How the runs of a single-job benchmark follow one another: back to back,
// or each after a pause long enough for the job system's threads to go to
// sleep (kPauseMicroseconds; only the runs are timed), as when a host decodes
// one job now and then.
enum class Spacing { BackToBack, Apart };
inline constexpr int kPauseMicroseconds = 2000;
// The square sides of the single jobs, 32 to 4096, and their modes (those of
// the thread scaling).
inline constexpr int32_t kRunnerSides[] = {32, 64, 128, 256, 512, 1024, 2048, 4096};

const char *ModeName(PixelMode mode);
const char *BaselineLabel(Baseline baseline);  // as the table prints it

std::string DecodeName(PixelMode mode, int32_t side, Path path);
std::string BaselineName(Baseline baseline, int32_t side);
std::string ThreadsName(PixelMode mode, int threads);
std::string RunnerName(PixelMode mode, int32_t side, Runner runner,
                       Spacing spacing = Spacing::BackToBack);

// 1, 2, 4, 8, ... up to the cores this process may run on, and that count.
std::vector<int> ThreadCounts();

// Whether the liblcms2 peer was built in.
bool HaveLcms();

// Registers every benchmark with Google Benchmark, in the order they run.
void RegisterBenchmarks();

// Benchmarks that stopped because a job aborted or could not run; a run with
// any of them fails. A baseline skipped for want of AVX2 is no failure.
int FailedBenchmarks();

// Stops the benchmark with why, counted as a failure.
void Fail(benchmark::State &state, const std::string &why);
// Stops the benchmark with the texts of the abort of result.
void AbortFailure(benchmark::State &state, const RunResult &result);
// Sets ROWDECODE_PLAIN_PATH for the runs that follow.
void UsePath(Path path);
// The name of the kernel set that the fast path runs: the library's own
// choice from the environment, with the plain path not forced.
const char *FastPathKernels();
// The name of the best kernel set that this processor runs.
const char *BestKernels();

// The built job library, loaded once; throws JobSystemError when it cannot be.
const JobLibrary &BenchLibrary();

}  // namespace rowdecode::bench
