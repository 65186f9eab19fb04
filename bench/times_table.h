// The tables of run times that the single jobs and the streams print: a row
// per mode and side with each runner's median and p90 microseconds, and the
// ratios of all cores' median to the best of the others and to one thread's,
// and of its p90 to its median; and the cells and rows of every table.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "rowdecode.h"
#include "runners.h"

namespace rowdecode::bench {

// value as format prints it.
std::string Format(const char *format, double value);
// "1.23x", or "" for none.
std::string RatioCell(std::optional<double> ratio);
// Prints cells, the first left-aligned in widths[0], the others right-aligned.
void PrintRow(std::FILE *out, const std::vector<std::string> &cells,
              const std::vector<int> &widths);

// The geometric mean and the largest of some ratios, with the case of the
// largest.
struct RatioSummary {
    double logSum = 0;
    int count = 0;
    double worst = 0;
    std::string worstCase;

    void Add(std::optional<double> ratio, const std::string &what);
    // "geometric mean 0.93x, worst 1.02x (Lab 64x64)", or "not measured".
    std::string Text(bool mean) const;
    // "worst 1.02x (Lab 64x64); target: none above 1.10x: met", or MISSED.
    std::string TargetText(double worstTarget) const;
};

struct TimesTable {
    std::vector<Runner> runners;  // the columns, all cores first
    std::vector<Runner> best;     // the runners that all cores is held against
    std::vector<int32_t> sides;
    // The name of the samples of a runner's runs.
    std::function<std::string(PixelMode, int32_t, Runner)> name;
};

struct TimesRatios {
    RatioSummary vsBest, vsOne;
    RatioSummary tail;  // all cores' p90 over its median, from tailFrom up
};

// Prints the header and a row per mode of kThreadModes and side; gives the
// ratios.
TimesRatios PrintTimes(std::FILE *out, const TimesTable &table, int32_t tailFrom);

}  // namespace rowdecode::bench
