// RgbFloat and GreyFloat: planes of little-endian float32 samples, each raised
// to the power 256/563 and scaled by 255. Ahead of every row each plane read
// passes the float view's size check; the source position is a byte offset
// that advances by 4, and a pixel's sample is float s / 4 (cut toward zero).
#include <cmath>

#include "decode/decoders.h"
#include "decode/fast_row.h"
#include "decode/row_frame.h"
#include "decode/simd_avx2.h"

namespace rowdecode {

// The double nearest to 256/563.
inline constexpr double kFloatExponent = 0.4547069271758437;

// The byte of one sample. NaN and every v <= 0 give 0, every v >= 1 gives
// 255 (over-range samples saturate instead of wrapping around), and
// 0 < v < 1 gives the whole part of 255 * v^e, 0 to 254, with e the double
// nearest to 256/563.
uint32_t FloatSampleToByte(float sample) {
    const double v = sample;
    if (!(v > 0.0)) return 0;
    if (v >= 1.0) return 255;
    return static_cast<uint32_t>(std::pow(v, kFloatExponent) * 255.0);
}

void DecodeRowRgbFloat(const RowDecodeJob &job, int32_t destStart, int32_t destEnd,
                       int32_t sourceStart) {
    const FloatView red = ReinterpretAsFloat(job.plane0);
    const FloatView green = ReinterpretAsFloat(job.plane1);
    const FloatView blue = ReinterpretAsFloat(job.plane2);
    DecodeRowFrame<true>(job, destStart, destEnd, sourceStart, [&](int32_t s) {
        const int32_t k = s / 4;
        const uint32_t r = FloatSampleToByte(ReadFloat(red, k));
        const uint32_t g = FloatSampleToByte(ReadFloat(green, k));
        const uint32_t b = FloatSampleToByte(ReadFloat(blue, k));
        return PackRgb(r, g, b);
    });
}

void DecodeRowGreyFloat(const RowDecodeJob &job, int32_t destStart, int32_t destEnd,
                        int32_t sourceStart) {
    const FloatView grey = ReinterpretAsFloat(job.plane0);
    DecodeRowFrame<true>(job, destStart, destEnd, sourceStart, [&](int32_t s) {
        const uint32_t v = FloatSampleToByte(ReadFloat(grey, s / 4));
        return PackRgb(v, v, v);
    });
}

namespace {

// Float j of a plane whose float 0 is at p.
inline float FloatAt(const uint8_t *p, uint32_t j) {
    float value;
    std::memcpy(&value, p + 4 * size_t{j}, sizeof value);
    return value;
}

// Pixel j of the span from float j of each plane.
void RgbFloatRow(const uint8_t *red, const uint8_t *green, const uint8_t *blue, RowSpan span) {
    for (uint32_t j = 0; j < span.count; ++j)
        StorePixel(span.out + j, PackRgb(FloatSampleToByte(FloatAt(red, j)),
                                         FloatSampleToByte(FloatAt(green, j)),
                                         FloatSampleToByte(FloatAt(blue, j))) |
                                     span.alpha);
}

void GreyFloatRow(const uint8_t *grey, RowSpan span) {
    for (uint32_t j = 0; j < span.count; ++j) {
        const uint32_t v = FloatSampleToByte(FloatAt(grey, j));
        StorePixel(span.out + j, PackRgb(v, v, v) | span.alpha);
    }
}

#if ROWDECODE_HAS_AVX2_KERNELS
// FloatSampleToByte for N vectors of eight samples, with PowFloat for the
// power: the scaled values t in float, cut and tested by TruncateWithMargin.
//
// Error of t = 255 p against the double T = 255 v^e, with u = 2^-24, where
// T < 256 (so p <= 1 and T |w| <= 255 * 2^w |w| <= 135.3): PowFloat
// (2.66 + 1.4 |w|)u relative and the product rounded (u):
// |t - T| <= 255 * 3.66u + 135.3 * 1.4u < 6.7e-5. (std::pow in T adds below
// 1e-13.)
template <int N>
ROWDECODE_AVX2_INLINE void FloatSamplesToBytes(const Floats<N> &samples, MarginBytes (&bytes)[N]) {
    const __m256 one = _mm256_set1_ps(1.0f);
    __m256 inside[N], saturated[N];
    Floats<N> x;
    ROWDECODE_EACH_VECTOR(i) {
        const __m256 v = samples.v[i];
        // Positive normal and below 1; subnormal samples give 0 as the
        // plain conversion does (their power is below 1e-17).
        inside[i] = _mm256_and_ps(_mm256_cmp_ps(v, _mm256_set1_ps(0x1p-126f), _CMP_GE_OQ),
                                  _mm256_cmp_ps(v, one, _CMP_LT_OQ));
        x.v[i] = _mm256_blendv_ps(one, v, inside[i]);
        // The rest: 255.5 for v >= 1 and 0 otherwise, NaN included; both lie
        // far from a byte boundary.
        saturated[i] =
            _mm256_and_ps(_mm256_cmp_ps(v, one, _CMP_GE_OQ), _mm256_set1_ps(255.5f));
    }
    const Floats<N> p = PowFloat(x, static_cast<float>(kFloatExponent));
    ROWDECODE_EACH_VECTOR(i) {
        const __m256 scaled = _mm256_mul_ps(p.v[i], _mm256_set1_ps(255.0f));
        bytes[i] = TruncateWithMargin(_mm256_blendv_ps(saturated[i], scaled, inside[i]));
    }
}

ROWDECODE_AVX2_INLINE __m256 Floats8(const uint8_t *p, uint32_t j) {
    return _mm256_loadu_ps(reinterpret_cast<const float *>(p + 4 * size_t{j}));
}

// RgbFloatRow for the pixels of the span from j on, 8 * P at a time while
// that many are left, the 3 * P vectors of samples in lockstep; returns the
// first pixel not done. A pixel that the margin left undecided is
// recomputed by RgbFloatRow.
template <int P>
ROWDECODE_AVX2_INLINE uint32_t RgbFloatBlocks(const uint8_t *red, const uint8_t *green,
                                              const uint8_t *blue, RowSpan span, uint32_t j,
                                              __m256i alpha) {
    for (; span.count - j >= 8 * P; j += 8 * P) {
        Floats<3 * P> samples;
        for (int p = 0; p < P; ++p) {
            samples.v[3 * p] = Floats8(red, j + 8 * p);
            samples.v[3 * p + 1] = Floats8(green, j + 8 * p);
            samples.v[3 * p + 2] = Floats8(blue, j + 8 * p);
        }
        MarginBytes bytes[3 * P];
        FloatSamplesToBytes(samples, bytes);
        for (int p = 0; p < P; ++p) {
            const MarginBytes *const rgb = bytes + 3 * p;
            const __m256i uncertain = _mm256_or_si256(
                _mm256_or_si256(rgb[0].uncertain, rgb[1].uncertain), rgb[2].uncertain);
            StorePixels8(span.out, j + 8 * p,
                         PackPixels8(rgb[0].bytes, rgb[1].bytes, rgb[2].bytes, alpha), uncertain,
                         [&](uint32_t k) {
                             RgbFloatRow(red + 4 * size_t{k}, green + 4 * size_t{k},
                                         blue + 4 * size_t{k}, {span.out + k, 1, span.alpha});
                         });
        }
    }
    return j;
}

// GreyFloatRow for the pixels of the span from j on, 8 * P at a time, as
// RgbFloatBlocks.
template <int P>
ROWDECODE_AVX2_INLINE uint32_t GreyFloatBlocks(const uint8_t *grey, RowSpan span, uint32_t j,
                                               __m256i alpha) {
    for (; span.count - j >= 8 * P; j += 8 * P) {
        Floats<P> samples;
        for (int p = 0; p < P; ++p) samples.v[p] = Floats8(grey, j + 8 * p);
        MarginBytes bytes[P];
        FloatSamplesToBytes(samples, bytes);
        for (int p = 0; p < P; ++p) {
            const __m256i v = bytes[p].bytes;
            StorePixels8(span.out, j + 8 * p, PackPixels8(v, v, v, alpha), bytes[p].uncertain,
                         [&](uint32_t k) {
                             GreyFloatRow(grey + 4 * size_t{k}, {span.out + k, 1, span.alpha});
                         });
        }
    }
    return j;
}

// RgbFloatRow with the AVX2 kernel: 32 pixels at a time, whose chains of
// dependent operations overlap best in that many lanes, then eight at a
// time, then one by one.
ROWDECODE_AVX2 void RgbFloatRowAvx2(const uint8_t *red, const uint8_t *green, const uint8_t *blue,
                                    RowSpan span) {
    const __m256i alpha = _mm256_set1_epi32(static_cast<int>(span.alpha >> 24));
    uint32_t j = RgbFloatBlocks<4>(red, green, blue, span, 0, alpha);
    j = RgbFloatBlocks<1>(red, green, blue, span, j, alpha);
    RgbFloatRow(red + 4 * size_t{j}, green + 4 * size_t{j}, blue + 4 * size_t{j},
                {span.out + j, span.count - j, span.alpha});
}

// GreyFloatRow with the AVX2 kernel: 64 pixels at a time, then eight, then
// one by one.
ROWDECODE_AVX2 void GreyFloatRowAvx2(const uint8_t *grey, RowSpan span) {
    const __m256i alpha = _mm256_set1_epi32(static_cast<int>(span.alpha >> 24));
    uint32_t j = GreyFloatBlocks<8>(grey, span, 0, alpha);
    j = GreyFloatBlocks<1>(grey, span, j, alpha);
    GreyFloatRow(grey + 4 * size_t{j}, {span.out + j, span.count - j, span.alpha});
}
#endif

void RgbFloatRowFast(const uint8_t *red, const uint8_t *green, const uint8_t *blue, RowSpan span) {
#if ROWDECODE_HAS_AVX2_KERNELS
    if (gUseAvx2) return RgbFloatRowAvx2(red, green, blue, span);
#endif
    RgbFloatRow(red, green, blue, span);
}

void GreyFloatRowFast(const uint8_t *grey, RowSpan span) {
#if ROWDECODE_HAS_AVX2_KERNELS
    if (gUseAvx2) return GreyFloatRowAvx2(grey, span);
#endif
    GreyFloatRow(grey, span);
}

// Runs kernel(k, span) over the row, k the float that the span's first pixel
// reads. Pixel j reads float (sourceStart + 4 j) / 4, cut toward zero: that
// is sourceStart / 4 + j, except that for sourceStart from -3 to -1 pixels 0
// and 1 both read float 0, so pixel 0 runs by itself.
template <class Kernel>
void RunFloatRow(int32_t sourceStart, RowSpan span, Kernel kernel) {
    if (sourceStart < 0) {
        kernel(0, RowSpan{span.out, 1, span.alpha});
        ++span.out;
        --span.count;
        sourceStart += 4;
    }
    kernel(static_cast<uint32_t>(sourceStart / 4), span);
}

}  // namespace

void DecodeRowRgbFloatFast(const RowDecodeJob &job, int32_t destStart, int32_t destEnd,
                           int32_t sourceStart) {
    const uint32_t count = RowCount(destStart, destEnd);
    const PositionRange positions = SourcePositions(sourceStart, 4, count);
    const RowRead reads[] = {FloatRead(job.plane0, positions), FloatRead(job.plane1, positions),
                             FloatRead(job.plane2, positions)};
    RowSpan span;
    if (!FloatSizeAllows(job.plane0) || !FloatSizeAllows(job.plane1) ||
        !FloatSizeAllows(job.plane2) || !RowPasses(job, destStart, count, reads, span))
        return DecodeRowRgbFloat(job, destStart, destEnd, sourceStart);
    RunFloatRow(sourceStart, span, [&job](uint32_t k, RowSpan part) {
        RgbFloatRowFast(Bytes(job.plane0) + 4 * size_t{k}, Bytes(job.plane1) + 4 * size_t{k},
                        Bytes(job.plane2) + 4 * size_t{k}, part);
    });
}

void DecodeRowGreyFloatFast(const RowDecodeJob &job, int32_t destStart, int32_t destEnd,
                            int32_t sourceStart) {
    const uint32_t count = RowCount(destStart, destEnd);
    const RowRead reads[] = {FloatRead(job.plane0, SourcePositions(sourceStart, 4, count))};
    RowSpan span;
    if (!FloatSizeAllows(job.plane0) || !RowPasses(job, destStart, count, reads, span))
        return DecodeRowGreyFloat(job, destStart, destEnd, sourceStart);
    RunFloatRow(sourceStart, span, [&job](uint32_t k, RowSpan part) {
        GreyFloatRowFast(Bytes(job.plane0) + 4 * size_t{k}, part);
    });
}

}  // namespace rowdecode
