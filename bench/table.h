// The table of all benchmarks: collects the median of each (its one run
// when there are no repetitions) and prints the rates with their ratios to
// the plain path, the baselines and one thread, and the times of a run on
// all cores with their ratios to oneTBB's and one thread's.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace rowdecode::bench {

class TableReporter : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context &) override { return true; }
    // Records each benchmark's median and names it on stderr as it finishes.
    void ReportRuns(const std::vector<Run> &runs) override;
    void Print(std::FILE *out) const;

private:
    struct Result {
        double rate = 0;    // pixels per second
        std::string error;  // why the benchmark stopped, if it did
    };
    // Whether the named benchmark ran, to its end or not.
    bool Ran(const std::string &name) const;
    // The rate of the named benchmark; none when it did not run or stopped.
    std::optional<double> Rate(const std::string &name) const;
    // A rate in Mpix/s, "skipped" or "-" (did not run), in a column.
    std::string RateCell(const std::string &name) const;

    void PrintSingleThread(std::FILE *out, int32_t side) const;
    void PrintThreads(std::FILE *out) const;
    void PrintRunners(std::FILE *out) const;

    std::map<std::string, Result> results_;
    int64_t repetitions_ = 0;
};

}  // namespace rowdecode::bench
