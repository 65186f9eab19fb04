// rowdecode_bench: the decoders of every mode against their plain path, the
// unchecked baselines and the peer library, and their scaling over threads.
//
//   rowdecode_bench --table    runs them all and prints one table of rates
//                              and ratios (progress goes to stderr)
//   rowdecode_bench [flags]    Google Benchmark's own output and flags
//
// The benchmarks that must run in a process of their own start this program
// again with --stream-child (streams.h).
//
// Every rate is the median of --benchmark_repetitions runs (3 by default),
// each of at least --benchmark_min_time seconds (0.1 by default); the single
// jobs and the streams time each run by itself, and their tables give the
// median and the 90th percentile of those times. A run in which any job
// aborts, or in which no benchmark matches the filter, exits with status 1.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "benchmarks.h"
#include "streams.h"
#include "table.h"

namespace {

void PrintHelp() {
    std::printf(
        "rowdecode_bench [--table] [Google Benchmark flags]\n"
        "  --table   print one table of all benchmarks with their ratios\n"
        "  defaults: --benchmark_repetitions=3 --benchmark_min_time=0.1\n\n");
    benchmark::PrintDefaultHelp();
}

}  // namespace

int main(int argc, char **argv) {
    if (argc > 1 && std::strcmp(argv[1], "--stream-child") == 0)
        return rowdecode::bench::StreamChild(argc, argv);
    // The defaults come first, so that the same flags on the command line win.
    std::vector<std::string> args = {argv[0], "--benchmark_repetitions=3",
                                     "--benchmark_min_time=0.1"};
    bool table = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--table") == 0)
            table = true;
        else
            args.emplace_back(argv[i]);
    }
    std::vector<char *> argvOut;
    for (std::string &arg : args) argvOut.push_back(arg.data());
    argvOut.push_back(nullptr);
    int argcOut = static_cast<int>(args.size());
    benchmark::Initialize(&argcOut, argvOut.data(), PrintHelp);
    if (benchmark::ReportUnrecognizedArguments(argcOut, argvOut.data())) return 2;

    rowdecode::bench::RegisterBenchmarks();
    size_t ran = 0;
    if (table) {
        rowdecode::bench::TableReporter reporter;
        ran = benchmark::RunSpecifiedBenchmarks(&reporter);
        if (ran) reporter.Print(stdout);
    } else {
        ran = benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    if (ran == 0) {
        std::fprintf(stderr, "rowdecode_bench: no benchmark matches the filter\n");
        return 1;
    }
    return rowdecode::bench::FailedBenchmarks() == 0 ? 0 : 1;
}
