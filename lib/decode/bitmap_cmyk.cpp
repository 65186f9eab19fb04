// Bitmap: one plane of bits, most significant bit first, set bit black.
// Cmyk: four byte planes holding the complement of ink coverage.
#include "decode/conversions.h"
#include "decode/decoders.h"
#include "decode/fast_row.h"
#include "decode/pixels.h"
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

// The fast form of Bitmap reads the bytes of the row's bit positions and
// hands the kernel the plane and the first bit.
template <>
struct FastForm<DecodeRowBitmap> : SampleStep {
    static auto Reads(const RowDecodeJob &job, PositionRange positions) {
        return std::array{BitRead(job.plane0, positions)};
    }
    static void Kernel(const RowKernels &kernels, const RowDecodeJob &job, int32_t sourceStart,
                       int32_t step, RowSpan span) {
        kernels.bitmap({Bytes(job.plane0), sourceStart}, step, span);
    }
};

template <>
struct FastForm<DecodeRowCmyk> : BytePlanes<&RowKernels::cmyk, kPlane0, kPlane1, kPlane2, kPlane3> {
};

template struct FastDecoder<DecodeRowBitmap>;
template struct FastDecoder<DecodeRowCmyk>;

}  // namespace rowdecode
