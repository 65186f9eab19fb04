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

// The fast form of a float mode: the float view of each of its planes, read
// at every source position, stepping by 4; the kernel takes each plane from
// the float that a span's first pixel reads. Pixel j reads float
// (sourceStart + 4 j) / 4, cut toward zero: that is sourceStart / 4 + j,
// except that for sourceStart from -3 to -1 pixels 0 and 1 both read float
// 0, so pixel 0 runs by itself.
template <auto RowKernels::*kernel, ViewField... planes>
struct FloatPlanes {
    static int32_t Step(const RowDecodeJob &) { return 4; }
    static auto Reads(const RowDecodeJob &job, PositionRange positions) {
        return std::array{FloatRead(job.*planes, positions)...};
    }
    static void Kernel(const RowKernels &kernels, const RowDecodeJob &job, int32_t sourceStart,
                       int32_t, RowSpan span) {
        const auto run = [&](uint32_t k, RowSpan part) {
            (kernels.*kernel)(FloatPlane{Bytes(job.*planes) + 4 * size_t{k}}..., part);
        };
        if (sourceStart < 0) {
            run(0, RowSpan{span.out, 1, span.alpha});
            ++span.out;
            --span.count;
            sourceStart += 4;
        }
        run(static_cast<uint32_t>(sourceStart / 4), span);
    }
};

}  // namespace

template <>
struct FastForm<DecodeRowRgbFloat> : FloatPlanes<&RowKernels::rgbFloat, kPlane0, kPlane1, kPlane2> {
};
template <>
struct FastForm<DecodeRowGreyFloat> : FloatPlanes<&RowKernels::greyFloat, kPlane0> {};
template struct FastDecoder<DecodeRowRgbFloat>;
template struct FastDecoder<DecodeRowGreyFloat>;

}  // namespace rowdecode
