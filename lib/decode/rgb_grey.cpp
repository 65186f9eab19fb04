// Rgb: three byte planes copied into r, g, b. Grey: one byte plane copied
// into all three, read (and checked) once for each of them.
#include "decode/decoders.h"
#include "decode/fast_row.h"
#include "decode/pixels.h"
#include "decode/row_frame.h"

namespace rowdecode {

void DecodeRowRgb(const RowDecodeJob &job, int32_t destStart, int32_t destEnd,
                  int32_t sourceStart) {
    DecodeRowFrame<false>(job, destStart, destEnd, sourceStart, [&job](int32_t s) {
        const uint32_t r = ReadByte(job.plane0, s);
        const uint32_t g = ReadByte(job.plane1, s);
        const uint32_t b = ReadByte(job.plane2, s);
        return PackRgb(r, g, b);
    });
}

void DecodeRowGrey(const RowDecodeJob &job, int32_t destStart, int32_t destEnd,
                   int32_t sourceStart) {
    DecodeRowFrame<false>(job, destStart, destEnd, sourceStart, [&job](int32_t s) {
        const uint32_t r = ReadByte(job.plane0, s);
        const uint32_t g = ReadByte(job.plane0, s);
        const uint32_t b = ReadByte(job.plane0, s);
        return PackRgb(r, g, b);
    });
}

// The fast forms interleave the planes' bytes. Grey's are its one plane,
// which the row test needs to see once.
template <>
struct FastForm<DecodeRowRgb> : BytePlanes<&RowKernels::interleave, kPlane0, kPlane1, kPlane2> {};
template <>
struct FastForm<DecodeRowGrey> : BytePlanes<&RowKernels::interleave, kPlane0, kPlane0, kPlane0> {
    static auto Reads(const RowDecodeJob &job, PositionRange positions) {
        return std::array{ByteRead(job.plane0, positions)};
    }
};
template struct FastDecoder<DecodeRowRgb>;
template struct FastDecoder<DecodeRowGrey>;

}  // namespace rowdecode
