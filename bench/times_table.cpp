/*
 * Builds the text of cells and rows, and prints the table of run times. PrintTimes looks up each
 * runner's times by name, prints a row per mode and side, and feeds the ratios of that row to the
 * summaries it returns, from which the caller prints its verdicts. The ratios are of times, so a
 * smaller one is better and the largest is the worst.
 */
#include "times_table.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "benchmarks.h"

namespace rowdecode::bench {

std::string Format(const char *format, double value) {
    // snprintf cuts the text at 31 characters, so this suits single cells and short phrases. The
    // format must take exactly one double.
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string RatioCell(std::optional<double> ratio) { return ratio ? Format("%.2fx", *ratio) : ""; }

void PrintRow(std::FILE *out, const std::vector<std::string> &cells,
              const std::vector<int> &widths) {
    std::string line;
    for (size_t i = 0; i < cells.size(); ++i) {
        // Cells beyond the widths given are printed at their own length.
        const int width = i < widths.size() ? widths[i] : 0;
        // The size is cast to int before subtracting, since an unsigned difference would wrap for
        // a cell wider than its column. Such a cell gets no padding and pushes the rest of the row
        // to the right.
        const std::string pad(std::max(0, width - static_cast<int>(cells[i].size())), ' ');
        line += i == 0 ? cells[i] + pad : " " + pad + cells[i];
    }
    // Trailing blanks go, as from empty last cells. For a row of blanks the search gives npos,
    // npos + 1 is 0, and the whole line is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    std::fprintf(out, "%s\n", line.c_str());
}

void RatioSummary::Add(std::optional<double> ratio, const std::string &what) {
    if (!ratio) return;
    // Summing logarithms makes the mean geometric: 0.5 and 2 add up to 0, whose mean is 1.00x.
    // Ratios must be above 0.
    logSum += std::log(*ratio);
    ++count;
    // Among equal ratios the first case keeps its name.
    if (*ratio > worst) {
        worst = *ratio;
        worstCase = what;
    }
}

std::string RatioSummary::Text(bool mean) const {
    // Also keeps the mean below from dividing by zero.
    if (count == 0) return "not measured";
    std::string text = mean ? Format("geometric mean %.2fx, ", std::exp(logSum / count)) : "";
    return text + "worst " + RatioCell(worst) + " (" + worstCase + ")";
}

std::string RatioSummary::TargetText(double worstTarget) const {
    // The count is tested first, because worst starts at 0 and would pass as met. The comparison
    // uses the unrounded value: 1.104 prints as 1.10x and still misses 1.10.
    return Text(true) + Format("; target: none above %.2fx: ", worstTarget) +
           (count == 0             ? "not measured"
            : worst <= worstTarget ? "met"
                                   : "MISSED");
}

TimesRatios PrintTimes(std::FILE *out, const TimesTable &table, int32_t tailFrom) {
    std::vector<std::string> header = {"mode", "size"};
    std::vector<int> widths = {5, 9};
    for (const Runner runner : table.runners) {
        header.insert(header.end(), {KindOf(runner).label, "p90"});
        // A time column is as wide as its runner's label.
        widths.insert(widths.end(), {static_cast<int>(std::strlen(KindOf(runner).label)), 7});
    }
    header.insert(header.end(), {"vs best", "vs one", "p90/med"});
    widths.insert(widths.end(), {7, 7, 7});
    PrintRow(out, header, widths);
    TimesRatios ratios;
    for (const PixelMode mode : kThreadModes) {
        for (const int32_t side : table.sides) {
            const std::string size = std::to_string(side) + "x" + std::to_string(side);
            const std::string what = std::string(ModeName(mode)) + " " + size;
            std::vector<std::string> row = {ModeName(mode), size};
            const auto times = [&](Runner runner) {
                return TimesOf(table.name(mode, side, runner));
            };
            for (const Runner runner : table.runners) {
                const std::optional<Times> t = times(runner);
                const std::string none = Built(runner) ? "-" : "not built";
                row.push_back(t ? Format("%.1f", t->median) : none);
                // Left blank without times, so that "-" or "not built" appears once per runner.
                row.push_back(t ? Format("%.1f", t->p90) : "");
            }
            const std::optional<Times> all = times(Runner::AllCores);
            std::optional<double> best, one;
            for (const Runner runner : table.best)
                if (const std::optional<Times> t = times(runner))
                    best = std::min(best.value_or(t->median), t->median);
            if (const std::optional<Times> t = times(Runner::OneThread)) one = t->median;
            const auto over = [&](std::optional<double> other) -> std::optional<double> {
                if (!all || !other || *other <= 0) return {};
                return all->median / *other;
            };
            const std::optional<double> tail =
                all ? std::optional(all->p90 / all->median) : std::nullopt;
            // Missing ratios are passed on too; Add ignores them.
            ratios.vsBest.Add(over(best), what);
            ratios.vsOne.Add(over(one), what);
            // The limit affects the summary alone; the cell is filled for each side that has
            // times.
            if (side >= tailFrom) ratios.tail.Add(tail, what);
            row.insert(row.end(), {RatioCell(over(best)), RatioCell(over(one)), RatioCell(tail)});
            PrintRow(out, row, widths);
        }
    }
    return ratios;
}

}  // namespace rowdecode::bench
