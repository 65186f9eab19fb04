// RgbFloat and GreyFloat: planes of little-endian float32 samples, each raised
// to the power 256/563 and scaled by 255. Ahead of every row each plane read
// passes the float view's size check; the source position is a byte offset
// that advances by 4, and a pixel's sample is float s / 4 (cut toward zero).
#include <cmath>

#include "decode/decoders.h"
#include "decode/row_frame.h"

namespace rowdecode {

// The byte of one sample. NaN and every v <= 0 give 0, every v >= 1 gives
// 255 (over-range samples saturate instead of wrapping around), and
// 0 < v < 1 gives the whole part of 255 * v^e, 0 to 254, with e the double
// nearest to 256/563.
uint32_t FloatSampleToByte(float sample) {
    const double v = sample;
    if (!(v > 0.0)) return 0;
    if (v >= 1.0) return 255;
    return static_cast<uint32_t>(std::pow(v, 0.4547069271758437) * 255.0);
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

}  // namespace rowdecode
