/*
 * Filters one PNG row at a time: it sums what each of the five filter types would cost, takes the
 * cheapest, and writes that type's number followed by the filtered bytes. Both passes cut the row
 * into the same stretches: the first pixel, then what the kernel set handles, then the remainder.
 * Portable templates do the first and last, resuming at the index that the kernel returns.
 * Filtering a row touches only its arguments, so rows can be filtered on several threads at once
 * as long as their outputs are apart.
 */
#include "writers/png_filters.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace rowdecode::cli {
namespace {

// With the estimate p = a + b - c, the distances |p - a|, |p - b| and |p - c| reduce to the three
// below. The order of the comparisons settles ties: a before b before c. For a = 10, b = 20, c =
// 12 they are 8, 2 and 6, so b is the prediction.
uint8_t Paeth(int a, int b, int c) {
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// The distance of a filtered byte from zero, taken as signed.
uint32_t Magnitude(uint8_t value) { return value < 128 ? value : 256u - value; }

// Bytes [begin, end), all below bpp (no left neighbours) or all at or past it.
template <bool kLeft>
void AddCosts(const uint8_t *row, const uint8_t *previous, size_t begin, size_t end, size_t bpp,
              uint64_t cost[kPngFilterCount]) {
    // Row bytes may alias anything, cost included, so summing in locals spares a store to cost for
    // each byte.
    uint64_t none = 0, sub = 0, up = 0, average = 0, paeth = 0;
    for (size_t i = begin; i < end; ++i) {
        const uint8_t x = row[i], b = previous[i];
        // kLeft is fixed at compile time, so the false case never evaluates i - bpp, which would
        // wrap below zero there.
        const uint8_t a = kLeft ? row[i - bpp] : 0, c = kLeft ? previous[i - bpp] : 0;
        none += Magnitude(x);
        // The cast wraps modulo 256, as PNG filtering does: x = 3 and a = 5 give 254, whose
        // magnitude is 2.
        sub += Magnitude(static_cast<uint8_t>(x - a));
        up += Magnitude(static_cast<uint8_t>(x - b));
        average += Magnitude(static_cast<uint8_t>(x - ((a + b) >> 1)));
        paeth += Magnitude(static_cast<uint8_t>(x - Paeth(a, b, c)));
    }
    cost[0] += none, cost[1] += sub, cost[2] += up, cost[3] += average, cost[4] += paeth;
}

// Left neighbours come from the unfiltered row, so `to` must not overlap it. The formulas must
// stay the same as in AddCosts, or the type chosen is no longer the cheapest.
template <bool kLeft>
void FilterBytes(PngFilter type, const uint8_t *row, const uint8_t *previous, size_t begin,
                 size_t end, size_t bpp, uint8_t *to) {
    const auto left = [&](size_t i) { return kLeft ? row[i - bpp] : uint8_t{0}; };
    const auto upLeft = [&](size_t i) { return kLeft ? previous[i - bpp] : uint8_t{0}; };
    switch (type) {
        case PngFilter::None:
            std::memcpy(to + begin, row + begin, end - begin);
            break;
        case PngFilter::Sub:
            for (size_t i = begin; i < end; ++i) to[i] = static_cast<uint8_t>(row[i] - left(i));
            break;
        case PngFilter::Up:
            for (size_t i = begin; i < end; ++i) to[i] = static_cast<uint8_t>(row[i] - previous[i]);
            break;
        case PngFilter::Average:
            for (size_t i = begin; i < end; ++i)
                to[i] = static_cast<uint8_t>(row[i] - ((left(i) + previous[i]) >> 1));
            break;
        case PngFilter::Paeth:
            for (size_t i = begin; i < end; ++i)
                to[i] = static_cast<uint8_t>(row[i] - Paeth(left(i), previous[i], upLeft(i)));
            break;
    }
}

// Where [begin, end) crosses bpp: the bytes before it have no left neighbours.
size_t Split(size_t begin, size_t end, size_t bpp) {
    // This is bpp clamped to the range. A range that ends at or before bpp gets split = end, and
    // one that starts at or past it gets split = begin, so one of the two template calls has
    // nothing to do.
    return bpp < begin ? begin : bpp > end ? end : bpp;
}

void AddPortableCosts(const uint8_t *row, const uint8_t *previous, size_t begin, size_t end,
                      size_t bpp, uint64_t cost[kPngFilterCount]) {
    const size_t split = Split(begin, end, bpp);
    AddCosts<false>(row, previous, begin, split, bpp, cost);
    AddCosts<true>(row, previous, split, end, bpp, cost);
}

void PortableFilter(PngFilter type, const uint8_t *row, const uint8_t *previous, size_t begin,
                    size_t end, size_t bpp, uint8_t *to) {
    const size_t split = Split(begin, end, bpp);
    FilterBytes<false>(type, row, previous, begin, split, bpp, to);
    FilterBytes<true>(type, row, previous, split, end, bpp, to);
}

// The portable set has no vectors: its kernels leave every byte to the
// portable code.
size_t NoVectorCosts(const uint8_t *, const uint8_t *, size_t begin, size_t, size_t,
                     uint64_t[kPngFilterCount]) {
    return begin;
}

size_t NoVectorFilter(PngFilter, const uint8_t *, const uint8_t *, size_t begin, size_t, size_t,
                      uint8_t *) {
    return begin;
}

bool Everywhere() { return true; }

// One row per set, best first; an instruction set's row only where its
// architecture is built.
constexpr PngFilterSet kPngFilterSets[] = {
#if defined(__x86_64__)
    {"avx2", ProcessorRunsAvx2, Avx2Costs, Avx2Filter},
#endif
#if defined(__aarch64__)
    {"neon", Everywhere, NeonCosts, NeonFilter},
#endif
    {"portable", Everywhere, NoVectorCosts, NoVectorFilter},
};
// Taken by position, so "portable" must stay the last row of the table.
constexpr const PngFilterSet &kPortablePngFilters = kPngFilterSets[std::size(kPngFilterSets) - 1];

// Whether the environment variable is set to anything but "" or "0".
bool SwitchedOn(const char *variable) {
    const char *value = std::getenv(variable);
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

const PngFilterSet &BestPngFilters() {
    if (SwitchedOn("ROWDECODE_NO_SIMD")) return kPortablePngFilters;
    const PngFilterSet *best = kPngFilterSets;
    while (!best->runsHere()) ++best;  // "portable", the last, runs everywhere
    return *best;
}

}  // namespace

std::span<const PngFilterSet> PngFilterSets() { return kPngFilterSets; }

// The static is initialised once, even when several threads make the first call together. Changing
// the environment variable after that has no effect.
const PngFilterSet &ChosenPngFilters() {
    static const PngFilterSet &chosen = BestPngFilters();
    return chosen;
}

void FilterRow(const PngFilterSet &set, const uint8_t *row, const uint8_t *previous, size_t count,
               size_t bpp, uint8_t *to) {
    // A row may be shorter than one pixel's bpp, hence the minimum. Starting the kernels here
    // keeps them from reading a left neighbour before the row's start.
    const size_t head = std::min(bpp, count);
    uint64_t cost[kPngFilterCount] = {};
    AddPortableCosts(row, previous, 0, head, bpp, cost);
    // The kernel adds its share to cost and returns where it stopped, which becomes the start of
    // the portable remainder. If it stops at 100 of 102 bytes, the portable code adds bytes 100
    // and 101.
    AddPortableCosts(row, previous, set.costs(row, previous, head, count, bpp, cost), count, bpp,
                     cost);
    int best = 0;
    // The strict comparison is what settles ties: zeros under a row of zeros cost 0 for every
    // type, so None stays.
    for (int type = 1; type < kPngFilterCount; ++type)
        if (cost[type] < cost[best]) best = type;
    const auto type = static_cast<PngFilter>(best);
    to[0] = static_cast<uint8_t>(best);
    // Past the type byte, filtered[i] belongs to row[i], so kernels and portable code share one
    // index.
    uint8_t *const filtered = to + 1;
    PortableFilter(type, row, previous, 0, head, bpp, filtered);
    PortableFilter(type, row, previous, set.filter(type, row, previous, head, count, bpp, filtered),
                   count, bpp, filtered);
}

}  // namespace rowdecode::cli
