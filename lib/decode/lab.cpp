// Lab: three byte planes of CIE 1976 L*a*b*, converted through CIE XYZ (D65)
// to sRGB in double precision, every pixel afresh with one power per channel.
//
// Encoding read back: L* = trunc(L8 / 2.55), 0 to 100; a* = trunc(a8 - 127.5)
// and b* likewise, -127 to 127 (so 127 and 128 both give 0). Each double
// operation is rounded by itself, in the order written; the library is built
// without floating-point contraction so that no multiply and add fuse.
#include <cmath>

#include "decode/decoders.h"
#include "decode/row_frame.h"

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

}  // namespace rowdecode
