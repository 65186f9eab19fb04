#include "view_ranges.h"

#include <algorithm>
#include <iterator>

#include "job_record.h"

namespace rowdecode {
namespace {

// Positions are products of three 32-bit factors: 128 bits hold them exactly.
using Wide = __int128;

// Inclusive; empty when first > last.
struct Span {
    Wide first, last;
};

constexpr Span kNothing = {0, -1};

void Restrict(ChannelView &view, Span span) {
    const Wide first = std::max<Wide>(span.first, 0);
    const Wide last = std::min<Wide>(span.last, Wide{view.length} - 1);
    const bool empty = first > last;
    view.minIndex = empty ? 0 : static_cast<int32_t>(first);
    view.maxIndex = empty ? -1 : static_cast<int32_t>(last);
}

constexpr PlaneRead kNone = PlaneRead::None, kBytes = PlaneRead::Bytes, kBits = PlaneRead::Bits,
                    kFloats = PlaneRead::Floats;

// plane0 .. plane3 of each pixel mode, by its value.
constexpr PlaneRead kPlaneReads[][4] = {
    {kFloats, kFloats, kFloats, kNone},  // RgbFloat
    {kFloats, kNone, kNone, kNone},      // GreyFloat
    {kBytes, kBytes, kBytes, kNone},     // Rgb
    {kBytes, kBytes, kBytes, kBytes},    // Cmyk
    {kBits, kNone, kNone, kNone},        // Bitmap
    {kBytes, kNone, kNone, kNone},       // Grey
    {kBytes, kNone, kNone, kNone},       // Indexed
    {kBytes, kBytes, kBytes, kNone},     // Lab
};
static_assert(std::size(kPlaneReads) == ROWDECODE_PIXEL_MODE_COUNT, "a row per pixel mode");

// The surface pixels of rows first .. last.
Span SurfaceSpan(const RowDecodeJob &job, int32_t jobRows, Wide first, Wide last) {
    const Wide stride = job.surfaceStride;
    Wide pixels = std::max<Wide>(job.rowWidth, 1);
    if (jobRows > 1) pixels = std::min(pixels, stride < 0 ? -stride : stride);
    const Wide start0 = (job.originY + first) * stride + job.originX;
    const Wide start1 = (job.originY + last) * stride + job.originX;
    return {std::min(start0, start1), std::max(start0, start1) + pixels - 1};
}

// The source positions (bytes or bits) of rows first .. last. A position is
// linear in the row and in the pixel, so its extremes lie at the corners.
Span SourceSpan(const RowDecodeJob &job, Wide first, Wide last) {
    if (job.rowWidth <= 0) return kNothing;
    const Wide step = job.sampleBytes;
    const Wide row = step * job.rowWidth;
    const Wide offset = job.sampleBytes == 2 ? 1 : 0;
    const Wide pixel = step * (job.rowWidth - 1);
    const Wide corners[4] = {row * first + offset, row * first + offset + pixel,
                             row * last + offset, row * last + offset + pixel};
    return {*std::min_element(corners, corners + 4), *std::max_element(corners, corners + 4)};
}

}  // namespace

PlaneRead PlaneReadOf(int32_t pixelMode, int plane) {
    const auto mode = static_cast<uint32_t>(pixelMode);
    return mode < ROWDECODE_PIXEL_MODE_COUNT ? kPlaneReads[mode][plane] : PlaneRead::None;
}

void NarrowViewsToBatch(RowDecodeJob &job, int32_t jobRows, int32_t begin, int32_t count) {
    const Wide first = begin;
    const Wide last = first + count - 1;
    const bool rows = count > 0;

    Restrict(job.surface, rows ? SurfaceSpan(job, jobRows, first, last) : kNothing);
    const Span source = rows ? SourceSpan(job, first, last) : kNothing;
    for (uint32_t p = 0; p < kColourTable; ++p) {
        ChannelView &plane = job.*kRecordViews[p].field;
        switch (PlaneReadOf(job.pixelMode, static_cast<int>(p))) {
            case PlaneRead::None:
                Restrict(plane, kNothing);
                break;
            case PlaneRead::Bytes:
                Restrict(plane, source);
                break;
            case PlaneRead::Bits:
                Restrict(plane, {source.first >> 3, source.last >> 3});
                break;
            case PlaneRead::Floats:
                break;
        }
    }
}

}  // namespace rowdecode
