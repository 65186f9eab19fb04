// Lab: three byte planes of CIE 1976 L*a*b*, converted through CIE XYZ (D65)
// to sRGB in double precision, every pixel afresh with one power per channel.
// The fast path's AVX2 kernel makes the same double operations on four pixels
// at once, with PowPositive for the power (decode/simd_avx2.h).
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
// LabInverseF for N groups in lockstep. Both segments are computed for every
// lane, which costs less than a branch that the data decides.
template <int N>
ROWDECODE_AVX2_INLINE Doubles<N> LabInverseF(const Doubles<N> &f) {
    Doubles<N> result;
    ROWDECODE_EACH_GROUP(i) {
        const __m256d c = _mm256_mul_pd(f.v[i], _mm256_mul_pd(f.v[i], f.v[i]));
        const __m256d linear = _mm256_div_pd(_mm256_sub_pd(f.v[i], _mm256_set1_pd(16.0 / 116.0)),
                                             _mm256_set1_pd(7.787));
        const __m256d above = _mm256_cmp_pd(c, _mm256_set1_pd(0.008856), _CMP_GT_OQ);
        result.v[i] = _mm256_blendv_pd(linear, c, above);
    }
    return result;
}

// EncodeSrgb for N groups in lockstep, with PowPositive for the power; a
// lane within the margin of a byte boundary is recomputed by EncodeSrgb.
template <int N>
ROWDECODE_AVX2_INLINE void EncodeSrgb(const Doubles<N> &v, __m128i (&bytes)[N]) {
    __m256d power[N];
    Doubles<N> x;
    ROWDECODE_EACH_GROUP(i) {
        power[i] = _mm256_cmp_pd(v.v[i], _mm256_set1_pd(0.0031308), _CMP_GT_OQ);
        x.v[i] = _mm256_blendv_pd(_mm256_set1_pd(1.0), v.v[i], power[i]);
    }
    const Doubles<N> p = PowPositive(x, 1.0 / 2.4);
    Doubles<N> scaled;
    ROWDECODE_EACH_GROUP(i) {
        const __m256d encoded = _mm256_blendv_pd(
            _mm256_mul_pd(_mm256_set1_pd(12.92), v.v[i]),
            _mm256_sub_pd(_mm256_mul_pd(_mm256_set1_pd(1.055), p.v[i]), _mm256_set1_pd(0.055)),
            power[i]);
        scaled.v[i] = _mm256_mul_pd(encoded, _mm256_set1_pd(256.0));
    }
    const MarginBytes<N> margin = BytesWithMargin(scaled);
    for (int i = 0; i < N; ++i) bytes[i] = margin.bytes[i];
    if (margin.anyUncertain == 0) return;
    for (int i = 0; i < N; ++i) {
        if (margin.uncertain[i] == 0) continue;
        alignas(32) double values[4];
        alignas(16) int32_t lanes[4];
        _mm256_store_pd(values, v.v[i]);
        _mm_store_si128(reinterpret_cast<__m128i *>(lanes), bytes[i]);
        for (int j = 0; j < 4; ++j)
            if (margin.uncertain[i] >> j & 1) lanes[j] = static_cast<int32_t>(EncodeSrgb(values[j]));
        bytes[i] = _mm_load_si128(reinterpret_cast<const __m128i *>(lanes));
    }
}

// Four bytes at p, p + step, p + 2 step, p + 3 step in 32-bit lanes.
ROWDECODE_AVX2_INLINE __m128i Bytes4(const uint8_t *p, int32_t step) {
    if (step == 1) {
        uint32_t word;
        std::memcpy(&word, p, sizeof word);
        return _mm_cvtepu8_epi32(_mm_cvtsi32_si128(static_cast<int>(word)));
    }
    return _mm_setr_epi32(p[0], p[step], p[2 * step], p[3 * step]);
}

// trunc(a8 + -127.5) for bytes: a8 - 127, less 1 from a8 = 128 on; equal
// to the double expression for every byte.
ROWDECODE_AVX2_INLINE __m256d CentredStar(__m128i byte) {
    const __m128i from128 = _mm_cmpgt_epi32(byte, _mm_set1_epi32(127));  // -1 or 0
    return _mm256_cvtepi32_pd(_mm_add_epi32(_mm_sub_epi32(byte, _mm_set1_epi32(127)), from128));
}

// (x * cx + y * cy) + z * cz.
ROWDECODE_AVX2_INLINE __m256d MatrixRow(__m256d x, __m256d y, __m256d z, double cx, double cy,
                                        double cz) {
    const __m256d xy =
        _mm256_add_pd(_mm256_mul_pd(x, _mm256_set1_pd(cx)), _mm256_mul_pd(y, _mm256_set1_pd(cy)));
    return _mm256_add_pd(xy, _mm256_mul_pd(z, _mm256_set1_pd(cz)));
}

// LabToRgb for P groups of four pixels in lockstep: every double operation
// but the power is the same as there, in the same order. L* = trunc(L8 / 2.55)
// is formed as L8 * 100 / 255 in integers, (t * 0x8081) >> 23 for t below
// 2^16, and a*, b* by CentredStar: identities that hold for every byte.
template <int P>
ROWDECODE_AVX2_INLINE void LabToRgb(const __m128i (&l8)[P], const __m128i (&a8)[P],
                                    const __m128i (&b8)[P], uint32_t alpha,
                                    __m128i (&pixels)[P]) {
    Doubles<3 * P> f;  // fx, fy, fz of group p at 3p, 3p + 1, 3p + 2
    for (int p = 0; p < P; ++p) {
        const __m128i hundredfold = _mm_mullo_epi32(l8[p], _mm_set1_epi32(100));
        const __m128i lStar = _mm_srli_epi32(_mm_mullo_epi32(hundredfold, _mm_set1_epi32(0x8081)), 23);
        const __m256d fy = _mm256_div_pd(_mm256_add_pd(_mm256_cvtepi32_pd(lStar), _mm256_set1_pd(16.0)),
                                         _mm256_set1_pd(116.0));
        f.v[3 * p] = _mm256_add_pd(fy, _mm256_div_pd(CentredStar(a8[p]), _mm256_set1_pd(500.0)));
        f.v[3 * p + 1] = fy;
        f.v[3 * p + 2] = _mm256_sub_pd(fy, _mm256_div_pd(CentredStar(b8[p]), _mm256_set1_pd(200.0)));
    }
    const Doubles<3 * P> inverse = LabInverseF(f);
    Doubles<3 * P> rgb;
    for (int p = 0; p < P; ++p) {
        const __m256d x = _mm256_mul_pd(inverse.v[3 * p], _mm256_set1_pd(95.047));
        const __m256d y = _mm256_mul_pd(inverse.v[3 * p + 1], _mm256_set1_pd(100.0));
        const __m256d z = _mm256_mul_pd(inverse.v[3 * p + 2], _mm256_set1_pd(108.883));
        rgb.v[3 * p] = MatrixRow(x, y, z, 0.032406, -0.015372, -0.004986);
        rgb.v[3 * p + 1] = MatrixRow(x, y, z, -0.009689, 0.018758, 0.000415);
        rgb.v[3 * p + 2] = MatrixRow(x, y, z, 0.000557, -0.00204, 0.01057);
    }
    __m128i bytes[3 * P];
    EncodeSrgb(rgb, bytes);
    for (int p = 0; p < P; ++p)
        pixels[p] = PackPixels4(bytes[3 * p], bytes[3 * p + 1], bytes[3 * p + 2], alpha);
}

// Pixels per iteration of LabRowAvx2, in groups of four.
inline constexpr int kLabGroups = 3;

// LabRow 4 * kLabGroups pixels at a time.
ROWDECODE_AVX2 void LabRowAvx2(const uint8_t *l, const uint8_t *a, const uint8_t *b, int32_t step,
                               RowSpan span) {
    constexpr uint32_t kPixels = 4 * kLabGroups;
    uint32_t j = 0;
    ptrdiff_t offset = 0;
    for (; span.count - j >= kPixels; j += kPixels) {
        __m128i l8[kLabGroups], a8[kLabGroups], b8[kLabGroups], pixels[kLabGroups];
        for (int p = 0; p < kLabGroups; ++p, offset += 4 * ptrdiff_t{step}) {
            l8[p] = Bytes4(l + offset, step);
            a8[p] = Bytes4(a + offset, step);
            b8[p] = Bytes4(b + offset, step);
        }
        LabToRgb(l8, a8, b8, span.alpha, pixels);
        for (int p = 0; p < kLabGroups; ++p)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(span.out + j + 4 * p), pixels[p]);
    }
    if (j < span.count)
        LabRow(l + offset, a + offset, b + offset, step, {span.out + j, span.count - j, span.alpha});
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
