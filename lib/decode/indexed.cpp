// Indexed: one byte plane of indices k into a colour table of three blocks of
// 256 bytes; colour k is the table bytes k, k + 256 and k + 512. Each of the
// three table reads is checked by itself, so a shorter table serves every
// index that keeps its reads inside it.
#include "decode/decoders.h"
#include "decode/fast_row.h"
#include "decode/pixels.h"
#include "decode/row_frame.h"

namespace rowdecode {

void DecodeRowIndexed(const RowDecodeJob &job, int32_t destStart, int32_t destEnd,
                      int32_t sourceStart) {
    DecodeRowFrame<false>(job, destStart, destEnd, sourceStart, [&job](int32_t s) {
        const int32_t k = ReadByte(job.plane0, s);
        const uint32_t r = ReadByte(job.colourTable, k);
        const uint32_t g = ReadByte(job.colourTable, k + 256);
        const uint32_t b = ReadByte(job.colourTable, k + 512);
        return PackRgb(r, g, b);
    });
}

// The fast form reads the indices at every source position and the whole
// table.
template <>
struct FastForm<DecodeRowIndexed> : SampleStep {
    static auto Reads(const RowDecodeJob &job, PositionRange positions) {
        return std::array{ByteRead(job.plane0, positions), TableRead(job.colourTable)};
    }
    static void Kernel(const RowKernels &kernels, const RowDecodeJob &job, int32_t sourceStart,
                       int32_t step, RowSpan span) {
        kernels.indexed(Bytes(job.plane0) + sourceStart, step, {Bytes(job.colourTable)}, span);
    }
};

template struct FastDecoder<DecodeRowIndexed>;

}  // namespace rowdecode
