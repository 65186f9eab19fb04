// The PNG filter kernels against PNG's own definition of the five filters
// and the least-sum choice, written here byte by byte: every set that this
// processor runs gives every row of a table of images the same filter type
// and bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

#include "writers/png_filters.h"

namespace rowdecode::testing {
namespace {

using cli::PngFilterSet;
using Bytes = std::vector<uint8_t>;

uint8_t PaethOf(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
    return static_cast<uint8_t>(pb <= pc ? b : c);
}

// The filter byte and the row under each type in turn, the first of least
// sum kept.
Bytes ReferenceFilter(const Bytes &row, const Bytes &previous, size_t bpp) {
    Bytes best;
    uint64_t bestSum = 0;
    for (int type = 0; type < 5; ++type) {
        Bytes line{static_cast<uint8_t>(type)};
        uint64_t sum = 0;
        for (size_t i = 0; i < row.size(); ++i) {
            const int a = i >= bpp ? row[i - bpp] : 0, b = previous[i];
            const int c = i >= bpp ? previous[i - bpp] : 0;
            const int predictions[] = {0, a, b, (a + b) / 2, PaethOf(a, b, c)};
            const auto filtered = static_cast<uint8_t>(row[i] - predictions[type]);
            line.push_back(filtered);
            sum += static_cast<uint64_t>(std::abs(static_cast<int8_t>(filtered)));
        }
        if (best.empty() || sum < bestSum) best = line, bestSum = sum;
    }
    return best;
}

// Images as byte rows: noise, the extremes, smooth ramps, flat areas with
// edges, and narrow value ranges where sums tie.
struct Picture {
    const char *name;
    std::function<uint8_t(size_t x, size_t y, std::mt19937 &random)> byte;
};

const Picture kPictures[] = {
    {"noise", [](size_t, size_t, std::mt19937 &random) { return static_cast<uint8_t>(random()); }},
    {"extremes", [](size_t, size_t,
                    std::mt19937 &random) { return static_cast<uint8_t>(random() & 1 ? 255 : 0); }},
    {"ramps",
     [](size_t x, size_t y, std::mt19937 &random) {
         return static_cast<uint8_t>(x * 3 + y * 5 + (random() & 3));
     }},
    {"edges",
     [](size_t x, size_t y, std::mt19937 &) {
         return static_cast<uint8_t>(((x / 7 + y / 3) & 1) ? 200 + x % 3 : 10 + y % 5);
     }},
    {"ties",
     [](size_t, size_t, std::mt19937 &random) { return static_cast<uint8_t>(126 + random() % 5); }},
};

TEST(PngFiltersTest, EverySetGivesEveryRowTheReferenceFilter) {
    constexpr size_t kWidths[] = {1, 2, 3, 5, 17, 31, 32, 33, 47, 64, 65, 100, 131};
    constexpr size_t kRows = 9;
    for (const PngFilterSet &set : cli::PngFilterSets()) {
        if (!set.runsHere()) continue;
        for (const Picture &picture : kPictures)
            for (size_t bpp = 1; bpp <= 4; ++bpp)
                for (const size_t width : kWidths) {
                    std::mt19937 random(static_cast<uint32_t>(width * 8 + bpp));
                    const size_t count = width * bpp;
                    Bytes previous(count, 0);
                    for (size_t y = 0; y < kRows; ++y) {
                        Bytes row(count);
                        for (size_t i = 0; i < count; ++i) row[i] = picture.byte(i, y, random);
                        Bytes line(count + 1);
                        cli::FilterRow(set, row.data(), previous.data(), count, bpp, line.data());
                        ASSERT_EQ(line, ReferenceFilter(row, previous, bpp))
                            << set.name << ": " << picture.name << ", " << width << " pixels of "
                            << bpp << " bytes, row " << y;
                        previous = row;
                    }
                }
    }
}

}  // namespace
}  // namespace rowdecode::testing
