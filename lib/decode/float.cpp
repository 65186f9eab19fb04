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
// FloatSampleToByte for N groups of four samples, with PowPositive for the
// power; a lane within the margin of a byte boundary is recomputed by
// FloatSampleToByte itself.
template <int N>
ROWDECODE_AVX2_INLINE void FloatSamplesToBytes(const __m128 (&samples)[N], __m128i (&bytes)[N]) {
    __m256d inside[N], saturated[N];
    Doubles<N> x;
    ROWDECODE_EACH_GROUP(i) {
        const __m256d v = _mm256_cvtps_pd(samples[i]);
        inside[i] = _mm256_and_pd(_mm256_cmp_pd(v, _mm256_setzero_pd(), _CMP_GT_OQ),
                                  _mm256_cmp_pd(v, _mm256_set1_pd(1.0), _CMP_LT_OQ));
        x.v[i] = _mm256_blendv_pd(_mm256_set1_pd(0.5), v, inside[i]);
        // Outside (0, 1): 255.5 for v >= 1 and 0 for the rest, NaN included;
        // both lie far from a byte boundary.
        saturated[i] = _mm256_and_pd(_mm256_cmp_pd(v, _mm256_set1_pd(1.0), _CMP_GE_OQ),
                                     _mm256_set1_pd(255.5));
    }
    const Doubles<N> p = PowPositive(x, kFloatExponent);
    Doubles<N> scaled;
    ROWDECODE_EACH_GROUP(i) {
        scaled.v[i] =
            _mm256_blendv_pd(saturated[i], _mm256_mul_pd(p.v[i], _mm256_set1_pd(255.0)), inside[i]);
    }
    const MarginBytes<N> margin = BytesWithMargin(scaled);
    for (int i = 0; i < N; ++i) bytes[i] = margin.bytes[i];
    if (margin.anyUncertain == 0) return;
    for (int i = 0; i < N; ++i) {
        if (margin.uncertain[i] == 0) continue;
        alignas(16) float values[4];
        alignas(16) int32_t lanes[4];
        _mm_store_ps(values, samples[i]);
        _mm_store_si128(reinterpret_cast<__m128i *>(lanes), bytes[i]);
        for (int j = 0; j < 4; ++j)
            if (margin.uncertain[i] >> j & 1)
                lanes[j] = static_cast<int32_t>(FloatSampleToByte(values[j]));
        bytes[i] = _mm_load_si128(reinterpret_cast<const __m128i *>(lanes));
    }
}

ROWDECODE_AVX2_INLINE __m128 Floats4(const uint8_t *p, uint32_t j) {
    return _mm_loadu_ps(reinterpret_cast<const float *>(p + 4 * size_t{j}));
}

// RgbFloatRow four pixels at a time, the three planes in lockstep.
ROWDECODE_AVX2 void RgbFloatRowAvx2(const uint8_t *red, const uint8_t *green, const uint8_t *blue,
                                    RowSpan span) {
    uint32_t j = 0;
    for (; span.count - j >= 4; j += 4) {
        const __m128 samples[3] = {Floats4(red, j), Floats4(green, j), Floats4(blue, j)};
        __m128i bytes[3];
        FloatSamplesToBytes(samples, bytes);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(span.out + j),
                         PackPixels4(bytes[0], bytes[1], bytes[2], span.alpha));
    }
    RgbFloatRow(red + 4 * size_t{j}, green + 4 * size_t{j}, blue + 4 * size_t{j},
                {span.out + j, span.count - j, span.alpha});
}

// GreyFloatRow twelve pixels at a time, in three groups in lockstep.
ROWDECODE_AVX2 void GreyFloatRowAvx2(const uint8_t *grey, RowSpan span) {
    uint32_t j = 0;
    for (; span.count - j >= 12; j += 12) {
        const __m128 samples[3] = {Floats4(grey, j), Floats4(grey, j + 4), Floats4(grey, j + 8)};
        __m128i bytes[3];
        FloatSamplesToBytes(samples, bytes);
        for (int i = 0; i < 3; ++i)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(span.out + j + 4 * i),
                             PackPixels4(bytes[i], bytes[i], bytes[i], span.alpha));
    }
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
