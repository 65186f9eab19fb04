// The patch's narrowing against the positions that the library's driver and
// decoders compute for each row, enumerated one by one in their own 32-bit
// arithmetic.
#include "view_ranges.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <optional>
#include <random>

namespace rowdecode {
namespace {

struct Range {
    int32_t min, max;
    bool operator==(const Range &) const = default;
};

constexpr Range kEmpty = {0, -1};

Range RangeOf(const ChannelView &view) { return {view.minIndex, view.maxIndex}; }

// The indices touched, as one min .. max, clamped to the array as the patch
// clamps its spans.
struct Touched {
    std::optional<Range> range;
    void Add(int32_t i) {
        range = range ? Range{std::min(range->min, i), std::max(range->max, i)} : Range{i, i};
    }
    Range Clamped(int32_t length) const {
        if (!range) return kEmpty;
        const int32_t min = std::max(range->min, 0), max = std::min(range->max, length - 1);
        return min > max ? kEmpty : Range{min, max};
    }
};

enum class Read { None, Bytes, Bits, Floats };

Read PlaneRead(int32_t mode, int plane) {
    switch (static_cast<PixelMode>(mode)) {
        case PixelMode::RgbFloat:
            return plane < 3 ? Read::Floats : Read::None;
        case PixelMode::GreyFloat:
            return plane < 1 ? Read::Floats : Read::None;
        case PixelMode::Rgb:
        case PixelMode::Lab:
            return plane < 3 ? Read::Bytes : Read::None;
        case PixelMode::Cmyk:
            return Read::Bytes;
        case PixelMode::Bitmap:
            return plane < 1 ? Read::Bits : Read::None;
        case PixelMode::Grey:
        case PixelMode::Indexed:
            return plane < 1 ? Read::Bytes : Read::None;
    }
    return Read::None;
}

int32_t Wrap(uint32_t v) { return static_cast<int32_t>(v); }

// What rows begin .. begin + count - 1 touch: the surface elements and the
// source positions (bytes, or bits for Bitmap) of the row loop.
struct Reference {
    Touched surface, source;
    Reference(const RowDecodeJob &job, int32_t begin, int32_t count) {
        for (int32_t i = begin; i < begin + count; ++i) {
            const uint32_t row = static_cast<uint32_t>(i);
            const int32_t destStart = Wrap((static_cast<uint32_t>(job.originY) + row) *
                                               static_cast<uint32_t>(job.surfaceStride) +
                                           static_cast<uint32_t>(job.originX));
            const int32_t destEnd =
                Wrap(static_cast<uint32_t>(destStart) + static_cast<uint32_t>(job.rowWidth));
            int32_t s = Wrap(static_cast<uint32_t>(job.sampleBytes) * row *
                                 static_cast<uint32_t>(job.rowWidth) +
                             (job.sampleBytes == 2 ? 1u : 0u));
            surface.Add(destStart);
            for (int32_t x = destStart; x < destEnd; ++x) {
                surface.Add(x);
                source.Add(s);
                s = Wrap(static_cast<uint32_t>(s) + static_cast<uint32_t>(job.sampleBytes));
            }
        }
    }
};

const ChannelView &PlaneOf(const RowDecodeJob &job, int p) {
    const ChannelView *planes[4] = {&job.plane0, &job.plane1, &job.plane2, &job.plane3};
    return *planes[p];
}

void LayOut(RowDecodeJob &job, std::mt19937 &random) {
    std::uniform_int_distribution<int32_t> length(0, 300);
    for (ChannelView *view :
         {&job.plane0, &job.plane1, &job.plane2, &job.plane3, &job.colourTable, &job.surface}) {
        view->length = length(random);
        view->minIndex = 0;
        view->maxIndex = view->length - 1;
    }
}

// Every narrowed range lies inside its array or is the empty range.
void ExpectInside(const RowDecodeJob &job) {
    for (const ChannelView *view :
         {&job.plane0, &job.plane1, &job.plane2, &job.plane3, &job.colourTable, &job.surface}) {
        if (RangeOf(*view) == kEmpty) continue;
        EXPECT_LE(0, view->minIndex);
        EXPECT_LE(view->minIndex, view->maxIndex);
        EXPECT_LE(view->maxIndex, view->length - 1);
    }
}

// Small geometry that never wraps: the patched range of every plane is
// exactly what the batch's rows read of it, and of the surface exactly what
// they touch when the rows do not overlap. Float planes and the colour table
// keep the range they were laid out with.
TEST(ViewRanges, MatchRowByRowEnumeration) {
    std::mt19937 random(20240601);
    std::uniform_int_distribution<int32_t> small(-12, 12), width(-2, 20), mode(-1, 8),
        sampleBytes(-2, 4), rows(1, 12);
    for (int n = 0; n < 20000; ++n) {
        RowDecodeJob job = {};
        job.originX = small(random) * 3;
        job.originY = small(random);
        job.rowWidth = width(random);
        job.surfaceStride = small(random) * 2;
        job.sampleBytes = sampleBytes(random);
        job.pixelMode = mode(random);
        LayOut(job, random);
        const int32_t jobRows = rows(random);
        const int32_t begin = std::uniform_int_distribution<int32_t>(0, jobRows - 1)(random);
        const int32_t count = std::uniform_int_distribution<int32_t>(-2, jobRows - begin)(random);
        const RowDecodeJob before = job;
        NarrowViewsToBatch(job, jobRows, begin, count);
        SCOPED_TRACE(::testing::Message()
                     << "case " << n << ": origin " << job.originX << "," << job.originY
                     << " width " << job.rowWidth << " stride " << job.surfaceStride
                     << " sampleBytes " << job.sampleBytes << " mode " << job.pixelMode << " rows "
                     << begin << "+" << count << " of " << jobRows);
        ExpectInside(job);
        const Reference reference(job, begin, count);
        for (int p = 0; p < 4; ++p) {
            const ChannelView &plane = PlaneOf(job, p);
            switch (PlaneRead(job.pixelMode, p)) {
                case Read::None:
                    EXPECT_EQ(RangeOf(plane), kEmpty) << "plane " << p;
                    break;
                case Read::Floats:
                    EXPECT_EQ(RangeOf(plane), RangeOf(PlaneOf(before, p)));
                    break;
                case Read::Bytes:
                    EXPECT_EQ(RangeOf(plane), reference.source.Clamped(plane.length))
                        << "plane " << p;
                    break;
                case Read::Bits: {
                    Touched bytes;
                    if (reference.source.range) {
                        bytes.Add(reference.source.range->min >> 3);
                        bytes.Add(reference.source.range->max >> 3);
                    }
                    EXPECT_EQ(RangeOf(plane), bytes.Clamped(plane.length));
                    break;
                }
            }
        }
        EXPECT_EQ(RangeOf(job.colourTable), RangeOf(before.colourTable));
        const bool overlap = jobRows > 1 && std::abs(job.surfaceStride) < std::max(job.rowWidth, 1);
        if (!overlap) {
            EXPECT_EQ(RangeOf(job.surface), reference.surface.Clamped(job.surface.length));
        }
    }
}

// Two batches of one job never share a surface element, however the rows
// overlap: no two workers can write the same pixel.
TEST(ViewRanges, BatchesNeverShareSurfaceElements) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int32_t> small(-12, 12), width(1, 20), rows(2, 12);
    for (int n = 0; n < 20000; ++n) {
        RowDecodeJob job = {};
        job.originX = small(random) * 5;
        job.originY = small(random) + 12;
        job.rowWidth = width(random);
        job.surfaceStride = small(random);
        job.sampleBytes = 1;
        job.pixelMode = static_cast<int32_t>(PixelMode::Grey);
        job.surface.length = 400;
        const int32_t jobRows = rows(random);
        const int32_t split = std::uniform_int_distribution<int32_t>(1, jobRows - 1)(random);
        RowDecodeJob first = job, second = job;
        NarrowViewsToBatch(first, jobRows, 0, split);
        NarrowViewsToBatch(second, jobRows, split, jobRows - split);
        const Range a = RangeOf(first.surface), b = RangeOf(second.surface);
        if (a == kEmpty || b == kEmpty) continue;
        EXPECT_TRUE(a.max < b.min || b.max < a.min)
            << "stride " << job.surfaceStride << " width " << job.rowWidth << ": [" << a.min << ", "
            << a.max << "] and [" << b.min << ", " << b.max << "]";
    }
}

// Fields at their limits: spans far outside every array clamp to ranges
// inside it or to the empty range, with no overflow on the way.
TEST(ViewRanges, ExtremeGeometryStaysInsideTheArrays) {
    const int32_t values[] = {INT32_MIN, INT32_MIN + 1, -65536,        -2,       -1, 0, 1, 2, 3,
                              4,         65536,         INT32_MAX - 1, INT32_MAX};
    std::mt19937 random(99);
    std::uniform_int_distribution<size_t> pick(0, std::size(values) - 1);
    std::uniform_int_distribution<int32_t> mode(0, 7);
    for (int n = 0; n < 50000; ++n) {
        RowDecodeJob job = {};
        job.originX = values[pick(random)];
        job.originY = values[pick(random)];
        job.rowWidth = values[pick(random)];
        job.surfaceStride = values[pick(random)];
        job.sampleBytes = values[pick(random)];
        job.pixelMode = mode(random);
        LayOut(job, random);
        NarrowViewsToBatch(job, values[pick(random)], values[pick(random)], values[pick(random)]);
        ExpectInside(job);
    }
}

// One row of a job of one row may use all of its width, whatever the stride.
TEST(ViewRanges, SingleRowJobIgnoresTheStride) {
    RowDecodeJob job = {};
    job.originX = 4;
    job.rowWidth = 16;
    job.surfaceStride = 0;
    job.sampleBytes = 1;
    job.pixelMode = static_cast<int32_t>(PixelMode::Rgb);
    job.surface.length = 100;
    NarrowViewsToBatch(job, 1, 0, 1);
    EXPECT_EQ(RangeOf(job.surface), (Range{4, 19}));
    NarrowViewsToBatch(job, 2, 0, 1);
    EXPECT_EQ(RangeOf(job.surface), kEmpty);
}

}  // namespace
}  // namespace rowdecode
