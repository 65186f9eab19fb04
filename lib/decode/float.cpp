// RgbFloat and GreyFloat: planes of little-endian float32 samples, each raised
// to the power 256/563 and scaled by 255. Ahead of every row each plane read
// passes the float view's size check; the source position is a byte offset
// that advances by 4, and a pixel's sample is float s / 4 (cut toward zero).
// The plain decoders raise every sample to the power; the kernels give the
// same bytes from a step table (decode/step_tables.h).
#include <cmath>

#include "decode/conversions.h"
#include "decode/decoders.h"
#include "decode/fast_row.h"
#include "decode/pixels.h"
#include "decode/row_frame.h"

namespace rowdecode {

// The double nearest to 256/563.
inline constexpr double kFloatExponent = 0.4547069271758437;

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
                           int32_t sourceStart, const RowKernels &kernels) {
    const uint32_t count = RowCount(destStart, destEnd);
    const PositionRange positions = SourcePositions(sourceStart, 4, count);
    const RowRead reads[] = {FloatRead(job.plane0, positions), FloatRead(job.plane1, positions),
                             FloatRead(job.plane2, positions)};
    RowSpan span;
    if (!FloatSizeAllows(job.plane0) || !FloatSizeAllows(job.plane1) ||
        !FloatSizeAllows(job.plane2) || !RowPasses(job, destStart, count, reads, span))
        return DecodeRowRgbFloat(job, destStart, destEnd, sourceStart);
    RunFloatRow(sourceStart, span, [&](uint32_t k, RowSpan part) {
        kernels.rgbFloat(Bytes(job.plane0) + 4 * size_t{k}, Bytes(job.plane1) + 4 * size_t{k},
                        Bytes(job.plane2) + 4 * size_t{k}, part);
    });
}

void DecodeRowGreyFloatFast(const RowDecodeJob &job, int32_t destStart, int32_t destEnd,
                            int32_t sourceStart, const RowKernels &kernels) {
    const uint32_t count = RowCount(destStart, destEnd);
    const RowRead reads[] = {FloatRead(job.plane0, SourcePositions(sourceStart, 4, count))};
    RowSpan span;
    if (!FloatSizeAllows(job.plane0) || !RowPasses(job, destStart, count, reads, span))
        return DecodeRowGreyFloat(job, destStart, destEnd, sourceStart);
    RunFloatRow(sourceStart, span, [&](uint32_t k, RowSpan part) {
        kernels.greyFloat(Bytes(job.plane0) + 4 * size_t{k}, part);
    });
}

}  // namespace rowdecode
