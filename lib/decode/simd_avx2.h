// AVX2 building blocks shared by the kernels of several pixel modes: the
// interleave of byte planes into pixels, a power function on four doubles and
// the margin test that makes the bytes computed with it those of std::pow.
//
// Every function here is compiled for AVX2 and FMA by its target attribute and
// is only reached when gUseAvx2 is set. The library is built with
// -ffp-contract=off, so no multiply and add are fused unless written as an
// FMA: the power function below uses FMA on purpose (its error bound allows
// for it); the exact double arithmetic of the Lab and float conversions uses
// plain multiplies and adds, rounded one by one as in the plain decoders.
#pragma once

#if defined(__x86_64__)
#define ROWDECODE_HAS_AVX2_KERNELS 1

#include <immintrin.h>

#include <cstdint>

#include "rowdecode.h"

#define ROWDECODE_AVX2 __attribute__((target("avx2,fma")))
// For the building blocks called several times per pixel, which the compiler
// would otherwise keep out of line.
#define ROWDECODE_AVX2_INLINE __attribute__((target("avx2,fma"), always_inline)) inline

namespace rowdecode {

// Stores the 32 pixels r[j] | g[j] << 8 | b[j] << 16 | a[j] << 24 at out.
ROWDECODE_AVX2 inline void StorePixels32(Rgba32 *out, __m256i r, __m256i g, __m256i b,
                                         __m256i a) {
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

// 32 bytes from p, unaligned.
ROWDECODE_AVX2 inline __m256i Load32(const uint8_t *p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

// N groups of four doubles. The functions below work on all N in lockstep,
// a few steps at a time, so that the long chains of dependent operations of
// the groups overlap in the processor instead of running one after another.
template <int N>
struct Doubles {
    __m256d v[N];
};

#define ROWDECODE_EACH_GROUP(i) _Pragma("GCC unroll 16") for (int i = 0; i < N; ++i)

// PowPositive(x, y): x^y in each lane.
//
// Valid for positive normal x up to 2^8 and 0 < y < 1, which covers the
// float samples (0, 1) and the linear sRGB values of the Lab conversion.
// Relative error below 1e-13. Derivation: |log2 x| <= 149, so y * log2 x is
// formed with an absolute error below 1.5e-14 (mostly the rounding of
// y * E), which 2^ turns into a relative 1.1e-14; the two polynomials below
// are within 3.2e-16 of their functions. The largest error measured against
// std::pow, over every float in (0, 1), is checked by the fast-path tests.
// Other lanes give unspecified values and no fault.
//
// Method: x = 2^E * m with m in [sqrt(1/2), sqrt(2)); log2 m = s * Q(s^2)
// with s = (m - 1) / (m + 1), where Q approximates 2 atanh(s) / (s ln 2) on
// [0, 0.02944] by a polynomial of degree 6; then 2^(y * log2 x) = 2^n * 2^r
// with n the nearest integer and |r| <= 1/2, 2^r by a polynomial of degree
// 10. Both polynomials are near-minimax (Chebyshev) fits, evaluated by
// Estrin's scheme to keep the chains of dependent operations short.
template <int N>
ROWDECODE_AVX2_INLINE Doubles<N> PowPositive(const Doubles<N> &x, double y) {
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d yv = _mm256_set1_pd(y);
    __m256d s[N], yE[N];
    ROWDECODE_EACH_GROUP(i) {
        const __m256i bits = _mm256_castpd_si256(x.v[i]);
        // Adding 1.0 - sqrt(1/2) in the bit pattern carries into the exponent
        // field exactly when the mantissa is at least sqrt(2), so the field
        // of u is E + 1023.
        const __m256i u = _mm256_add_epi64(bits, _mm256_set1_epi64x(0x00095F619980C433));
        const __m256i field = _mm256_and_si256(u, _mm256_set1_epi64x(0x7FF0000000000000));
        const __m256d m = _mm256_castsi256_pd(_mm256_add_epi64(
            _mm256_sub_epi64(bits, field), _mm256_set1_epi64x(0x3FF0000000000000)));
        s[i] = _mm256_div_pd(_mm256_sub_pd(m, one), _mm256_add_pd(m, one));
        // E + 1023 + 2^52 as a double, exactly, then y * E.
        const __m256d biased = _mm256_castsi256_pd(
            _mm256_or_si256(_mm256_srli_epi64(u, 52), _mm256_set1_epi64x(0x4330000000000000)));
        yE[i] = _mm256_mul_pd(yv, _mm256_sub_pd(biased, _mm256_set1_pd(4503599627371519.0)));
    }
    __m256d t[N];
    ROWDECODE_EACH_GROUP(i) {
        const __m256d z = _mm256_mul_pd(s[i], s[i]);
        const __m256d z2 = _mm256_mul_pd(z, z);
        const __m256d z4 = _mm256_mul_pd(z2, z2);
        const __m256d q01 = _mm256_fmadd_pd(_mm256_set1_pd(0.9617966939243345), z,
                                            _mm256_set1_pd(2.885390081777927));
        const __m256d q23 = _mm256_fmadd_pd(_mm256_set1_pd(0.4121984020482752), z,
                                            _mm256_set1_pd(0.5770780172463286));
        const __m256d q45 = _mm256_fmadd_pd(_mm256_set1_pd(0.2614442493522915), z,
                                            _mm256_set1_pd(0.32061638813224547));
        const __m256d q03 = _mm256_fmadd_pd(q23, z2, q01);
        const __m256d q46 = _mm256_fmadd_pd(_mm256_set1_pd(0.2429160853987535), z2, q45);
        const __m256d log2m = _mm256_mul_pd(s[i], _mm256_fmadd_pd(q46, z4, q03));
        t[i] = _mm256_fmadd_pd(yv, log2m, yE[i]);
    }
    Doubles<N> result;
    ROWDECODE_EACH_GROUP(i) {
        const __m256d n = _mm256_round_pd(t[i], _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        const __m256d r = _mm256_sub_pd(t[i], n);
        const __m256d r2 = _mm256_mul_pd(r, r);
        const __m256d r4 = _mm256_mul_pd(r2, r2);
        const __m256d r8 = _mm256_mul_pd(r4, r4);
        const __m256d p01 = _mm256_fmadd_pd(_mm256_set1_pd(0.69314718055995), r, one);
        const __m256d p23 = _mm256_fmadd_pd(_mm256_set1_pd(0.05550410866444772), r,
                                            _mm256_set1_pd(0.24022650695910097));
        const __m256d p45 = _mm256_fmadd_pd(_mm256_set1_pd(0.0013333558230164974), r,
                                            _mm256_set1_pd(0.009618129107606888));
        const __m256d p67 = _mm256_fmadd_pd(_mm256_set1_pd(1.5252657260200837e-05), r,
                                            _mm256_set1_pd(0.0001540353044173605));
        const __m256d p89 = _mm256_fmadd_pd(_mm256_set1_pd(1.0208690299958306e-07), r,
                                            _mm256_set1_pd(1.321544258792169e-06));
        const __m256d p03 = _mm256_fmadd_pd(p23, r2, p01);
        const __m256d p47 = _mm256_fmadd_pd(p67, r2, p45);
        const __m256d p810 = _mm256_fmadd_pd(_mm256_set1_pd(7.072585949269223e-09), r2, p89);
        const __m256d p = _mm256_fmadd_pd(p810, r8, _mm256_fmadd_pd(p47, r4, p03));
        // 2^n: n lies within -150 to 8, so n + 1023 is a valid exponent field.
        const __m256i n64 = _mm256_cvtepi32_epi64(_mm256_cvtpd_epi32(n));
        const __m256i scale =
            _mm256_slli_epi64(_mm256_add_epi64(n64, _mm256_set1_epi64x(1023)), 52);
        result.v[i] = _mm256_mul_pd(p, _mm256_castsi256_pd(scale));
    }
    return result;
}

// The margin around every byte boundary within which a value computed with
// PowPositive is recomputed with std::pow. The scaled values tested here are
// 255 * x^y (below 255) and 256 * (1.055 * x^(1/2.4) - 0.055) (below 512):
// with the relative error of PowPositive below 1e-13 and that of std::pow
// below 1 ulp, the two scaled values differ by less than 6e-11, about a
// thousandth of the margin. Outside the margin both lie on the same side of
// every boundary, so they truncate to the same byte.
inline constexpr double kPowMargin = 0x1p-24;  // about 6e-8

// N groups of four scaled values t, each cut toward zero to a 32-bit
// integer and bounded to 0 to 255; as bit j of uncertain[i] the lanes whose
// value lies within kPowMargin of a point where that byte changes.
template <int N>
struct MarginBytes {
    __m128i bytes[N];
    int uncertain[N];
    int anyUncertain;
};

ROWDECODE_AVX2_INLINE __m128i TruncateToByte(__m256d t) {
    const __m128i whole = _mm256_cvttpd_epi32(t);
    return _mm_max_epi32(_mm_min_epi32(whole, _mm_set1_epi32(255)), _mm_setzero_si128());
}

template <int N>
ROWDECODE_AVX2_INLINE MarginBytes<N> BytesWithMargin(const Doubles<N> &t) {
    const __m256d margin = _mm256_set1_pd(kPowMargin);
    MarginBytes<N> result;
    result.anyUncertain = 0;
    ROWDECODE_EACH_GROUP(i) {
        const __m128i low = TruncateToByte(_mm256_sub_pd(t.v[i], margin));
        const __m128i high = TruncateToByte(_mm256_add_pd(t.v[i], margin));
        result.bytes[i] = low;
        result.uncertain[i] = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(low, high))) ^ 0xF;
        result.anyUncertain |= result.uncertain[i];
    }
    return result;
}

// Four 32-bit lanes r | g << 8 | b << 16 | alpha.
ROWDECODE_AVX2 inline __m128i PackPixels4(__m128i r, __m128i g, __m128i b, uint32_t alpha) {
    const __m128i rg = _mm_or_si128(r, _mm_slli_epi32(g, 8));
    const __m128i ba = _mm_or_si128(_mm_slli_epi32(b, 16), _mm_set1_epi32(static_cast<int>(alpha)));
    return _mm_or_si128(rg, ba);
}

}  // namespace rowdecode

#else
#define ROWDECODE_HAS_AVX2_KERNELS 0
#endif
