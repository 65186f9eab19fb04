// The row decoders, one per pixel mode. The plain decoders, of the form
// decoder(job, destStart, destEnd, sourceStart), check every element access
// where it is made; the driver picks one through kRowDecoders, indexed by
// pixelMode. Their fast forms take the kernels chosen at initialisation:
// they test once per row that all those checks pass inline and then run a
// kernel without them, or else run the plain decoder (decode/fast_row.h).
#pragma once

#include <cstdint>

#include "decode/kernels.h"
#include "rowdecode.h"

namespace rowdecode {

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

void DecodeRowRgbFloatFast(const RowDecodeJob &, int32_t, int32_t, int32_t, const RowKernels &);
void DecodeRowGreyFloatFast(const RowDecodeJob &, int32_t, int32_t, int32_t, const RowKernels &);
void DecodeRowRgbFast(const RowDecodeJob &, int32_t, int32_t, int32_t, const RowKernels &);
void DecodeRowCmykFast(const RowDecodeJob &, int32_t, int32_t, int32_t, const RowKernels &);
void DecodeRowBitmapFast(const RowDecodeJob &, int32_t, int32_t, int32_t, const RowKernels &);
void DecodeRowGreyFast(const RowDecodeJob &, int32_t, int32_t, int32_t, const RowKernels &);
void DecodeRowIndexedFast(const RowDecodeJob &, int32_t, int32_t, int32_t, const RowKernels &);
void DecodeRowLabFast(const RowDecodeJob &, int32_t, int32_t, int32_t, const RowKernels &);

inline constexpr RowDecoder kRowDecoders[8] = {
    DecodeRowRgbFloat,  // 0 RgbFloat
    DecodeRowGreyFloat, // 1 GreyFloat
    DecodeRowRgb,       // 2 Rgb
    DecodeRowCmyk,      // 3 Cmyk
    DecodeRowBitmap,    // 4 Bitmap
    DecodeRowGrey,      // 5 Grey
    DecodeRowIndexed,   // 6 Indexed
    DecodeRowLab,       // 7 Lab
};

inline constexpr FastRowDecoder kFastRowDecoders[8] = {
    DecodeRowRgbFloatFast,
    DecodeRowGreyFloatFast,
    DecodeRowRgbFast,
    DecodeRowCmykFast,
    DecodeRowBitmapFast,
    DecodeRowGreyFast,
    DecodeRowIndexedFast,
    DecodeRowLabFast,
};

}  // namespace rowdecode
