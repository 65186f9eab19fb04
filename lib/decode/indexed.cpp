// Indexed: one byte plane of indices k into a colour table of three blocks of
// 256 bytes; colour k is the table bytes k, k + 256 and k + 512. Each of the
// three table reads is checked by itself, so a shorter table serves every
// index that keeps its reads inside it.
#include "decode/decoders.h"
#include "decode/fast_row.h"
#include "decode/row_frame.h"
#include "decode/simd_avx2.h"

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

namespace {

// Pixel j of the span from the index at j * step and the 768-byte table.
void IndexedRow(const uint8_t *indices, int32_t step, const uint8_t *table, RowSpan span) {
    ptrdiff_t offset = 0;
    for (uint32_t j = 0; j < span.count; ++j, offset += step) {
        const uint32_t k = indices[offset];
        StorePixel(span.out + j, PackRgb(table[k], table[k + 256], table[k + 512]) | span.alpha);
    }
}

#if ROWDECODE_HAS_AVX2_KERNELS
// Rows at least this long are worth the 256 pixels of their palette.
inline constexpr uint32_t kPaletteRowMin = 64;

// IndexedRow for step 1: the 256 colours with the row alpha are laid out as
// pixels once for the row, and each pixel is then one gathered word.
ROWDECODE_AVX2 void IndexedRowAvx2(const uint8_t *indices, const uint8_t *table, RowSpan span) {
    if (span.count < kPaletteRowMin) return IndexedRow(indices, 1, table, span);
    alignas(32) uint32_t palette[256];
    const __m256i a = _mm256_set1_epi8(static_cast<char>(span.alpha >> 24));
    for (int k = 0; k < 256; k += 32)
        StorePixels32(reinterpret_cast<Rgba32 *>(palette + k), Load32(table + k),
                      Load32(table + 256 + k), Load32(table + 512 + k), a);
    const int *const colours = reinterpret_cast<const int *>(palette);
    uint32_t j = 0;
    for (; span.count - j >= 8; j += 8) {
        const __m256i k = _mm256_cvtepu8_epi32(
            _mm_loadl_epi64(reinterpret_cast<const __m128i *>(indices + j)));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(span.out + j),
                            _mm256_i32gather_epi32(colours, k, 4));
    }
    IndexedRow(indices + j, 1, table, {span.out + j, span.count - j, span.alpha});
}
#endif

}  // namespace

void DecodeRowIndexedFast(const RowDecodeJob &job, int32_t destStart, int32_t destEnd,
                          int32_t sourceStart) {
    const uint32_t count = RowCount(destStart, destEnd);
    const int32_t step = job.sampleBytes;
    const RowRead reads[] = {ByteRead(job.plane0, SourcePositions(sourceStart, step, count)),
                             TableRead(job.colourTable)};
    RowSpan span;
    if (!RowPasses(job, destStart, count, reads, span))
        return DecodeRowIndexed(job, destStart, destEnd, sourceStart);
    const uint8_t *const indices = Bytes(job.plane0) + sourceStart;
#if ROWDECODE_HAS_AVX2_KERNELS
    if (gUseAvx2 && step == 1) return IndexedRowAvx2(indices, Bytes(job.colourTable), span);
#endif
    IndexedRow(indices, step, Bytes(job.colourTable), span);
}

}  // namespace rowdecode
