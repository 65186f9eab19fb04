// The job entry and the row driver: asks the host for batches of row indices
// until none is left, lets the host patch the views' ranges for each batch,
// and hands every row to the decoder of the record's pixel mode.
#include <cstdint>

#include "decode/decoders.h"
#include "host/service_slots.h"

namespace rowdecode {
namespace {

inline int32_t Wrap(uint32_t v) { return static_cast<int32_t>(v); }

// The decoders by pixelMode, plain and fast.
constexpr RowDecoder kRowDecoders[8] = {
    DecodeRowRgbFloat,   // 0 RgbFloat
    DecodeRowGreyFloat,  // 1 GreyFloat
    DecodeRowRgb,        // 2 Rgb
    DecodeRowCmyk,       // 3 Cmyk
    DecodeRowBitmap,     // 4 Bitmap
    DecodeRowGrey,       // 5 Grey
    DecodeRowIndexed,    // 6 Indexed
    DecodeRowLab,        // 7 Lab
};

constexpr FastRowDecoder kFastRowDecoders[8] = {
    FastDecoder<DecodeRowRgbFloat>::Decode, FastDecoder<DecodeRowGreyFloat>::Decode,
    FastDecoder<DecodeRowRgb>::Decode,      FastDecoder<DecodeRowCmyk>::Decode,
    FastDecoder<DecodeRowBitmap>::Decode,   FastDecoder<DecodeRowGrey>::Decode,
    FastDecoder<DecodeRowIndexed>::Decode,  FastDecoder<DecodeRowLab>::Decode,
};

// Row i, by the plain decoder when kernels is null, else by the fast one
// with those kernels. Every field is read afresh from the record, after the
// batch's patch call. Geometry wraps as 32-bit two's complement; a mode
// above 7, taken unsigned (negative ones included), skips the row.
inline void DecodeRow(const RowKernels *kernels, const RowDecodeJob &job, int32_t i) {
    const int32_t sampleBytes = job.sampleBytes;
    const uint32_t mode = static_cast<uint32_t>(job.pixelMode);
    if (mode > 7) return;
    const uint32_t row = static_cast<uint32_t>(i);
    const uint32_t destStart =
        (static_cast<uint32_t>(job.originY) + row) * static_cast<uint32_t>(job.surfaceStride) +
        static_cast<uint32_t>(job.originX);
    const uint32_t destEnd = destStart + static_cast<uint32_t>(job.rowWidth);
    const uint32_t sourceStart =
        static_cast<uint32_t>(sampleBytes) * row * static_cast<uint32_t>(job.rowWidth) +
        (sampleBytes == 2 ? 1u : 0u);
    if (kernels)
        kFastRowDecoders[mode](job, Wrap(destStart), Wrap(destEnd), Wrap(sourceStart), *kernels);
    else
        kRowDecoders[mode](job, Wrap(destStart), Wrap(destEnd), Wrap(sourceStart));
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
