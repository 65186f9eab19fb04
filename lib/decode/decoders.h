// The row decoders, one per pixel mode. The plain decoders, of the form
// decoder(job, destStart, destEnd, sourceStart), check every element access
// where it is made; the driver picks one by pixelMode. Their fast forms take
// the kernels chosen at initialisation as well: they test once per row that
// all those checks pass inline and then run a kernel without them, or else
// run the plain decoder (decode/fast_row.h).
#pragma once

#include <cstdint>

#include "rowdecode.h"

namespace rowdecode {

struct RowKernels;  // decode/kernels.h

using RowDecoder = void (*)(const RowDecodeJob &job, int32_t destStart, int32_t destEnd,
                            int32_t sourceStart);
using FastRowDecoder = void (*)(const RowDecodeJob &job, int32_t destStart, int32_t destEnd,
                                int32_t sourceStart, const RowKernels &kernels);

void DecodeRowRgbFloat(const RowDecodeJob &, int32_t, int32_t, int32_t);
void DecodeRowGreyFloat(const RowDecodeJob &, int32_t, int32_t, int32_t);
void DecodeRowRgb(const RowDecodeJob &, int32_t, int32_t, int32_t);
void DecodeRowCmyk(const RowDecodeJob &, int32_t, int32_t, int32_t);
void DecodeRowBitmap(const RowDecodeJob &, int32_t, int32_t, int32_t);
void DecodeRowGrey(const RowDecodeJob &, int32_t, int32_t, int32_t);
void DecodeRowIndexed(const RowDecodeJob &, int32_t, int32_t, int32_t);
void DecodeRowLab(const RowDecodeJob &, int32_t, int32_t, int32_t);

// The fast decoder of the mode whose plain decoder is plain: the one shape
// of every fast row (decode/fast_row.h) with the mode's reads and kernel,
// which the mode's file gives (FastForm) and instantiates.
template <RowDecoder plain>
struct FastDecoder {
    static void Decode(const RowDecodeJob &job, int32_t destStart, int32_t destEnd,
                       int32_t sourceStart, const RowKernels &kernels);
};

}  // namespace rowdecode
