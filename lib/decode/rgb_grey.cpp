// Rgb: three byte planes copied into r, g, b. Grey: one byte plane copied
// into all three, read (and checked) once for each of them.
#include "decode/decoders.h"
#include "decode/fast_row.h"
#include "decode/row_frame.h"
#include "decode/simd_avx2.h"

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

namespace {

// Pixel j of the span from the bytes r[j * step], g[j * step], b[j * step].
void InterleaveRow(const uint8_t *r, const uint8_t *g, const uint8_t *b, int32_t step,
                   RowSpan span) {
    ptrdiff_t offset = 0;
    for (uint32_t j = 0; j < span.count; ++j, offset += step)
        StorePixel(span.out + j, PackRgb(r[offset], g[offset], b[offset]) | span.alpha);
}

#if ROWDECODE_HAS_AVX2_KERNELS
// InterleaveRow for step 1, 32 pixels at a time.
ROWDECODE_AVX2 void InterleaveRowAvx2(const uint8_t *r, const uint8_t *g, const uint8_t *b,
                                      RowSpan span) {
    const __m256i a = _mm256_set1_epi8(static_cast<char>(span.alpha >> 24));
    uint32_t j = 0;
    for (; span.count - j >= 32; j += 32)
        StorePixels32(span.out + j, Load32(r + j), Load32(g + j), Load32(b + j), a);
    InterleaveRow(r + j, g + j, b + j, 1, {span.out + j, span.count - j, span.alpha});
}
#endif

void InterleaveRowFast(const uint8_t *r, const uint8_t *g, const uint8_t *b, int32_t step,
                       RowSpan span) {
#if ROWDECODE_HAS_AVX2_KERNELS
    if (gUseAvx2 && step == 1) return InterleaveRowAvx2(r, g, b, span);
#endif
    InterleaveRow(r, g, b, step, span);
}

}  // namespace

void DecodeRowRgbFast(const RowDecodeJob &job, int32_t destStart, int32_t destEnd,
                      int32_t sourceStart) {
    const uint32_t count = RowCount(destStart, destEnd);
    const int32_t step = job.sampleBytes;
    const PositionRange positions = SourcePositions(sourceStart, step, count);
    const RowRead reads[] = {ByteRead(job.plane0, positions), ByteRead(job.plane1, positions),
                             ByteRead(job.plane2, positions)};
    RowSpan span;
    if (!RowPasses(job, destStart, count, reads, span))
        return DecodeRowRgb(job, destStart, destEnd, sourceStart);
    InterleaveRowFast(Bytes(job.plane0) + sourceStart, Bytes(job.plane1) + sourceStart,
                      Bytes(job.plane2) + sourceStart, step, span);
}

void DecodeRowGreyFast(const RowDecodeJob &job, int32_t destStart, int32_t destEnd,
                       int32_t sourceStart) {
    const uint32_t count = RowCount(destStart, destEnd);
    const int32_t step = job.sampleBytes;
    const RowRead reads[] = {ByteRead(job.plane0, SourcePositions(sourceStart, step, count))};
    RowSpan span;
    if (!RowPasses(job, destStart, count, reads, span))
        return DecodeRowGrey(job, destStart, destEnd, sourceStart);
    const uint8_t *const grey = Bytes(job.plane0) + sourceStart;
    InterleaveRowFast(grey, grey, grey, step, span);
}

}  // namespace rowdecode
