// Bitmap: one plane of bits, most significant bit first, set bit black.
// Cmyk: four byte planes holding the complement of ink coverage.
#include "decode/conversions.h"
#include "decode/decoders.h"
#include "decode/fast_row.h"
#include "decode/pixels.h"
#include "decode/row_frame.h"

namespace rowdecode {

// s is a bit position: byte floor(s / 8), bit s AND 7 counted from the most
// significant. A negative position gives a negative byte index, which the
// index check rejects.
void DecodeRowBitmap(const RowDecodeJob &job, int32_t destStart, int32_t destEnd,
                     int32_t sourceStart) {
    DecodeRowFrame<false>(job, destStart, destEnd, sourceStart, [&job](int32_t s) {
        const uint32_t byte = ReadByte(job.plane0, s >> 3);
        return (byte & (0x80u >> (s & 7))) ? 0x000000u : 0xFFFFFFu;
    });
}

void DecodeRowCmyk(const RowDecodeJob &job, int32_t destStart, int32_t destEnd,
                   int32_t sourceStart) {
    DecodeRowFrame<false>(job, destStart, destEnd, sourceStart, [&job](int32_t s) {
        const uint32_t c = ReadByte(job.plane0, s);
        const uint32_t m = ReadByte(job.plane1, s);
        const uint32_t y = ReadByte(job.plane2, s);
        const uint32_t k = ReadByte(job.plane3, s);
        return PackRgb(CmykChannel(c, k), CmykChannel(m, k), CmykChannel(y, k));
    });
}

void DecodeRowBitmapFast(const RowDecodeJob &job, int32_t destStart, int32_t destEnd,
                         int32_t sourceStart, const RowKernels &kernels) {
    const uint32_t count = RowCount(destStart, destEnd);
    const int32_t step = job.sampleBytes;
    const RowRead reads[] = {BitRead(job.plane0, SourcePositions(sourceStart, step, count))};
    RowSpan span;
    if (!RowPasses(job, destStart, count, reads, span))
        return DecodeRowBitmap(job, destStart, destEnd, sourceStart);
    kernels.bitmap(Bytes(job.plane0), sourceStart, step, span);
}

void DecodeRowCmykFast(const RowDecodeJob &job, int32_t destStart, int32_t destEnd,
                       int32_t sourceStart, const RowKernels &kernels) {
    const uint32_t count = RowCount(destStart, destEnd);
    const int32_t step = job.sampleBytes;
    const PositionRange positions = SourcePositions(sourceStart, step, count);
    const RowRead reads[] = {ByteRead(job.plane0, positions), ByteRead(job.plane1, positions),
                             ByteRead(job.plane2, positions), ByteRead(job.plane3, positions)};
    RowSpan span;
    if (!RowPasses(job, destStart, count, reads, span))
        return DecodeRowCmyk(job, destStart, destEnd, sourceStart);
    const uint8_t *const c = Bytes(job.plane0) + sourceStart;
    const uint8_t *const m = Bytes(job.plane1) + sourceStart;
    const uint8_t *const y = Bytes(job.plane2) + sourceStart;
    const uint8_t *const k = Bytes(job.plane3) + sourceStart;
    kernels.cmyk(c, m, y, k, step, span);
}

}  // namespace rowdecode
