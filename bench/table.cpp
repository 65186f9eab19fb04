/*
 * Keeps one result per benchmark name while the library reports its runs, then prints the tables
 * by building the same names again and looking them up. ReportRuns fills the map, and Print and
 * its helpers only read it, so Print belongs after the benchmarks have run. A rate that is absent
 * travels as an empty optional through the ratios and ends as a blank cell or "not measured",
 * never as a zero. The tables of single jobs use the map only to decide whether to print; their
 * times come from PrintTimes.
 */
#include "table.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "benchmarks.h"
#include "streams.h"
#include "times_table.h"

namespace rowdecode::bench {
namespace {

// What a mode's fast column is held against, and its targets at the largest
// side: a least ratio to the plain path or to the AVX2 interleave, with the
// best kernels and with the portable ones (0: none).
struct Comparison {
    // Fills the "vs interleave" column; for modes without it the cell stays blank.
    bool interleave = false;                       // a byte mode, bounded by the interleave
    std::optional<Baseline> power = std::nullopt;  // the pow conversion of the same samples
    bool lcms = false;                             // the peer library's transform
    // Chooses what target is a ratio to: the plain path when true, the AVX2 interleave when false.
    // The portable target is a ratio to the plain path in either case.
    bool targetAgainstPlain = false;
    double target = 0;
    double portableTarget = 0;
};

// Missing fields keep the struct's defaults, so each case names just the columns and targets that
// its mode has.
Comparison ComparisonFor(PixelMode mode) {
    switch (mode) {
        case PixelMode::Rgb:
        case PixelMode::Grey:
            // With targetAgainstPlain left false, 0.7 is a share of the interleave's rate: at 1000
            // Mpix/s for the interleave, the fast path has to reach 700.
            return {.interleave = true, .target = 0.7};
        case PixelMode::Cmyk:
        case PixelMode::Bitmap:
        case PixelMode::Indexed:
            // These modes still show their ratio to the interleave, but the target is six times
            // the plain path.
            return {.interleave = true, .targetAgainstPlain = true, .target = 6};
        case PixelMode::Lab:
            return {.power = Baseline::PowRgb,
                    .lcms = true,
                    .targetAgainstPlain = true,
                    .target = 20,
                    .portableTarget = 2};
        case PixelMode::RgbFloat:
            return {.power = Baseline::PowRgb,
                    .targetAgainstPlain = true,
                    .target = 30,
                    .portableTarget = 4};
        case PixelMode::GreyFloat:
            return {.power = Baseline::PowGrey,
                    .targetAgainstPlain = true,
                    .target = 30,
                    .portableTarget = 4};
    }
    // Reached for a value without a case above; the empty Comparison leaves its pow, lcms2 and
    // interleave cells blank.
    return {};
}

// The order here is the order of the rows in the baselines table. The list also decides, together
// with the decode names, whether a side has anything to print.
constexpr Baseline kBaselines[] = {Baseline::Memcpy,         Baseline::InterleaveScalar,
                                   Baseline::InterleaveAvx2, Baseline::PowRgb,
                                   Baseline::PowGrey,        Baseline::Lcms};

// The least thread count of the scaling target, its mode and ratio.
constexpr int kTargetThreads = 8;
// The ratio is looked up under this mode's name at exactly kTargetThreads and at 1, so both
// benchmarks must have run for the target to be judged.
constexpr PixelMode kTargetThreadsMode = PixelMode::Lab;
constexpr double kTargetThreadsRatio = 6;

// The targets of single jobs: the all-cores time against the best of oneTBB
// and OpenMP, and against one thread's, back to back and apart.
constexpr double kTargetVsBest = 1.1;
// These two are ratios of times, where less is better, unlike the ratios of rates elsewhere in
// this file: 1.1 lets all cores take up to a tenth longer than one thread.
constexpr double kTargetVsOneThread = 1.1;

// Empty when either side is missing or the divisor is not positive, so callers can pass lookups
// straight in: 600 over 100 gives 6, and 600 over nothing gives nothing.
std::optional<double> Ratio(std::optional<double> a, std::optional<double> b) {
    if (!a || !b || *b <= 0) return {};
    return *a / *b;
}

// "what >= 6.0x: met", "BELOW" or "not measured".
std::string TargetText(const std::string &what, std::optional<double> ratio, double target) {
    // The missing ratio has to be tested before it is dereferenced. A ratio equal to the target
    // counts as met.
    return what + Format(" >= %.1fx: ", target) +
           (!ratio             ? "not measured"
            : *ratio >= target ? "met"
                               : "BELOW");
}

}  // namespace

void TableReporter::ReportRuns(const std::vector<Run> &runs) {
    for (const Run &run : runs) {
        // With several repetitions the library reports the single runs and their aggregates; of
        // those the median alone is kept.
        const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        // Without repetitions there are no aggregates, so the one run stands for the benchmark.
        const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
        // A run with an error passes whatever its type, so that a failure is recorded even when no
        // median follows.
        if (!run.error_occurred && !median && !single) continue;
        // The function name comes without the suffixes that the library adds for repetitions or
        // aggregates, which lets the tables find it under the name they build.
        const std::string name = run.run_name.function_name;
        // The lookup creates the entry, also for a run that failed; this is what makes Ran true
        // for a benchmark that stopped.
        Result &result = results_[name];
        // Kept for the heading that Print writes; the last recorded run sets it, and it is at
        // least 1.
        repetitions_ = std::max<int64_t>(run.repetitions, 1);
        if (run.error_occurred) {
            // Nothing clears the error again, so once one repetition has failed Rate stays empty
            // for this name.
            result.error = run.error_message;
            std::fprintf(stderr, "%-44s %s\n", name.c_str(), run.error_message.c_str());
            continue;
        }
        // at() throws when the counter is missing, so each benchmark shown by this reporter has to
        // count its items, here pixels.
        result.rate = run.counters.at("items_per_second").value;
        std::fprintf(stderr, "%-44s %10.1f Mpix/s\n", name.c_str(), result.rate / 1e6);
    }
}

bool TableReporter::Ran(const std::string &name) const { return results_.count(name) != 0; }

std::optional<double> TableReporter::Rate(const std::string &name) const {
    const auto found = results_.find(name);
    // A failed benchmark has an entry whose rate may still be the initial 0; testing the error
    // keeps that 0 out of the ratios.
    if (found == results_.end() || !found->second.error.empty()) return {};
    return found->second.rate;
}

std::string TableReporter::RateCell(const std::string &name) const {
    const auto found = results_.find(name);
    // The end test has to come first, since the next line reads the entry. The two words let a
    // reader tell a benchmark that was not run from one that stopped.
    if (found == results_.end()) return "-";
    if (!found->second.error.empty()) return "skipped";
    return Format("%.1f", found->second.rate / 1e6);
}

void TableReporter::PrintSingleThread(std::FILE *out, int32_t side) const {
    bool any = false;
    for (const PixelMode mode : kModes)
        for (const Path path : {Path::Plain, Path::Fast})
            any = any || Ran(DecodeName(mode, side, path));
    for (const Baseline b : kBaselines) any = any || Ran(BaselineName(b, side));
    // When a filter left out every benchmark of this side, the headings are left out too.
    if (!any) return;

    // Targets are judged at the first entry of kSides alone; for the other sides the column has no
    // heading and no text.
    const bool targets = side == kSides[0];
    // The targets of the processor's best kernels, or of the portable ones.
    const std::string kernels = FastPathKernels();
    // Kernels that are neither the best nor the portable ones get no target at all, but the
    // heading names them.
    const bool best = kernels == BestKernels();
    const bool portable = kernels == "portable";
    std::fprintf(out, "\nSingle thread, %dx%d, job entry through the in-process host%s\n", side,
                 side, best ? "" : ("; fast: the " + kernels + " kernels").c_str());
    // The last width is 0 because the target is free text: it is printed at its own length, and
    // its two leading spaces set it off.
    const std::vector<int> widths = {10, 9, 9, 9, 10, 13, 8, 9, 0};
    PrintRow(out,
             {"mode", "plain", "fast", "vs plain", "vs memcpy", "vs interleave", "vs pow",
              "vs lcms2", targets ? "  target (fast)" : ""},
             widths);
    const auto baseline = [&](Baseline b) { return Rate(BaselineName(b, side)); };
    for (const PixelMode mode : kModes) {
        const Comparison c = ComparisonFor(mode);
        const std::string plainName = DecodeName(mode, side, Path::Plain);
        const std::string fastName = DecodeName(mode, side, Path::Fast);
        const std::optional<double> fast = Rate(fastName);
        const std::optional<double> vsPlain = Ratio(fast, Rate(plainName));
        const std::optional<double> vsInterleave =
            c.interleave ? Ratio(fast, baseline(Baseline::InterleaveAvx2)) : std::nullopt;
        std::string target;
        // The portable target is tried first, so it wins if the portable kernels are also the
        // best. For example Lab at 10 Mpix/s plain and 25 fast gives 2.5, which meets 2.
        if (targets && portable && c.portableTarget > 0)
            target = TargetText("  plain", vsPlain, c.portableTarget);
        else if (targets && best)
            target = c.targetAgainstPlain ? TargetText("  plain", vsPlain, c.target)
                                          : TargetText("  interleave", vsInterleave, c.target);
        // The conditions around the pow and lcms2 ratios matter: c.power must not be dereferenced
        // when the mode has none.
        PrintRow(out,
                 {ModeName(mode), RateCell(plainName), RateCell(fastName), RatioCell(vsPlain),
                  RatioCell(Ratio(fast, baseline(Baseline::Memcpy))), RatioCell(vsInterleave),
                  RatioCell(c.power ? Ratio(fast, baseline(*c.power)) : std::nullopt),
                  RatioCell(c.lcms ? Ratio(fast, baseline(Baseline::Lcms)) : std::nullopt), target},
                 widths);
    }

    std::fprintf(out, "\nBaselines, %dx%d, unchecked, single thread\n", side, side);
    const std::vector<int> baselineWidths = {24, 9, 10};
    PrintRow(out, {"baseline", "Mpix/s", "vs memcpy"}, baselineWidths);
    for (const Baseline b : kBaselines) {
        const std::string name = BaselineName(b, side);
        // Tells a baseline that the build lacks from one that merely did not run, which RateCell
        // shows as "-".
        const bool absent = b == Baseline::Lcms && !HaveLcms();
        PrintRow(out,
                 {BaselineLabel(b), absent ? "not built" : RateCell(name),
                  RatioCell(Ratio(Rate(name), baseline(Baseline::Memcpy)))},
                 baselineWidths);
    }
}

void TableReporter::PrintThreads(std::FILE *out) const {
    // The code below relies on this list being non-empty, and prints its last entry as the number
    // of cores.
    const std::vector<int> counts = ThreadCounts();
    bool any = false;
    for (const PixelMode mode : kThreadModes)
        for (const int threads : counts) any = any || Ran(ThreadsName(mode, threads));
    if (!any) return;

    std::fprintf(out, "\nThreads, %dx%d, fast path, job system and librowdecode.so\n", kThreadsSide,
                 kThreadsSide);
    std::vector<std::string> header = {"threads"};
    std::vector<int> widths = {7};
    for (const PixelMode mode : kThreadModes) {
        // Header and widths grow together, two columns per mode; the rows below add their cells in
        // the same order.
        header.insert(header.end(), {ModeName(mode), "vs 1"});
        widths.insert(widths.end(), {9, 7});
    }
    PrintRow(out, header, widths);
    for (const int threads : counts) {
        std::vector<std::string> row = {std::to_string(threads)};
        // Each rate is divided by the same mode's rate at one thread, so the row for 1 shows
        // 1.00x, and without a one-thread run the column stays blank.
        for (const PixelMode mode : kThreadModes)
            row.insert(
                row.end(),
                {RateCell(ThreadsName(mode, threads)),
                 RatioCell(Ratio(Rate(ThreadsName(mode, threads)), Rate(ThreadsName(mode, 1))))});
        PrintRow(out, row, widths);
    }
    const std::optional<double> ratio = Ratio(Rate(ThreadsName(kTargetThreadsMode, kTargetThreads)),
                                              Rate(ThreadsName(kTargetThreadsMode, 1)));
    std::string target = TargetText(std::string("target: ") + ModeName(kTargetThreadsMode) +
                                        " at " + std::to_string(kTargetThreads) + " threads vs 1",
                                    ratio, kTargetThreadsRatio);
    if (ratio) target += " (" + RatioCell(ratio) + ")";
    // Explains a target that could not be measured: with counts up to 4, the line ends in "(4
    // cores)".
    if (counts.back() < kTargetThreads) target += " (" + std::to_string(counts.back()) + " cores)";
    std::fprintf(out, "%s\n", target.c_str());
}

void TableReporter::PrintRunners(std::FILE *out) const {
    // Only the all-cores runs are asked for, because every ratio of these tables has them on top.
    bool any = false;
    for (const PixelMode mode : kThreadModes)
        for (const int32_t side : kRunnerSides)
            for (const Spacing spacing : {Spacing::BackToBack, Spacing::Apart})
                any = any || Ran(RunnerName(mode, side, Runner::AllCores, spacing));
    if (!any) return;

    std::fprintf(out,
                 "\nSingle jobs, fast path, job system and librowdecode.so: us per job, median "
                 "and p90 of every run\n"
                 "  all cores: threads 0; one thread: threads 1; TBB: tbb::parallel_for over "
                 "chunks of about %lld pixels, each one one-thread run,\n"
                 "  auto_partitioner or affinity_partitioner; OMP: OpenMP's parallel for over "
                 "the same chunks, schedule(static) or schedule(dynamic, 1),\n"
                 "  in a child process (libgomp, its default wait policy)\n"
                 "  vs best: all cores' median divided by the least median of oneTBB and OpenMP; "
                 "vs one: by one thread's\n",
                 static_cast<long long>(kChunkPixels));
    // Each runner gets a column, but the two that are the subject and the one-thread reference
    // stay out of the "best" group.
    std::vector<Runner> runners, best;
    for (const RunnerKind &kind : kRunnerKinds) {
        runners.push_back(kind.runner);
        if (kind.runner != Runner::AllCores && kind.runner != Runner::OneThread)
            best.push_back(kind.runner);
    }
    const std::vector<int32_t> sides(std::begin(kRunnerSides), std::end(kRunnerSides));
    // INT32_MAX as the least side for the tail summary keeps that summary empty; the p90/med
    // column is printed for each row all the same.
    const TimesRatios backToBack = PrintTimes(out,
                                              {runners, best, sides,
                                               [](PixelMode mode, int32_t side, Runner runner) {
                                                   return RunnerName(mode, side, runner);
                                               }},
                                              INT32_MAX);
    std::fprintf(out, "vs best: %s\nvs one thread: %s\n",
                 backToBack.vsBest.TargetText(kTargetVsBest).c_str(),
                 backToBack.vsOne.TargetText(kTargetVsOneThread).c_str());

    std::fprintf(out,
                 "\nSingle jobs apart: each run after a pause of %d us, long enough for the job "
                 "system's threads to sleep\n",
                 kPauseMicroseconds);
    // One thread is the sole rival here, so "vs best" and "vs one" show the same number and one
    // summary line is enough.
    const TimesRatios apart = PrintTimes(out,
                                         {{Runner::AllCores, Runner::OneThread},
                                          {Runner::OneThread},
                                          sides,
                                          [](PixelMode mode, int32_t side, Runner runner) {
                                              return RunnerName(mode, side, runner, Spacing::Apart);
                                          }},
                                         INT32_MAX);
    std::fprintf(out, "apart, vs one thread: %s\n",
                 apart.vsOne.TargetText(kTargetVsOneThread).c_str());
}

void TableReporter::Print(std::FILE *out) const {
    const benchmark::CPUInfo &cpu = benchmark::CPUInfo::Get();
    std::fprintf(out,
                 "rowdecode benchmarks: Mpix/s (million pixels per second, wall time), "
                 "median of %lld repetitions; %d cores at %.0f MHz\n"
                 "Ratios are of the fast column: to the plain path (ROWDECODE_PLAIN_PATH=1), "
                 "to the baselines and to one thread.\n"
                 "  interleave: three byte planes into RGBA with AVX2, unchecked, the limit "
                 "of the byte modes\n"
                 "  pow: the float modes' conversion of the same samples, one std::pow each "
                 "(3 per pixel for Lab and RgbFloat)\n"
                 "  lcms2: liblcms2's Lab (D65) -> sRGB 8-bit transform, default flags\n",
                 static_cast<long long>(repetitions_), cpu.num_cpus, cpu.cycles_per_second / 1e6);
    for (const int32_t side : kSides) PrintSingleThread(out, side);
    PrintThreads(out);
    PrintRunners(out);
    PrintStreamTables(out);
    bool notes = false;
    // The map is ordered by name, so the notes are too. The heading waits for the first error and
    // is left out when there is none.
    for (const auto &[name, result] : results_) {
        if (result.error.empty()) continue;
        if (!notes) std::fprintf(out, "\nNot measured:\n");
        notes = true;
        std::fprintf(out, "  %s: %s\n", name.c_str(), result.error.c_str());
    }
}

}  // namespace rowdecode::bench
