// The row decoders, one per pixel mode, all of the form
// decoder(job, destStart, destEnd, sourceStart). The driver picks one through
// kRowDecoders, indexed by pixelMode.
#pragma once

#include <cstdint>

#include "rowdecode.h"

namespace rowdecode {

using RowDecoder = void (*)(const RowDecodeJob &job, int32_t destStart, int32_t destEnd,
                            int32_t sourceStart);

void DecodeRowRgbFloat(const RowDecodeJob &, int32_t, int32_t, int32_t);
void DecodeRowGreyFloat(const RowDecodeJob &, int32_t, int32_t, int32_t);
void DecodeRowRgb(const RowDecodeJob &, int32_t, int32_t, int32_t);
void DecodeRowCmyk(const RowDecodeJob &, int32_t, int32_t, int32_t);
void DecodeRowBitmap(const RowDecodeJob &, int32_t, int32_t, int32_t);
void DecodeRowGrey(const RowDecodeJob &, int32_t, int32_t, int32_t);
void DecodeRowIndexed(const RowDecodeJob &, int32_t, int32_t, int32_t);
void DecodeRowLab(const RowDecodeJob &, int32_t, int32_t, int32_t);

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

}  // namespace rowdecode
