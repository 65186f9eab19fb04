// Rgb: three byte planes copied into r, g, b. Grey: one byte plane copied
// into all three, read (and checked) once for each of them.
#include "decode/decoders.h"
#include "decode/fast_row.h"
#include "decode/pixels.h"
#include "decode/row_frame.h"

namespace rowdecode {

void DecodeRowRgb(const RowDecodeJob &job, int32_t destStart, int32_t destEnd,
                  int32_t sourceStart) {
    DecodeRowFrame<false>(job, destStart, destEnd, sourceStart, [&job](int32_t s) {
        const uint32_t r = ReadByte(job.plane0, s);
        const uint32_t g = ReadByte(job.plane1, s);
        const uint32_t b = ReadByte(job.plane2, s);
        return PackRgb(r, g, b);
    });
}

void DecodeRowGrey(const RowDecodeJob &job, int32_t destStart, int32_t destEnd,
                   int32_t sourceStart) {
    DecodeRowFrame<false>(job, destStart, destEnd, sourceStart, [&job](int32_t s) {
        const uint32_t r = ReadByte(job.plane0, s);
        const uint32_t g = ReadByte(job.plane0, s);
        const uint32_t b = ReadByte(job.plane0, s);
        return PackRgb(r, g, b);
    });
}

void DecodeRowRgbFast(const RowDecodeJob &job, int32_t destStart, int32_t destEnd,
                      int32_t sourceStart, const RowKernels &kernels) {
    const uint32_t count = RowCount(destStart, destEnd);
    const int32_t step = job.sampleBytes;
    const PositionRange positions = SourcePositions(sourceStart, step, count);
    const RowRead reads[] = {ByteRead(job.plane0, positions), ByteRead(job.plane1, positions),
                             ByteRead(job.plane2, positions)};
    RowSpan span;
    if (!RowPasses(job, destStart, count, reads, span))
        return DecodeRowRgb(job, destStart, destEnd, sourceStart);
    kernels.interleave(Bytes(job.plane0) + sourceStart, Bytes(job.plane1) + sourceStart,
                       Bytes(job.plane2) + sourceStart, step, span);
}

void DecodeRowGreyFast(const RowDecodeJob &job, int32_t destStart, int32_t destEnd,
                       int32_t sourceStart, const RowKernels &kernels) {
    const uint32_t count = RowCount(destStart, destEnd);
    const int32_t step = job.sampleBytes;
    const RowRead reads[] = {ByteRead(job.plane0, SourcePositions(sourceStart, step, count))};
    RowSpan span;
    if (!RowPasses(job, destStart, count, reads, span))
        return DecodeRowGrey(job, destStart, destEnd, sourceStart);
    const uint8_t *const grey = Bytes(job.plane0) + sourceStart;
    kernels.interleave(grey, grey, grey, step, span);
}

}  // namespace rowdecode
