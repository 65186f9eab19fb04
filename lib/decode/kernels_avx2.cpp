// The AVX2 kernels of every mode, each a block of pixels in the one frame of
// every SIMD kernel (decode/simd_row.h). Every function that holds AVX2
// instructions carries the AVX2 target attribute and is only reached
// through kAvx2Kernels, which the library chooses only where the processor
// runs AVX2 (decode/kernel_sets.cpp), so the rest of the library stays free
// of AVX2 instructions.
#if defined(__x86_64__)

#include <immintrin.h>

#include <cstdint>

#include "decode/conversions.h"
#include "decode/kernels.h"
#include "decode/simd_row.h"

// The target of the kernels' frames (ROWDECODE_SIMD_ROW).
#define ROWDECODE_AVX2 __attribute__((target("avx2")))
// The kernels' blocks and their building blocks, inlined into the frames:
// some are called several times per pixel, which the compiler would
// otherwise keep out of line.
#define ROWDECODE_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

namespace rowdecode {
namespace {

// ---- Building blocks ------------------------------------------------------

// Stores the 32 pixels r[j] | g[j] << 8 | b[j] << 16 | a[j] << 24 at out.
ROWDECODE_AVX2_INLINE void StorePixels32(Rgba32 *out, __m256i r, __m256i g, __m256i b, __m256i a) {
    // The unpacks work within 128-bit lanes: rg0 holds pixels 0-7 and 16-23,
    // rg1 pixels 8-15 and 24-31; p0 then holds 0-3 and 16-19, and so on.
    const __m256i rg0 = _mm256_unpacklo_epi8(r, g);
    const __m256i rg1 = _mm256_unpackhi_epi8(r, g);
    const __m256i ba0 = _mm256_unpacklo_epi8(b, a);
    const __m256i ba1 = _mm256_unpackhi_epi8(b, a);
    const __m256i p0 = _mm256_unpacklo_epi16(rg0, ba0);
    const __m256i p1 = _mm256_unpackhi_epi16(rg0, ba0);
    const __m256i p2 = _mm256_unpacklo_epi16(rg1, ba1);
    const __m256i p3 = _mm256_unpackhi_epi16(rg1, ba1);
    __m256i *const o = reinterpret_cast<__m256i *>(out);
    _mm256_storeu_si256(o + 0, _mm256_permute2x128_si256(p0, p1, 0x20));
    _mm256_storeu_si256(o + 1, _mm256_permute2x128_si256(p2, p3, 0x20));
    _mm256_storeu_si256(o + 2, _mm256_permute2x128_si256(p0, p1, 0x31));
    _mm256_storeu_si256(o + 3, _mm256_permute2x128_si256(p2, p3, 0x31));
}

// Stores eight pixel words at out.
ROWDECODE_AVX2_INLINE void StorePixels8(Rgba32 *out, __m256i words) {
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), words);
}

// 32 bytes from p, unaligned.
ROWDECODE_AVX2_INLINE __m256i Load32(const uint8_t *p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

// The four 32-bit lanes of v, taken out two at a time (vmovq, vpextrq):
// fewer instructions than one at a time, and no round trip through memory.
struct Lanes4 {
    uint32_t at[4];
};

ROWDECODE_AVX2_INLINE Lanes4 LanesOf(__m128i v) {
    const auto low = static_cast<uint64_t>(_mm_cvtsi128_si64(v));
    const auto high = static_cast<uint64_t>(_mm_extract_epi64(v, 1));
    return {{static_cast<uint32_t>(low), static_cast<uint32_t>(low >> 32),
             static_cast<uint32_t>(high), static_cast<uint32_t>(high >> 32)}};
}

// table[index[j]] in 32-bit lane j, by eight scalar loads: for eight lanes a
// gather instruction costs more (docs/decoders.md).
ROWDECODE_AVX2_INLINE __m256i Gather32(const uint32_t *table, __m256i index) {
    const Lanes4 low = LanesOf(_mm256_castsi256_si128(index));
    const Lanes4 high = LanesOf(_mm256_extracti128_si256(index, 1));
    const auto at = [table](uint32_t i) { return static_cast<int>(table[i]); };
    return _mm256_setr_epi32(at(low.at[0]), at(low.at[1]), at(low.at[2]), at(low.at[3]),
                             at(high.at[0]), at(high.at[1]), at(high.at[2]), at(high.at[3]));
}

// The row alpha in every byte lane: the fourth byte of each pixel.
ROWDECODE_AVX2_INLINE __m256i AlphaBytes(RowSpan span) {
    return _mm256_set1_epi8(static_cast<char>(span.alpha >> 24));
}

// The row alpha in every 32-bit lane: pixel words to be or-ed with it.
ROWDECODE_AVX2_INLINE __m256i AlphaWords(RowSpan span) {
    return _mm256_set1_epi32(static_cast<int>(span.alpha));
}

// ---- Rgb, Grey ------------------------------------------------------------

struct InterleaveAvx2 {
    static constexpr uint32_t kBlock = 32;
    const uint8_t *r, *g, *b;
    Rgba32 *out;
    __m256i alpha;

    ROWDECODE_AVX2_INLINE InterleaveAvx2(const uint8_t *r, const uint8_t *g, const uint8_t *b,
                                         int32_t, RowSpan span)
        : r(r), g(g), b(b), out(span.out), alpha(AlphaBytes(span)) {}
    ROWDECODE_AVX2_INLINE void Block(uint32_t j) const {
        StorePixels32(out + j, Load32(r + j), Load32(g + j), Load32(b + j), alpha);
    }
};

// ---- Bitmap ---------------------------------------------------------------

// Eight pixels, one byte of bits.
struct BitmapAvx2 {
    static constexpr uint32_t kBlock = 8;
    const uint8_t *next;  // the byte of the next block's first bit
    unsigned shift;       // that bit's place in it, the same in every block
    Rgba32 *out;
    __m256i masks, white, alpha;

    ROWDECODE_AVX2_INLINE BitmapAvx2(BitPlane plane, int32_t, RowSpan span)
        : next(plane.bytes + (plane.first >> 3)),
          shift(plane.first & 7),
          out(span.out),
          masks(_mm256_setr_epi32(0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01)),
          white(_mm256_set1_epi32(0xFFFFFF)),
          alpha(AlphaWords(span)) {}
    ROWDECODE_AVX2_INLINE void Block(uint32_t j) {
        const uint32_t eight = NextEightBits(next++, shift);
        const __m256i set = _mm256_and_si256(_mm256_set1_epi32(static_cast<int>(eight)), masks);
        const __m256i clear = _mm256_cmpeq_epi32(set, _mm256_setzero_si256());
        StorePixels8(out + j, _mm256_or_si256(_mm256_and_si256(clear, white), alpha));
    }
};

// ---- Cmyk -----------------------------------------------------------------

// 16 lanes of CmykChannel on 16-bit x and k: k - (255 - x) * k / 255, the
// quotient as (t * 0x8081) >> 23, which equals t / 255 for every t below 2^16.
ROWDECODE_AVX2_INLINE __m256i CmykChannel16(__m256i x, __m256i k) {
    const __m256i t = _mm256_mullo_epi16(_mm256_xor_si256(x, _mm256_set1_epi16(255)), k);
    const __m256i q = _mm256_srli_epi16(_mm256_mulhi_epu16(t, _mm256_set1_epi16(-0x7F7F)), 7);
    return _mm256_sub_epi16(k, q);
}

// 32 bytes of CmykChannel.
ROWDECODE_AVX2_INLINE __m256i CmykChannel32(__m256i x, __m256i k) {
    const __m256i kLow = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(k));
    const __m256i kHigh = _mm256_cvtepu8_epi16(_mm256_extracti128_si256(k, 1));
    const __m256i low = CmykChannel16(_mm256_cvtepu8_epi16(_mm256_castsi256_si128(x)), kLow);
    const __m256i high = CmykChannel16(_mm256_cvtepu8_epi16(_mm256_extracti128_si256(x, 1)), kHigh);
    // packus interleaves the 128-bit halves; the permute puts them back.
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(low, high), 0xD8);
}

struct CmykAvx2 {
    static constexpr uint32_t kBlock = 32;
    const uint8_t *c, *m, *y, *k;
    Rgba32 *out;
    __m256i alpha;

    ROWDECODE_AVX2_INLINE CmykAvx2(const uint8_t *c, const uint8_t *m, const uint8_t *y,
                                   const uint8_t *k, int32_t, RowSpan span)
        : c(c), m(m), y(y), k(k), out(span.out), alpha(AlphaBytes(span)) {}
    ROWDECODE_AVX2_INLINE void Block(uint32_t j) const {
        const __m256i black = Load32(k + j);
        StorePixels32(out + j, CmykChannel32(Load32(c + j), black),
                      CmykChannel32(Load32(m + j), black), CmykChannel32(Load32(y + j), black),
                      alpha);
    }
};

// ---- Indexed --------------------------------------------------------------

// The 256 colours with the row alpha are laid out as pixels once for the
// row, and each pixel is then one gathered word.
struct IndexedAvx2 {
    static constexpr uint32_t kBlock = 8;
    // Rows at least this long are worth the 256 pixels of their palette.
    static constexpr uint32_t kShortestRow = 64;
    const uint8_t *indices;
    Rgba32 *out;
    alignas(32) uint32_t palette[256];

    ROWDECODE_AVX2_INLINE IndexedAvx2(const uint8_t *indices, int32_t, ColourTable table,
                                      RowSpan span)
        : indices(indices), out(span.out) {
        const __m256i a = AlphaBytes(span);
        for (int k = 0; k < 256; k += 32)
            StorePixels32(reinterpret_cast<Rgba32 *>(palette + k), Load32(table.bytes + k),
                          Load32(table.bytes + 256 + k), Load32(table.bytes + 512 + k), a);
    }
    ROWDECODE_AVX2_INLINE void Block(uint32_t j) const {
        const __m256i k =
            _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(indices + j)));
        StorePixels8(out + j, Gather32(palette, k));
    }
};

// ---- Lab ------------------------------------------------------------------
// Four pixels per vector of doubles, every double operation that of
// LabToRgbByTables, in the same order. X, Y, Z and the step table's entries
// are loaded one by one, as Gather32 loads its lanes: their tables are too
// large for a vector to hold.

// X or Z of pixels 0 to 3 from their bytes l and q (a or b):
// table[kLabRow[l[k]] + q[k]].
ROWDECODE_AVX2_INLINE __m256d LookupXz4(const double *table, const uint8_t *l, const uint8_t *q) {
    return _mm256_setr_pd(table[kLabRow[l[0]] + q[0]], table[kLabRow[l[1]] + q[1]],
                          table[kLabRow[l[2]] + q[2]], table[kLabRow[l[3]] + q[3]]);
}

// Y of pixels 0 to 3.
ROWDECODE_AVX2_INLINE __m256d LookupY4(const uint8_t *l) {
    return _mm256_setr_pd(kLabY[l[0]], kLabY[l[1]], kLabY[l[2]], kLabY[l[3]]);
}

// SrgbStepByte of four linear values, in 64-bit lanes.
ROWDECODE_AVX2_INLINE __m256i SrgbStepBytes4(__m256d linear) {
    const __m256d v =
        _mm256_min_pd(_mm256_max_pd(linear, _mm256_set1_pd(kSrgbLeast)), _mm256_set1_pd(1.0));
    const Lanes4 bucket =
        LanesOf(_mm256_cvttpd_epi32(_mm256_mul_pd(v, _mm256_set1_pd(kSrgbBucketsPerUnit))));
    const auto entry = [](uint32_t k) { return static_cast<long long>(kSrgbSteps[k]); };
    const __m256i entries = _mm256_setr_epi64x(entry(bucket.at[0]), entry(bucket.at[1]),
                                               entry(bucket.at[2]), entry(bucket.at[3]));
    return _mm256_srli_epi64(_mm256_add_epi64(_mm256_castpd_si256(v), entries), 56);
}

// Row c of the matrix applied to X, Y, Z, as LinearRgb.
ROWDECODE_AVX2_INLINE __m256d LinearRgb4(int c, __m256d x, __m256d y, __m256d z) {
    const double *const m = kXyzToLinearRgb[c];
    const __m256d xy = _mm256_add_pd(_mm256_mul_pd(x, _mm256_set1_pd(m[0])),
                                     _mm256_mul_pd(y, _mm256_set1_pd(m[1])));
    return _mm256_add_pd(xy, _mm256_mul_pd(z, _mm256_set1_pd(m[2])));
}

// r | g << 8 | b << 16 of the four pixels from the bytes l[0..3], a[0..3],
// b[0..3], in 64-bit lanes.
ROWDECODE_AVX2_INLINE __m256i LabToRgb4(const uint8_t *l, const uint8_t *a, const uint8_t *b) {
    const __m256d x = LookupXz4(kLabX, l, a);
    const __m256d y = LookupY4(l);
    const __m256d z = LookupXz4(kLabZ, l, b);
    const __m256i red = SrgbStepBytes4(LinearRgb4(0, x, y, z));
    const __m256i green = SrgbStepBytes4(LinearRgb4(1, x, y, z));
    const __m256i blue = SrgbStepBytes4(LinearRgb4(2, x, y, z));
    return _mm256_or_si256(_mm256_or_si256(red, _mm256_slli_epi64(green, 8)),
                           _mm256_slli_epi64(blue, 16));
}

// Eight pixels, two vectors of four.
struct LabAvx2 {
    static constexpr uint32_t kBlock = 8;
    const uint8_t *l, *a, *b;
    Rgba32 *out;
    __m256i alpha;
    // The low 32 bits of each 64-bit lane, of low into lanes 0-3 and of high
    // into lanes 4-7.
    __m256i evens;

    ROWDECODE_AVX2_INLINE LabAvx2(const uint8_t *l, const uint8_t *a, const uint8_t *b, int32_t,
                                  RowSpan span)
        : l(l),
          a(a),
          b(b),
          out(span.out),
          alpha(AlphaWords(span)),
          evens(_mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)) {}
    ROWDECODE_AVX2_INLINE void Block(uint32_t j) const {
        const __m256i low = LabToRgb4(l + j, a + j, b + j);
        const __m256i high = LabToRgb4(l + j + 4, a + j + 4, b + j + 4);
        const __m256i words = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(low, evens),
                                                 _mm256_permutevar8x32_epi32(high, evens), 0xF0);
        StorePixels8(out + j, _mm256_or_si256(words, alpha));
    }
};

// ---- RgbFloat, GreyFloat --------------------------------------------------

// FloatStepByte of eight bit patterns.
ROWDECODE_AVX2_INLINE __m256i FloatStepBytes8(__m256i bits) {
    const __m256i pattern =
        _mm256_min_epu32(bits, _mm256_set1_epi32(static_cast<int>(kFloatOneBits)));
    const __m256i entry = Gather32(kFloatSteps, _mm256_srli_epi32(pattern, kFloatBucketShift));
    const __m256i byte = _mm256_srli_epi32(_mm256_add_epi32(pattern, entry), 16);
    // Patterns above +infinity's, compared unsigned by flipping the sign bits.
    const __m256i sign = _mm256_set1_epi32(INT32_MIN);
    const __m256i beyond = _mm256_cmpgt_epi32(
        _mm256_xor_si256(bits, sign),
        _mm256_xor_si256(_mm256_set1_epi32(static_cast<int>(kFloatInfinityBits)), sign));
    return _mm256_andnot_si256(beyond, byte);
}

// The bit patterns of floats j to j + 7 of a plane.
ROWDECODE_AVX2_INLINE __m256i FloatBits8(FloatPlane plane, uint32_t j) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(plane.bytes + 4 * size_t{j}));
}

struct RgbFloatAvx2 {
    static constexpr uint32_t kBlock = 8;
    FloatPlane red, green, blue;
    Rgba32 *out;
    __m256i alpha;

    ROWDECODE_AVX2_INLINE RgbFloatAvx2(FloatPlane red, FloatPlane green, FloatPlane blue,
                                       RowSpan span)
        : red(red), green(green), blue(blue), out(span.out), alpha(AlphaWords(span)) {}
    ROWDECODE_AVX2_INLINE void Block(uint32_t j) const {
        const __m256i r = FloatStepBytes8(FloatBits8(red, j));
        const __m256i g = FloatStepBytes8(FloatBits8(green, j));
        const __m256i b = FloatStepBytes8(FloatBits8(blue, j));
        const __m256i rgb =
            _mm256_or_si256(_mm256_or_si256(r, _mm256_slli_epi32(g, 8)), _mm256_slli_epi32(b, 16));
        StorePixels8(out + j, _mm256_or_si256(rgb, alpha));
    }
};

struct GreyFloatAvx2 {
    static constexpr uint32_t kBlock = 8;
    FloatPlane grey;
    Rgba32 *out;
    __m256i alpha;
    // The byte of each lane into its bytes 0 to 2; byte 3 from alpha.
    __m256i spread;

    ROWDECODE_AVX2_INLINE GreyFloatAvx2(FloatPlane grey, RowSpan span)
        : grey(grey),
          out(span.out),
          alpha(AlphaWords(span)),
          spread(_mm256_setr_epi8(0, 0, 0, -1, 4, 4, 4, -1, 8, 8, 8, -1, 12, 12, 12, -1, 0, 0, 0,
                                  -1, 4, 4, 4, -1, 8, 8, 8, -1, 12, 12, 12, -1)) {}
    ROWDECODE_AVX2_INLINE void Block(uint32_t j) const {
        const __m256i v = FloatStepBytes8(FloatBits8(grey, j));
        StorePixels8(out + j, _mm256_or_si256(_mm256_shuffle_epi8(v, spread), alpha));
    }
};

// The frame of the AVX2 kernels, with every block inlined into it.
ROWDECODE_SIMD_ROW(Avx2Row, ROWDECODE_AVX2);

}  // namespace

constinit const RowKernels kAvx2Kernels = {
    Avx2Row<InterleaveAvx2, InterleaveRow>::Run,
    Avx2Row<CmykAvx2, CmykRow>::Run,
    Avx2Row<BitmapAvx2, BitmapRow>::Run,
    Avx2Row<IndexedAvx2, IndexedRow>::Run,
    Avx2Row<LabAvx2, LabRow>::Run,
    Avx2Row<RgbFloatAvx2, RgbFloatRow>::Run,
    Avx2Row<GreyFloatAvx2, GreyFloatRow>::Run,
};

}  // namespace rowdecode

#endif  // defined(__x86_64__)
