// Bitmap: one plane of bits, most significant bit first, set bit black.
// Cmyk: four byte planes holding the complement of ink coverage.
#include "decode/decoders.h"
#include "decode/fast_row.h"
#include "decode/row_frame.h"
#include "decode/simd_avx2.h"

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

// One channel from its plane byte X and the black byte K: the smallest whole
// number not below X * K / 255, computed as 255 - ((255 - X) * K / 255 + 255 - K).
inline uint32_t CmykChannel(uint32_t x, uint32_t k) {
    const uint32_t u = (255u - x) * k / 255u + (255u - k);
    return 255u - u;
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

namespace {

// Pixel j of the span from bit first + j * step of the plane (first >= 0).
void BitmapRow(const uint8_t *plane, int64_t first, int32_t step, RowSpan span) {
    int64_t s = first;
    for (uint32_t j = 0; j < span.count; ++j, s += step) {
        const uint32_t byte = plane[s >> 3];
        StorePixel(span.out + j, ((byte & (0x80u >> (s & 7))) ? 0u : 0xFFFFFFu) | span.alpha);
    }
}

// Pixel j of the span from the bytes c, m, y, k at j * step.
void CmykRow(const uint8_t *c, const uint8_t *m, const uint8_t *y, const uint8_t *k,
             int32_t step, RowSpan span) {
    ptrdiff_t offset = 0;
    for (uint32_t j = 0; j < span.count; ++j, offset += step) {
        const uint32_t black = k[offset];
        StorePixel(span.out + j, PackRgb(CmykChannel(c[offset], black),
                                         CmykChannel(m[offset], black),
                                         CmykChannel(y[offset], black)) |
                                     span.alpha);
    }
}

#if ROWDECODE_HAS_AVX2_KERNELS
// BitmapRow for step 1, eight pixels (one byte of bits) at a time.
ROWDECODE_AVX2 void BitmapRowAvx2(const uint8_t *plane, int64_t first, RowSpan span) {
    const __m256i masks = _mm256_setr_epi32(0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01);
    const __m256i white = _mm256_set1_epi32(0xFFFFFF);
    const __m256i alpha = _mm256_set1_epi32(static_cast<int>(span.alpha));
    const uint8_t *bytes = plane + (first >> 3);
    const unsigned shift = first & 7;
    uint32_t j = 0;
    for (; span.count - j >= 8; j += 8, ++bytes) {
        // The eight bits from bit shift of bytes[0] on; they reach into
        // bytes[1] only when shift is not 0, and then that byte is the row's.
        const uint32_t eight = shift == 0 ? bytes[0] : (bytes[0] << shift | bytes[1] >> (8 - shift));
        const __m256i set = _mm256_and_si256(_mm256_set1_epi32(static_cast<int>(eight)), masks);
        const __m256i clear = _mm256_cmpeq_epi32(set, _mm256_setzero_si256());
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(span.out + j),
                            _mm256_or_si256(_mm256_and_si256(clear, white), alpha));
    }
    BitmapRow(plane, first + j, 1, {span.out + j, span.count - j, span.alpha});
}

// 16 lanes of CmykChannel on 16-bit x and k: k - (255 - x) * k / 255, the
// quotient as (t * 0x8081) >> 23, which equals t / 255 for every t below 2^16.
ROWDECODE_AVX2 inline __m256i CmykChannel16(__m256i x, __m256i k) {
    const __m256i t = _mm256_mullo_epi16(_mm256_xor_si256(x, _mm256_set1_epi16(255)), k);
    const __m256i q = _mm256_srli_epi16(_mm256_mulhi_epu16(t, _mm256_set1_epi16(-0x7F7F)), 7);
    return _mm256_sub_epi16(k, q);
}

// 32 bytes of CmykChannel.
ROWDECODE_AVX2 inline __m256i CmykChannel32(__m256i x, __m256i k) {
    const __m256i kLow = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(k));
    const __m256i kHigh = _mm256_cvtepu8_epi16(_mm256_extracti128_si256(k, 1));
    const __m256i low = CmykChannel16(_mm256_cvtepu8_epi16(_mm256_castsi256_si128(x)), kLow);
    const __m256i high = CmykChannel16(_mm256_cvtepu8_epi16(_mm256_extracti128_si256(x, 1)), kHigh);
    // packus interleaves the 128-bit halves; the permute puts them back.
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(low, high), 0xD8);
}

// CmykRow for step 1, 32 pixels at a time.
ROWDECODE_AVX2 void CmykRowAvx2(const uint8_t *c, const uint8_t *m, const uint8_t *y,
                                const uint8_t *k, RowSpan span) {
    const __m256i a = _mm256_set1_epi8(static_cast<char>(span.alpha >> 24));
    uint32_t j = 0;
    for (; span.count - j >= 32; j += 32) {
        const __m256i black = Load32(k + j);
        StorePixels32(span.out + j, CmykChannel32(Load32(c + j), black),
                      CmykChannel32(Load32(m + j), black), CmykChannel32(Load32(y + j), black), a);
    }
    CmykRow(c + j, m + j, y + j, k + j, 1, {span.out + j, span.count - j, span.alpha});
}
#endif

}  // namespace

void DecodeRowBitmapFast(const RowDecodeJob &job, int32_t destStart, int32_t destEnd,
                         int32_t sourceStart) {
    const uint32_t count = RowCount(destStart, destEnd);
    const int32_t step = job.sampleBytes;
    const RowRead reads[] = {BitRead(job.plane0, SourcePositions(sourceStart, step, count))};
    RowSpan span;
    if (!RowPasses(job, destStart, count, reads, span))
        return DecodeRowBitmap(job, destStart, destEnd, sourceStart);
#if ROWDECODE_HAS_AVX2_KERNELS
    if (gUseAvx2 && step == 1) return BitmapRowAvx2(Bytes(job.plane0), sourceStart, span);
#endif
    BitmapRow(Bytes(job.plane0), sourceStart, step, span);
}

void DecodeRowCmykFast(const RowDecodeJob &job, int32_t destStart, int32_t destEnd,
                       int32_t sourceStart) {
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
#if ROWDECODE_HAS_AVX2_KERNELS
    if (gUseAvx2 && step == 1) return CmykRowAvx2(c, m, y, k, span);
#endif
    CmykRow(c, m, y, k, step, span);
}

}  // namespace rowdecode
