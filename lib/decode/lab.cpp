// Lab: three byte planes of CIE 1976 L*a*b*, converted through CIE XYZ (D65)
// to sRGB in double precision (decode/conversions.h). The plain decoder
// converts every pixel afresh with one power per channel; the kernels give
// the same bytes from tables (decode/step_tables.h).
#include <cmath>

#include "decode/conversions.h"
#include "decode/decoders.h"
#include "decode/fast_row.h"
#include "decode/row_frame.h"

namespace rowdecode {

double LabFy(uint32_t l8) {
    const int32_t lStar = static_cast<int32_t>(static_cast<double>(l8) / 2.55);
    return (static_cast<double>(lStar) + 16.0) / 116.0;
}

double LabATerm(uint32_t a8) {
    const int32_t aStar = static_cast<int32_t>(static_cast<double>(a8) + -127.5);
    return static_cast<double>(aStar) / 500.0;
}

double LabBTerm(uint32_t b8) {
    const int32_t bStar = static_cast<int32_t>(static_cast<double>(b8) + -127.5);
    return static_cast<double>(bStar) / 200.0;
}

// The scaled value lies within about -8,700 to 511 for every byte triple, so
// the cut to int32 cannot overflow.
uint32_t SrgbByte(double v) {
    const double encoded = v > 0.0031308 ? 1.055 * std::pow(v, 1.0 / 2.4) - 0.055 : 12.92 * v;
    int32_t t = static_cast<int32_t>(encoded * 256.0);
    if (t >= 256) t = 255;
    if (t < 0) t = 0;
    return static_cast<uint32_t>(t);
}

uint32_t LabToRgb(uint32_t l8, uint32_t a8, uint32_t b8) {
    const double fy = LabFy(l8);
    return XyzToRgb(LabX(fy, LabATerm(a8)), LabY(fy), LabZ(fy, LabBTerm(b8)), SrgbByte);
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

template <>
struct FastForm<DecodeRowLab> : BytePlanes<&RowKernels::lab, kPlane0, kPlane1, kPlane2> {};
template struct FastDecoder<DecodeRowLab>;

}  // namespace rowdecode
