// Lab: three byte planes of CIE 1976 L*a*b*, converted through CIE XYZ (D65)
// to sRGB in double precision, every pixel afresh with one power per channel.
// The fast path's AVX2 kernel makes the same double operations up to the
// power on four pixels per vector, and the power and what follows in float,
// eight per vector, with PowFloat; bytes that its error could change are
// recomputed by the plain conversion (decode/simd_avx2.h).
//
// Encoding read back: L* = trunc(L8 / 2.55), 0 to 100; a* = trunc(a8 - 127.5)
// and b* likewise, -127 to 127 (so 127 and 128 both give 0). Each double
// operation is rounded by itself, in the order written; the library is built
// without floating-point contraction so that no multiply and add fuse.
#include <cmath>

#include "decode/decoders.h"
#include "decode/fast_row.h"
#include "decode/row_frame.h"
#include "decode/simd_avx2.h"

namespace rowdecode {
namespace {

// f^3 above the threshold, else the linear segment (f - 16/116) / 7.787,
// which keeps the sign of a negative f.
inline double LabInverseF(double f) {
    const double c = f * (f * f);
    if (c > 0.008856) return c;
    return (f - 16.0 / 116.0) / 7.787;
}

// The sRGB transfer of a linear value, scaled by 256, cut toward zero and
// bounded to 0 to 255. The scaled value lies within about -8,700 to 511 for
// every byte triple, so the cut to int32 cannot overflow.
inline uint32_t EncodeSrgb(double v) {
    const double encoded = v > 0.0031308 ? 1.055 * std::pow(v, 1.0 / 2.4) - 0.055 : 12.92 * v;
    int32_t t = static_cast<int32_t>(encoded * 256.0);
    if (t >= 256) t = 255;
    if (t < 0) t = 0;
    return static_cast<uint32_t>(t);
}

}  // namespace

// r | g << 8 | b << 16 of one L*a*b* byte triple.
uint32_t LabToRgb(uint32_t l8, uint32_t a8, uint32_t b8) {
    const int32_t lStar = static_cast<int32_t>(static_cast<double>(l8) / 2.55);
    const int32_t aStar = static_cast<int32_t>(static_cast<double>(a8) + -127.5);
    const int32_t bStar = static_cast<int32_t>(static_cast<double>(b8) + -127.5);

    const double fy = (static_cast<double>(lStar) + 16.0) / 116.0;
    const double fx = fy + static_cast<double>(aStar) / 500.0;
    const double fz = fy - static_cast<double>(bStar) / 200.0;

    const double x = LabInverseF(fx) * 95.047;
    const double y = LabInverseF(fy) * 100.0;
    const double z = LabInverseF(fz) * 108.883;

    const double r = (x * 0.032406 + y * -0.015372) + z * -0.004986;
    const double g = (x * -0.009689 + y * 0.018758) + z * 0.000415;
    const double b = (x * 0.000557 + y * -0.00204) + z * 0.01057;

    return PackRgb(EncodeSrgb(r), EncodeSrgb(g), EncodeSrgb(b));
}

void DecodeRowLab(const RowDecodeJob &job, int32_t destStart, int32_t destEnd,
                  int32_t sourceStart) {
    DecodeRowFrame<false>(job, destStart, destEnd, sourceStart, [&job](int32_t s) {
        const uint32_t l8 = ReadByte(job.plane0, s);
        const uint32_t a8 = ReadByte(job.plane1, s);
        const uint32_t b8 = ReadByte(job.plane2, s);
        return LabToRgb(l8, a8, b8);
    });
}

namespace {

// Pixel j of the span from the bytes l, a, b at j * step.
void LabRow(const uint8_t *l, const uint8_t *a, const uint8_t *b, int32_t step, RowSpan span) {
    ptrdiff_t offset = 0;
    for (uint32_t j = 0; j < span.count; ++j, offset += step)
        StorePixel(span.out + j, LabToRgb(l[offset], a[offset], b[offset]) | span.alpha);
}

#if ROWDECODE_HAS_AVX2_KERNELS
// N vectors of four doubles, worked on in lockstep as Floats are.
template <int N>
struct Doubles {
    __m256d v[N];
};

// The divisors of the conversion, as reciprocal pairs for Divide.
struct LabDivisors {
    Reciprocal lightness;  // 116
    Reciprocal aStar;      // 500
    Reciprocal bStar;      // 200
    Reciprocal linear;     // 7.787
};

ROWDECODE_AVX2_INLINE LabDivisors MakeLabDivisors() {
    return {ReciprocalOf(116.0), ReciprocalOf(500.0), ReciprocalOf(200.0), ReciprocalOf(7.787)};
}

// LabInverseF for N vectors in lockstep. Both segments are computed for every
// lane, which costs less than a branch that the data decides.
template <int N>
ROWDECODE_AVX2_INLINE void LabInverseF(Doubles<N> &f, const Reciprocal &linearDivisor) {
    ROWDECODE_EACH_VECTOR(i) {
        const __m256d c = _mm256_mul_pd(f.v[i], _mm256_mul_pd(f.v[i], f.v[i]));
        const __m256d linear =
            Divide(_mm256_sub_pd(f.v[i], _mm256_set1_pd(16.0 / 116.0)), linearDivisor);
        const __m256d above = _mm256_cmp_pd(c, _mm256_set1_pd(0.008856), _CMP_GT_OQ);
        f.v[i] = _mm256_blendv_pd(linear, c, above);
    }
}

// Eight floats from four doubles each of low (lanes 0-3) and high (4-7).
ROWDECODE_AVX2_INLINE __m256 Narrow(__m256d low, __m256d high) {
    return _mm256_set_m128(_mm256_cvtpd_ps(high), _mm256_cvtpd_ps(low));
}

// The same for comparison masks: each 64-bit lane is all ones or all zeros,
// so either of its 32-bit halves is the lane's mask.
ROWDECODE_AVX2_INLINE __m256 NarrowMask(__m256d low, __m256d high) {
    const __m256i mixed =
        _mm256_blend_epi32(_mm256_castpd_si256(low), _mm256_castpd_si256(high), 0xAA);
    return _mm256_castsi256_ps(
        _mm256_permutevar8x32_epi32(mixed, _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7)));
}

// EncodeSrgb for N vectors of eight linear values (v.v[2i] and v.v[2i + 1]
// make vector i), with PowFloat for the power: the scaled values t in float,
// bounded to -0.5 to 255.5 (which moves no value across a byte boundary but
// keeps those far outside off the boundaries), then cut and tested by
// TruncateWithMargin; the bytes below 0 are bounded when packed.
//
// Error of t against EncodeSrgb's double value T, with u = 2^-24, where
// T < 256 (so p <= 1, |w| <= 3.5 and p |w| <= 0.531): the linear value
// rounded to float changes p by 0.42u relative, PowFloat adds
// (2.6 + 1.4 |w|)u; t = 270.08 p - 14.08 by one FMA, with 270.08 rounded to
// float (u relative), 14.08 (2^-21) and t (2^-17):
// |t - T| <= 270.08 (3.0u + 1.4u * 0.531 + u) + 2^-21 + 2^-17 < 8.5e-5.
// The linear segment, v * 3307.52 in float: three roundings of u relative
// on |t| <= 10.4, below 2e-6. (std::pow in T adds below 1e-13.)
template <int N>
ROWDECODE_AVX2_INLINE void EncodeSrgb(const Doubles<2 * N> &v, MarginBytes (&bytes)[N]) {
    __m256 power[N], linear[N];
    Floats<N> x;
    ROWDECODE_EACH_VECTOR(i) {
        const __m256d threshold = _mm256_set1_pd(0.0031308);
        power[i] = NarrowMask(_mm256_cmp_pd(v.v[2 * i], threshold, _CMP_GT_OQ),
                              _mm256_cmp_pd(v.v[2 * i + 1], threshold, _CMP_GT_OQ));
        const __m256 narrow = Narrow(v.v[2 * i], v.v[2 * i + 1]);
        linear[i] = _mm256_mul_ps(narrow, _mm256_set1_ps(12.92f * 256.0f));
        x.v[i] = _mm256_blendv_ps(_mm256_set1_ps(1.0f), narrow, power[i]);
    }
    const Floats<N> p = PowFloat(x, static_cast<float>(1.0 / 2.4));
    ROWDECODE_EACH_VECTOR(i) {
        const __m256 encoded = _mm256_fmadd_ps(p.v[i], _mm256_set1_ps(1.055f * 256.0f),
                                               _mm256_set1_ps(-0.055f * 256.0f));
        const __m256 t = _mm256_blendv_ps(linear[i], encoded, power[i]);
        bytes[i] = TruncateWithMargin(
            _mm256_min_ps(_mm256_max_ps(t, _mm256_set1_ps(-0.5f)), _mm256_set1_ps(255.5f)));
    }
}

// Eight bytes at p, p + step, .., p + 7 step in 32-bit lanes.
ROWDECODE_AVX2_INLINE __m256i Bytes8(const uint8_t *p, int32_t step) {
    if (step == 1)
        return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)));
    return _mm256_setr_epi32(p[0], p[step], p[2 * step], p[3 * step], p[4 * step], p[5 * step],
                             p[6 * step], p[7 * step]);
}

// trunc(a8 + -127.5) for bytes: a8 - 127, less 1 from a8 = 128 on; equal
// to the double expression for every byte.
ROWDECODE_AVX2_INLINE __m256i CentredStar(__m256i byte) {
    const __m256i from128 = _mm256_cmpgt_epi32(byte, _mm256_set1_epi32(127));  // -1 or 0
    return _mm256_add_epi32(_mm256_sub_epi32(byte, _mm256_set1_epi32(127)), from128);
}

// Lanes 0-3 (half 0) or 4-7 (half 1) of eight 32-bit integers as doubles.
ROWDECODE_AVX2_INLINE __m256d HalfToDouble(__m256i v, int half) {
    return _mm256_cvtepi32_pd(half == 0 ? _mm256_castsi256_si128(v)
                                        : _mm256_extracti128_si256(v, 1));
}

// (x * cx + y * cy) + z * cz.
ROWDECODE_AVX2_INLINE __m256d MatrixRow(__m256d x, __m256d y, __m256d z, double cx, double cy,
                                        double cz) {
    const __m256d xy =
        _mm256_add_pd(_mm256_mul_pd(x, _mm256_set1_pd(cx)), _mm256_mul_pd(y, _mm256_set1_pd(cy)));
    return _mm256_add_pd(xy, _mm256_mul_pd(z, _mm256_set1_pd(cz)));
}

// LabToRgb for P blocks of eight pixels in lockstep: every double operation
// before the power is the same as there, in the same order. L* =
// trunc(L8 / 2.55) is formed as (L8 * 25701) >> 16, the whole part of
// L8 * 100 / 255 for every byte, a* and b* by CentredStar, and the
// divisions by Divide, exact for every numerator that a byte triple gives.
// Returns as the non-zero lanes of uncertain[p] the pixels of block p that a
// byte within the margin left undecided.
template <int P>
ROWDECODE_AVX2_INLINE void LabToRgb(const __m256i (&l8)[P], const __m256i (&a8)[P],
                                    const __m256i (&b8)[P], __m256i alpha,
                                    const LabDivisors &divisors, __m256i (&pixels)[P],
                                    __m256i (&uncertain)[P]) {
    constexpr int G = 2 * P;  // groups of four pixels
    Doubles<3 * G> f;         // fx, fy, fz of group g at g, G + g, 2G + g
    for (int p = 0; p < P; ++p) {
        const __m256i lStar = _mm256_mulhi_epu16(l8[p], _mm256_set1_epi32(25701));
        const __m256i lightness = _mm256_add_epi32(lStar, _mm256_set1_epi32(16));
        const __m256i aStar = CentredStar(a8[p]);
        const __m256i bStar = CentredStar(b8[p]);
        for (int h = 0; h < 2; ++h) {
            const int g = 2 * p + h;
            const __m256d fy = Divide(HalfToDouble(lightness, h), divisors.lightness);
            f.v[g] = _mm256_add_pd(fy, Divide(HalfToDouble(aStar, h), divisors.aStar));
            f.v[G + g] = fy;
            f.v[2 * G + g] = _mm256_sub_pd(fy, Divide(HalfToDouble(bStar, h), divisors.bStar));
        }
    }
    LabInverseF(f, divisors.linear);
    Doubles<G> rgb[3];
    for (int g = 0; g < G; ++g) {
        const __m256d x = _mm256_mul_pd(f.v[g], _mm256_set1_pd(95.047));
        const __m256d y = _mm256_mul_pd(f.v[G + g], _mm256_set1_pd(100.0));
        const __m256d z = _mm256_mul_pd(f.v[2 * G + g], _mm256_set1_pd(108.883));
        rgb[0].v[g] = MatrixRow(x, y, z, 0.032406, -0.015372, -0.004986);
        rgb[1].v[g] = MatrixRow(x, y, z, -0.009689, 0.018758, 0.000415);
        rgb[2].v[g] = MatrixRow(x, y, z, 0.000557, -0.00204, 0.01057);
    }
    MarginBytes bytes[3][P];
    for (int c = 0; c < 3; ++c) EncodeSrgb(rgb[c], bytes[c]);
    for (int p = 0; p < P; ++p) {
        pixels[p] = PackPixels8(bytes[0][p].bytes, bytes[1][p].bytes, bytes[2][p].bytes, alpha);
        uncertain[p] = _mm256_or_si256(
            _mm256_or_si256(bytes[0][p].uncertain, bytes[1][p].uncertain), bytes[2][p].uncertain);
    }
}

// LabRow for the pixels of the span from j on, 8 * P at a time while that
// many are left; returns the first pixel not done. A pixel that the margin
// left undecided is recomputed by LabRow.
template <int P>
ROWDECODE_AVX2_INLINE uint32_t LabBlocks(const uint8_t *l, const uint8_t *a, const uint8_t *b,
                                         int32_t step, RowSpan span, uint32_t j,
                                         __m256i alpha, const LabDivisors &divisors) {
    for (; span.count - j >= 8 * P; j += 8 * P) {
        __m256i l8[P], a8[P], b8[P], pixels[P], uncertain[P];
        for (int p = 0; p < P; ++p) {
            const ptrdiff_t at = (j + 8 * p) * ptrdiff_t{step};
            l8[p] = Bytes8(l + at, step);
            a8[p] = Bytes8(a + at, step);
            b8[p] = Bytes8(b + at, step);
        }
        LabToRgb(l8, a8, b8, alpha, divisors, pixels, uncertain);
        for (int p = 0; p < P; ++p)
            StorePixels8(span.out, j + 8 * p, pixels[p], uncertain[p], [&](uint32_t k) {
                const ptrdiff_t at = k * ptrdiff_t{step};
                LabRow(l + at, a + at, b + at, step, {span.out + k, 1, span.alpha});
            });
    }
    return j;
}

// LabRow with the AVX2 kernel: 64 pixels at a time, whose long chains of
// dependent operations overlap best in that many lanes, then eight at a
// time, then one by one.
ROWDECODE_AVX2 void LabRowAvx2(const uint8_t *l, const uint8_t *a, const uint8_t *b, int32_t step,
                               RowSpan span) {
    const __m256i alpha = _mm256_set1_epi32(static_cast<int>(span.alpha >> 24));
    const LabDivisors divisors = MakeLabDivisors();
    uint32_t j = LabBlocks<8>(l, a, b, step, span, 0, alpha, divisors);
    j = LabBlocks<1>(l, a, b, step, span, j, alpha, divisors);
    const ptrdiff_t at = j * ptrdiff_t{step};
    if (j < span.count)
        LabRow(l + at, a + at, b + at, step, {span.out + j, span.count - j, span.alpha});
}
#endif

}  // namespace

void DecodeRowLabFast(const RowDecodeJob &job, int32_t destStart, int32_t destEnd,
                      int32_t sourceStart) {
    const uint32_t count = RowCount(destStart, destEnd);
    const int32_t step = job.sampleBytes;
    const PositionRange positions = SourcePositions(sourceStart, step, count);
    const RowRead reads[] = {ByteRead(job.plane0, positions), ByteRead(job.plane1, positions),
                             ByteRead(job.plane2, positions)};
    RowSpan span;
    if (!RowPasses(job, destStart, count, reads, span))
        return DecodeRowLab(job, destStart, destEnd, sourceStart);
    const uint8_t *const l = Bytes(job.plane0) + sourceStart;
    const uint8_t *const a = Bytes(job.plane1) + sourceStart;
    const uint8_t *const b = Bytes(job.plane2) + sourceStart;
#if ROWDECODE_HAS_AVX2_KERNELS
    if (gUseAvx2) return LabRowAvx2(l, a, b, step, span);
#endif
    LabRow(l, a, b, step, span);
}

}  // namespace rowdecode
