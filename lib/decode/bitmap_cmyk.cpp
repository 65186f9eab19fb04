// Bitmap: one plane of bits, most significant bit first, set bit black.
// Cmyk: four byte planes holding the complement of ink coverage.
#include "decode/decoders.h"
#include "decode/row_frame.h"

namespace rowdecode {

// s is a bit position: byte floor(s / 8), bit s AND 7 counted from the most
// significant. A negative position gives a negative byte index, which the
// index check rejects.
void DecodeRowBitmap(const RowDecodeJob &job, int32_t destStart, int32_t destEnd,
                     int32_t sourceStart) {
    DecodeRowFrame<false>(job, destStart, destEnd, sourceStart, [&job](int32_t s) {
        const uint32_t byte = ReadByte(job.plane0, s >> 3);
        return (byte & (0x80u >> (s & 7))) ? 0x000000u : 0xFFFFFFu;
    });
}

// One channel from its plane byte X and the black byte K: the smallest whole
// number not below X * K / 255, computed as 255 - ((255 - X) * K / 255 + 255 - K).
inline uint32_t CmykChannel(uint32_t x, uint32_t k) {
    const uint32_t u = (255u - x) * k / 255u + (255u - k);
    return 255u - u;
}

void DecodeRowCmyk(const RowDecodeJob &job, int32_t destStart, int32_t destEnd,
                   int32_t sourceStart) {
    DecodeRowFrame<false>(job, destStart, destEnd, sourceStart, [&job](int32_t s) {
        const uint32_t c = ReadByte(job.plane0, s);
        const uint32_t m = ReadByte(job.plane1, s);
        const uint32_t y = ReadByte(job.plane2, s);
        const uint32_t k = ReadByte(job.plane3, s);
        return PackRgb(CmykChannel(c, k), CmykChannel(m, k), CmykChannel(y, k));
    });
}

}  // namespace rowdecode
