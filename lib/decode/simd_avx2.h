// AVX2 building blocks shared by the kernels of several pixel modes: the
// interleave of byte planes into pixels, a power function on eight floats and
// the margin test that makes the bytes computed with it those of std::pow.
//
// Every function here is compiled for AVX2 and FMA by its target attribute and
// is only reached when gUseAvx2 is set. The library is built with
// -ffp-contract=off, so no multiply and add are fused unless written as an
// FMA: the power function below and the scaling of its results use FMA on
// purpose (their error bounds allow for it), and so does Divide (exact for
// the numerators it serves); the rest of the exact double arithmetic of the
// Lab conversion uses plain multiplies and adds, rounded one by one as in
// the plain decoder.
#pragma once

#if defined(__x86_64__)
#define ROWDECODE_HAS_AVX2_KERNELS 1

#include <immintrin.h>

#include <cmath>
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

// N vectors of eight floats. The functions below work on all N in lockstep,
// a few steps at a time, so that the long chains of dependent operations of
// the vectors overlap in the processor instead of running one after another.
template <int N>
struct Floats {
    __m256 v[N];
};

#define ROWDECODE_EACH_VECTOR(i) _Pragma("GCC unroll 16") for (int i = 0; i < N; ++i)

// PowFloat(x, y): x^y in each lane, in single precision.
//
// Valid for positive normal x and 0 < y <= 1/2, y the float nearest to the
// exponent y' wanted; other lanes give unspecified values and no fault.
//
// Error: the result is x^y' * (1 + d), with w = y' log2 x and u = 2^-24,
//   |d| <= (1.8 + 1.9 y' + 1.4 |w|) u,
// which the fast-path tests check for every float up to 8. The parts:
//  - x = 2^E * m and m - 1 are exact; s = (m - 1) / (m + 1) is within 2u
//    relative (two roundings);
//  - q = Q(s^2) with the coefficients multiplied by y, in float: within
//    2.3u relative of y * Q (u for the last FMA, u for the leading
//    coefficient, 0.22u for the fit, 0.07u for the rest), so s * q is
//    y log2 m within 5.3u relative, 2.65u * y absolute as |log2 m| <= 1/2;
//  - w = y E + s q rounded once by the FMA adds u |w|, and y's own rounding
//    (u relative) another u |w|;
//  - n = round(w) and r = w - n are exact, |r| <= 1/2; 2^r = 1 + r R(r) is
//    within 1.75u relative (0.27u for the fit, u for the last FMA, 0.5u for
//    the rest); the scaling by 2^n is exact.
// Together |d| <= ln 2 * (2.65u y + 2u |w|) + 1.75u plus second-order terms.
//
// Method: x = 2^E * m with m in [sqrt(1/2), sqrt(2)); log2 m = s * Q(s^2)
// with Q approximating 2 atanh(s) / (s ln 2) on [0, 0.0295] by a polynomial
// of degree 3; then 2^w = 2^n * 2^r, 2^r by a polynomial of degree 6. Both
// are minimax fits, their coefficients rounded to float.
template <int N>
ROWDECODE_AVX2_INLINE Floats<N> PowFloat(const Floats<N> &x, float y) {
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 yv = _mm256_set1_ps(y);
    __m256 s[N], e[N];
    ROWDECODE_EACH_VECTOR(i) {
        const __m256i bits = _mm256_castps_si256(x.v[i]);
        // Adding 1.0 - sqrt(1/2) in the bit pattern carries into the exponent
        // field exactly when the mantissa is at least sqrt(2) (rounded to
        // float), so the field of u is E + 127.
        const __m256i u = _mm256_add_epi32(bits, _mm256_set1_epi32(0x3F800000 - 0x3F3504F3));
        const __m256i field = _mm256_and_si256(u, _mm256_set1_epi32(0x7F800000));
        const __m256 m = _mm256_castsi256_ps(
            _mm256_add_epi32(_mm256_sub_epi32(bits, field), _mm256_set1_epi32(0x3F800000)));
        s[i] = _mm256_div_ps(_mm256_sub_ps(m, one), _mm256_add_ps(m, one));
        e[i] = _mm256_cvtepi32_ps(
            _mm256_sub_epi32(_mm256_srli_epi32(u, 23), _mm256_set1_epi32(127)));
    }
    __m256 w[N];
    ROWDECODE_EACH_VECTOR(i) {
        const __m256 z = _mm256_mul_ps(s[i], s[i]);
        __m256 q = _mm256_fmadd_ps(_mm256_set1_ps(y * 0.43177899718284607f), z,
                                   _mm256_set1_ps(y * 0.5767127871513367f));
        q = _mm256_fmadd_ps(q, z, _mm256_set1_ps(y * 0.9617988467216492f));
        q = _mm256_fmadd_ps(q, z, _mm256_set1_ps(y * 2.885390043258667f));
        w[i] = _mm256_fmadd_ps(yv, e[i], _mm256_mul_ps(s[i], q));
    }
    Floats<N> result;
    ROWDECODE_EACH_VECTOR(i) {
        // Adding 1.5 * 2^23 rounds w to the nearest whole number n, which
        // the low bits of k then hold; k - 1.5 * 2^23 is n exactly.
        const __m256 shifter = _mm256_set1_ps(0x1.8p23f);
        const __m256 k = _mm256_add_ps(w[i], shifter);
        const __m256 r = _mm256_sub_ps(w[i], _mm256_sub_ps(k, shifter));
        __m256 p = _mm256_fmadd_ps(_mm256_set1_ps(0.00015353360504377633f), r,
                                   _mm256_set1_ps(0.0013398873852565885f));
        p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(0.00961843691766262f));
        p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(0.055503323674201965f));
        p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(0.24022647738456726f));
        p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(0.6931471824645996f));
        p = _mm256_fmadd_ps(p, r, one);
        // Times 2^n: n << 23 added to the bits of p, whose exponent field
        // stays valid as |n| <= 64.
        const __m256i scale = _mm256_slli_epi32(_mm256_castps_si256(k), 23);
        result.v[i] = _mm256_castsi256_ps(_mm256_add_epi32(_mm256_castps_si256(p), scale));
    }
    return result;
}

// The margin around every byte boundary within which a value computed with
// PowFloat is recomputed by the plain conversion (std::pow in double). The
// scaled values tested here, 255 * x^y and 256 * (1.055 * x^(1/2.4) - 0.055),
// stay within 1e-4 of the plain path's values wherever a boundary can lie
// (below 256; the bound of each is derived where it is formed): the margin
// is more than four times that, also after the rounding of t -/+ margin.
// Outside the margin both lie on the same side of every boundary, so they
// truncate to the same byte.
inline constexpr float kPowMargin = 0x1p-11f;  // about 4.9e-4

// Eight scaled values t cut toward zero, and as a non-zero lane those within
// kPowMargin of a whole number, where the cut is uncertain. Every t must lie
// in the 32-bit range.
struct MarginBytes {
    __m256i bytes;
    __m256i uncertain;
};

// Rounding t -/+ kPowMargin to float shrinks the margin by at most half an
// ulp (2^-17 below 256).
ROWDECODE_AVX2_INLINE MarginBytes TruncateWithMargin(__m256 t) {
    const __m256 margin = _mm256_set1_ps(kPowMargin);
    const __m256i low = _mm256_cvttps_epi32(_mm256_sub_ps(t, margin));
    const __m256i high = _mm256_cvttps_epi32(_mm256_add_ps(t, margin));
    return {low, _mm256_xor_si256(low, high)};
}

// Stores the eight pixels at out + first, then has recompute(k) store pixel
// k again for each lane k - first of uncertain that is non-zero.
template <class Recompute>
ROWDECODE_AVX2_INLINE void StorePixels8(Rgba32 *out, uint32_t first, __m256i pixels,
                                        __m256i uncertain, Recompute recompute) {
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + first), pixels);
    const __m256i certain = _mm256_cmpeq_epi32(uncertain, _mm256_setzero_si256());
    const unsigned certainLanes =
        static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(certain)));
    for (unsigned lanes = ~certainLanes & 0xFFu; lanes != 0; lanes &= lanes - 1)
        recompute(first + static_cast<uint32_t>(__builtin_ctz(lanes)));
}

// x / d for a constant d without a division: RN(x * high + RN(x * low)),
// with high = RN(1 / d) and low = RN((1 - high * d) / d), the rest of 1 / d.
// This is not the correctly rounded quotient for every x and d, but it is
// for every numerator that the Lab conversion divides by its constants, each
// of which the fast-path tests check; it costs a fraction of a division.
struct Reciprocal {
    __m256d high;
    __m256d low;
};

ROWDECODE_AVX2_INLINE Reciprocal ReciprocalOf(double d) {
    const double high = 1.0 / d;
    return {_mm256_set1_pd(high), _mm256_set1_pd(std::fma(-high, d, 1.0) / d)};
}

ROWDECODE_AVX2_INLINE __m256d Divide(__m256d x, const Reciprocal &d) {
    return _mm256_fmadd_pd(x, d.high, _mm256_mul_pd(x, d.low));
}

// Eight pixels r | g << 8 | b << 16 | alpha << 24 from values below 2^15 in
// 32-bit lanes, each bounded to 0 to 255 (negative values give 0).
ROWDECODE_AVX2_INLINE __m256i PackPixels8(__m256i r, __m256i g, __m256i b, __m256i alpha) {
    // Per 128-bit lane, bytes r0-3 g0-3 b0-3 a0-3, then one pixel per word.
    const __m256i bytes =
        _mm256_packus_epi16(_mm256_packus_epi32(r, g), _mm256_packus_epi32(b, alpha));
    const __m256i order = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15,
                                           0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    return _mm256_shuffle_epi8(bytes, order);
}

}  // namespace rowdecode

#else
#define ROWDECODE_HAS_AVX2_KERNELS 0
#endif
