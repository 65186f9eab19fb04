// Indexed: one byte plane of indices k into a colour table of three blocks of
// 256 bytes; colour k is the table bytes k, k + 256 and k + 512. Each of the
// three table reads is checked by itself, so a shorter table serves every
// index that keeps its reads inside it.
#include "decode/decoders.h"
#include "decode/fast_row.h"
#include "decode/pixels.h"
#include "decode/row_frame.h"

namespace rowdecode {

void DecodeRowIndexed(const RowDecodeJob &job, int32_t destStart, int32_t destEnd,
                      int32_t sourceStart) {
    DecodeRowFrame<false>(job, destStart, destEnd, sourceStart, [&job](int32_t s) {
        const int32_t k = ReadByte(job.plane0, s);
        const uint32_t r = ReadByte(job.colourTable, k);
        const uint32_t g = ReadByte(job.colourTable, k + 256);
        const uint32_t b = ReadByte(job.colourTable, k + 512);
        return PackRgb(r, g, b);
    });
}

void DecodeRowIndexedFast(const RowDecodeJob &job, int32_t destStart, int32_t destEnd,
                          int32_t sourceStart, const RowKernels &kernels) {
    const uint32_t count = RowCount(destStart, destEnd);
    const int32_t step = job.sampleBytes;
    const RowRead reads[] = {ByteRead(job.plane0, SourcePositions(sourceStart, step, count)),
                             TableRead(job.colourTable)};
    RowSpan span;
    if (!RowPasses(job, destStart, count, reads, span))
        return DecodeRowIndexed(job, destStart, destEnd, sourceStart);
    const uint8_t *const indices = Bytes(job.plane0) + sourceStart;
    kernels.indexed(indices, step, Bytes(job.colourTable), span);
}

}  // namespace rowdecode
