// The one shape of every fast row (FastDecoder, which each mode's file
// instantiates with the mode's reads and kernel, its FastForm): one test per
// row that every check the plain decoder would make for that row passes
// inline, after which a kernel decodes the row without per-element checks.
//
// Why the two are equivalent. When the test passes,
//  - every index that the plain decoder checks lies in its view's range: the
//    source positions first + step * j (j = 0 .. count - 1) are computed
//    exactly in 64 bits, and their least and greatest values, mapped to
//    element indices (a byte, s >> 3 for bits, s / 4 for floats), lie inside
//    the bounds, which are 32-bit; so no position wrapped around in 32 bits
//    and every 32-bit position the plain decoder forms equals the exact one;
//  - every float plane passes the float view's size check and every version
//    word its inline test, so the plain decoder would call no host service
//    for the row and abort nowhere;
//  - the surface span destStart .. destEnd - 1 overlaps neither the record,
//    nor a version word, nor an element that the row reads, so the row's
//    stores change nothing that any of those checks or reads sees: the plain
//    decoder would see the same values at every pixel as the test did.
// The only effect of the plain decoder is then the row's stores, and the
// kernel stores the same words in the same elements (the kernels give the
// bytes of the plain conversions). As for the plain decoder, other rows must
// neither write nor read this row's span. When the test fails the plain
// decoder runs unchanged, with every check, host call and abort of its own.
//
// The test reads only the record until every range has passed, and then the
// version words in the order of the plain decoder's first pixel (surface read,
// then the planes in their order, then surface write), stopping at the first
// that fails: it dereferences nothing that the plain decoder would not.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "decode/decoders.h"
#include "decode/kernels.h"
#include "decode/pixels.h"
#include "job/checked_access.h"

namespace rowdecode {

// Number of pixels of the row, 0 when destStart >= destEnd.
inline uint32_t RowCount(int32_t destStart, int32_t destEnd) {
    return destStart < destEnd ? static_cast<uint32_t>(destEnd) - static_cast<uint32_t>(destStart)
                               : 0;
}

// The least and greatest of the exact source positions first + step * j,
// j = 0 .. count - 1. |step * (count - 1)| < 2^63 - 2^31, so the 64-bit
// arithmetic cannot overflow.
struct PositionRange {
    int64_t low;
    int64_t high;
};

inline PositionRange SourcePositions(int32_t first, int32_t step, uint32_t count) {
    const int64_t last = count == 0 ? first : first + int64_t{step} * int64_t{count - 1};
    return first <= last ? PositionRange{first, last} : PositionRange{last, first};
}

// Elements low .. high of a view that a row reads (of elementBytes bytes
// each), and the bounds that the plain decoder's index test allows them.
struct RowRead {
    const ChannelView *view;
    int64_t low;
    int64_t high;
    int64_t boundLow;
    int64_t boundHigh;
    uint32_t elementBytes;
};

// A byte plane read at every source position.
inline RowRead ByteRead(const ChannelView &view, PositionRange positions) {
    return {&view, positions.low, positions.high, view.minIndex, view.maxIndex, 1};
}

// A read with an empty bound, which fails the test: the row goes to the
// plain decoder.
inline RowRead FailingRead(const ChannelView &view, uint32_t elementBytes) {
    return {&view, 0, -1, 0, -2, elementBytes};
}

// A bit plane: position s is in byte s >> 3. The positions themselves must
// lie in 32 bits too, since their bytes would not reveal a wrap.
inline RowRead BitRead(const ChannelView &view, PositionRange positions) {
    if (positions.low < INT32_MIN || positions.high > INT32_MAX) return FailingRead(view, 1);
    return {&view, positions.low >> 3, positions.high >> 3, view.minIndex, view.maxIndex, 1};
}

// The float view of a plane: position s is float s / 4, cut toward zero,
// and the bound is 0 to length / 4 - 1 whatever the plane's range says. A
// plane that fails the float view's size check fails the test, and the
// plain decoder aborts for it.
inline RowRead FloatRead(const ChannelView &plane, PositionRange positions) {
    if (!FloatSizeAllows(plane)) return FailingRead(plane, 4);
    return {&plane, positions.low / 4, positions.high / 4, 0, int64_t{plane.length >> 2} - 1, 4};
}

// The whole colour table, 0 to 767: the reads depend on the data, so the
// test clears every index a byte can give.
inline RowRead TableRead(const ChannelView &table) {
    return {&table, 0, 767, table.minIndex, table.maxIndex, 1};
}

namespace fast_row_detail {

inline uintptr_t Address(const void *p) { return reinterpret_cast<uintptr_t>(p); }

// Whether the byte spans [a, a + aBytes) and [b, b + bBytes), both non-empty,
// share a byte; no sum is formed, so nothing overflows.
inline bool Overlap(uintptr_t a, uint64_t aBytes, uintptr_t b, uint64_t bBytes) {
    return a <= b ? b - a < aBytes : a - b < bBytes;
}

}  // namespace fast_row_detail

// The row test above for a row of count pixels from destStart whose reads are
// listed in the order of the plain decoder. On success fills span, having
// read the row alpha as the plain decoder's first step does.
template <size_t N>
inline bool RowPasses(const RowDecodeJob &job, int32_t destStart, uint32_t count,
                      const std::array<RowRead, N> &reads, RowSpan &span) {
    using fast_row_detail::Address;
    using fast_row_detail::Overlap;
    const ChannelView &surface = job.surface;
    if (count == 0) return false;
    const int64_t destLast = int64_t{destStart} + (count - 1);
    if (destStart < 0 || destStart < surface.minIndex || destLast > surface.maxIndex) return false;
    for (const RowRead &read : reads)
        if (read.low < 0 || read.low < read.boundLow || read.high > read.boundHigh) return false;

    if (!VersionAllows(surface, kReadVersionMask)) return false;
    for (const RowRead &read : reads)
        if (!VersionAllows(*read.view, kReadVersionMask)) return false;
    if (!VersionAllows(surface, kWriteVersionMask)) return false;

    const uintptr_t out = Address(surface.data) + 4 * static_cast<uint64_t>(destStart);
    const uint64_t outBytes = 4 * uint64_t{count};
    if (Overlap(out, outBytes, Address(&job), sizeof job)) return false;
    if (Overlap(out, outBytes, Address(surface.safety.versionNode), 4)) return false;
    for (const RowRead &read : reads) {
        if (Overlap(out, outBytes, Address(read.view->safety.versionNode), 4)) return false;
        const uintptr_t first =
            Address(read.view->data) + static_cast<uint64_t>(read.low) * read.elementBytes;
        const uint64_t bytes = static_cast<uint64_t>(read.high - read.low + 1) * read.elementBytes;
        if (Overlap(out, outBytes, first, bytes)) return false;
    }

    span.out = static_cast<Rgba32 *>(surface.data) + destStart;
    span.count = count;
    uint32_t first;
    std::memcpy(&first, span.out, sizeof first);
    span.alpha = first & 0xFF000000u;
    return true;
}

// The bytes of a view from element 0.
inline const uint8_t *Bytes(const ChannelView &view) {
    return static_cast<const uint8_t *>(view.data);
}

// What the fast form of the mode whose plain decoder is plain reads and
// which kernel it runs; each mode's file gives it:
//   Step(job): what the plain decoder advances s by, sampleBytes or 4;
//   Reads(job, positions): the row's RowReads for the source positions, a
//     std::array in the order of the plain decoder's reads;
//   Kernel(kernels, job, sourceStart, step, span): decodes a row that passed.
template <RowDecoder plain>
struct FastForm;

// The one shape of every fast row: the row test on the mode's reads, then
// its kernel, or else the plain decoder with every check of its own.
template <RowDecoder plain>
void FastDecoder<plain>::Decode(const RowDecodeJob &job, int32_t destStart, int32_t destEnd,
                                int32_t sourceStart, const RowKernels &kernels) {
    using Form = FastForm<plain>;
    const uint32_t count = RowCount(destStart, destEnd);
    const int32_t step = Form::Step(job);
    const auto reads = Form::Reads(job, SourcePositions(sourceStart, step, count));
    RowSpan span;
    if (!RowPasses(job, destStart, count, reads, span))
        return plain(job, destStart, destEnd, sourceStart);
    Form::Kernel(kernels, job, sourceStart, step, span);
}

// The step of the byte and bit modes.
struct SampleStep {
    static int32_t Step(const RowDecodeJob &job) { return job.sampleBytes; }
};

// The views of a record by position, from the ABI's list of them: the four
// planes first.
using ViewField = ChannelView RowDecodeJob::*;
inline constexpr ViewField kRecordViewFields[] = {
#define ROWDECODE_VIEW_FIELD(view) &RowDecodeJob::view,
    ROWDECODE_RECORD_VIEWS(ROWDECODE_VIEW_FIELD)
#undef ROWDECODE_VIEW_FIELD
};
inline constexpr ViewField kPlane0 = kRecordViewFields[0];
inline constexpr ViewField kPlane1 = kRecordViewFields[1];
inline constexpr ViewField kPlane2 = kRecordViewFields[2];
inline constexpr ViewField kPlane3 = kRecordViewFields[3];

// The fast form of a mode that reads one byte of each of its planes at
// every source position and whose kernel takes each plane from sourceStart,
// then the step: Rgb, Grey (whose one plane is each of the three), Cmyk and
// Lab.
template <auto RowKernels::*kernel, ViewField... planes>
struct BytePlanes : SampleStep {
    static auto Reads(const RowDecodeJob &job, PositionRange positions) {
        return std::array{ByteRead(job.*planes, positions)...};
    }
    static void Kernel(const RowKernels &kernels, const RowDecodeJob &job, int32_t sourceStart,
                       int32_t step, RowSpan span) {
        (kernels.*kernel)(Bytes(job.*planes) + sourceStart..., step, span);
    }
};

}  // namespace rowdecode
