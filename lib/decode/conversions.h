// The conversions of one pixel's samples that the plain decoders, the
// kernels and the generator of the step tables share.
//
// Lab: each double operation is rounded by itself, in the order written; the
// library is built without floating-point contraction so that no multiply
// and add fuse. The plain conversion raises each linear value to the power
// 1/2.4 (SrgbByte); the kernels take the same linear values, made from
// tables of X, Y and Z that hold the very doubles the plain conversion forms,
// and look their bytes up in the step tables (decode/step_tables.h).
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

#include "decode/pixels.h"
#include "decode/step_tables.h"

namespace rowdecode {

// Cmyk: one channel from its plane byte X and the black byte K: the smallest
// whole number not below X * K / 255, computed as
// 255 - ((255 - X) * K / 255 + 255 - K).
inline uint32_t CmykChannel(uint32_t x, uint32_t k) {
    const uint32_t u = (255u - x) * k / 255u + (255u - k);
    return 255u - u;
}

// ---- Lab ------------------------------------------------------------------
// Encoding read back: L* = trunc(L8 / 2.55), 0 to 100; a* = trunc(a8 - 127.5)
// and b* likewise, -127 to 127 (so 127 and 128 both give 0).

// fy = (L* + 16) / 116.
double LabFy(uint32_t l8);
// a* / 500 and b* / 200, the terms that fx and fz add to fy.
double LabATerm(uint32_t a8);
double LabBTerm(uint32_t b8);

// f^3 above the threshold, else the linear segment (f - 16/116) / 7.787,
// which keeps the sign of a negative f.
inline double LabInverseF(double f) {
    const double c = f * (f * f);
    if (c > 0.008856) return c;
    return (f - 16.0 / 116.0) / 7.787;
}

// Y from fy.
inline double LabY(double fy) { return LabInverseF(fy) * 100.0; }

// The sRGB transfer of a linear value, scaled by 256, cut toward zero and
// bounded to 0 to 255, with std::pow.
uint32_t SrgbByte(double linear);

// SrgbByte by the step table. Buckets are exact: v * kSrgbBucketsPerUnit
// only scales by a power of two. The bounds are applied to the bit pattern
// as an integer, so that they compile to conditional moves: bounds on the
// double compile to branches, which data with many values out of range
// mispredicts.
inline uint32_t SrgbStepByte(double linear) {
    const int64_t bits = std::clamp(std::bit_cast<int64_t>(linear), kSrgbLeastBits, kSrgbOneBits);
    const double v = std::bit_cast<double>(bits);
    const uint64_t entry = kSrgbSteps[static_cast<int32_t>(v * kSrgbBucketsPerUnit)];
    return static_cast<uint32_t>((static_cast<uint64_t>(bits) + entry) >> 56);
}

// X from fy and a* / 500, and Z from fy and b* / 200: f by the per-byte
// term, then the inverse of f, scaled by the white point.
inline double LabX(double fy, double aTerm) { return LabInverseF(fy + aTerm) * 95.047; }
inline double LabZ(double fy, double bTerm) { return LabInverseF(fy - bTerm) * 108.883; }

// The XYZ to linear sRGB matrix, by rows: red, green, blue.
inline constexpr double kXyzToLinearRgb[3][3] = {{0.032406, -0.015372, -0.004986},
                                                 {-0.009689, 0.018758, 0.000415},
                                                 {0.000557, -0.00204, 0.01057}};

// Row c of the matrix applied to X, Y, Z, as (X * m0 + Y * m1) + Z * m2.
inline double LinearRgb(int c, double x, double y, double z) {
    const double *const m = kXyzToLinearRgb[c];
    return (x * m[0] + y * m[1]) + z * m[2];
}

// r | g << 8 | b << 16 from X, Y, Z, each channel's linear value made into
// a byte by encode.
template <class Encode>
inline uint32_t XyzToRgb(double x, double y, double z, Encode encode) {
    return PackRgb(encode(LinearRgb(0, x, y, z)), encode(LinearRgb(1, x, y, z)),
                   encode(LinearRgb(2, x, y, z)));
}

// The plain conversion of one L*a*b* byte triple, r | g << 8 | b << 16.
uint32_t LabToRgb(uint32_t l8, uint32_t a8, uint32_t b8);

// The same from the tables of X, Y and Z and the step table.
inline uint32_t LabToRgbByTables(uint32_t l8, uint32_t a8, uint32_t b8) {
    const uint32_t row = kLabRow[l8];
    return XyzToRgb(kLabX[row + a8], kLabY[l8], kLabZ[row + b8], SrgbStepByte);
}

// ---- Float samples --------------------------------------------------------

// The plain conversion of one sample, with std::pow. NaN and every v <= 0
// give 0, every v >= 1 gives 255 (over-range samples saturate instead of
// wrapping around), and 0 < v < 1 gives the whole part of 255 * v^e, 0 to
// 254, with e the double nearest to 256/563.
uint32_t FloatSampleToByte(float sample);

// The same by the step table, from the sample's bit pattern. Patterns above
// that of +infinity are negative numbers or NaN: 0. Patterns from 1.0 to
// +infinity share the last bucket, 255.
inline uint32_t FloatStepByte(uint32_t bits) {
    if (bits > kFloatInfinityBits) return 0;
    const uint32_t pattern = std::min(bits, kFloatOneBits);
    return (pattern + kFloatSteps[pattern >> kFloatBucketShift]) >> 16;
}

}  // namespace rowdecode
