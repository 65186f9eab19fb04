// The job entry and the row driver: asks the host for batches of row indices
// until none is left, lets the host patch the views' ranges for each batch,
// and hands every row to the decoder of the record's pixel mode.
#include <cstdint>
#include <iterator>

#include "decode/decoders.h"
#include "host/service_slots.h"

namespace rowdecode {
namespace {

inline int32_t Wrap(uint32_t v) { return static_cast<int32_t>(v); }

// The decoders of one pixel mode: the plain checked one and its fast form.
struct ModeDecoders {
    RowDecoder plain;
    FastRowDecoder fast;
};

template <RowDecoder plain>
constexpr ModeDecoders DecodersOf() {
    return {plain, FastDecoder<plain>::Decode};
}

// The decoders by pixelMode, one row per mode in the order of their values.
constexpr ModeDecoders kModeDecoders[] = {
    DecodersOf<DecodeRowRgbFloat>(),   // 0 RgbFloat
    DecodersOf<DecodeRowGreyFloat>(),  // 1 GreyFloat
    DecodersOf<DecodeRowRgb>(),        // 2 Rgb
    DecodersOf<DecodeRowCmyk>(),       // 3 Cmyk
    DecodersOf<DecodeRowBitmap>(),     // 4 Bitmap
    DecodersOf<DecodeRowGrey>(),       // 5 Grey
    DecodersOf<DecodeRowIndexed>(),    // 6 Indexed
    DecodersOf<DecodeRowLab>(),        // 7 Lab
};
static_assert(std::size(kModeDecoders) == ROWDECODE_PIXEL_MODE_COUNT, "a row per pixel mode");

// Row i, by the plain decoder when kernels is null, else by the fast one
// with those kernels. Every field is read afresh from the record, after the
// batch's patch call. Geometry wraps as 32-bit two's complement; a mode of
// ROWDECODE_PIXEL_MODE_COUNT or more, taken unsigned (negative ones
// included), skips the row.
inline void DecodeRow(const RowKernels *kernels, const RowDecodeJob &job, int32_t i) {
    const int32_t sampleBytes = job.sampleBytes;
    const uint32_t mode = static_cast<uint32_t>(job.pixelMode);
    if (mode >= ROWDECODE_PIXEL_MODE_COUNT) return;
    const uint32_t row = static_cast<uint32_t>(i);
    const uint32_t destStart =
        (static_cast<uint32_t>(job.originY) + row) * static_cast<uint32_t>(job.surfaceStride) +
        static_cast<uint32_t>(job.originX);
    const uint32_t destEnd = destStart + static_cast<uint32_t>(job.rowWidth);
    const uint32_t sourceStart =
        static_cast<uint32_t>(sampleBytes) * row * static_cast<uint32_t>(job.rowWidth) +
        (sampleBytes == 2 ? 1u : 0u);
    const ModeDecoders &decoders = kModeDecoders[mode];
    if (kernels)
        decoders.fast(job, Wrap(destStart), Wrap(destEnd), Wrap(sourceStart), *kernels);
    else
        decoders.plain(job, Wrap(destStart), Wrap(destEnd), Wrap(sourceStart));
}

// begin and end are set to 0 once and then left as the host writes them, so
// every request after the first hands the host the previous batch. The patch
// call is made for every batch, also an empty or reversed one, with the
// wrapping difference as its count. Every row is decoded with the kernels
// that the initialisation exports chose.
void RunRowDecodeJob(RowDecodeJob *job, void *, void *patchData, void *ranges, int32_t jobIndex) {
    const RowKernels *const kernels = gChosenKernels;
    int32_t begin = 0;
    int32_t end = 0;
    while (gHost.getWorkStealingRange(ranges, jobIndex, &begin, &end)) {
        gHost.patchBufferMinMaxRanges(
            patchData, job, begin, Wrap(static_cast<uint32_t>(end) - static_cast<uint32_t>(begin)));
        const int32_t first = begin;
        const int32_t last = end;
        if (first >= last) continue;
        for (int32_t i = first; i != last; ++i) DecodeRow(kernels, *job, i);
    }
}

}  // namespace
}  // namespace rowdecode

extern "C" __attribute__((visibility("default"))) void RowDecodeJobEntry(
    RowDecodeJob *job, void *unused, void *patchData, void *ranges, int32_t jobIndex) {
    rowdecode::RunRowDecodeJob(job, unused, patchData, ranges, jobIndex);
}
