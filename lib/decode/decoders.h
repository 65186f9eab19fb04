// The row decoders, one per pixel mode, all of the form
// decoder(job, destStart, destEnd, sourceStart). The driver picks one through
// an eight-entry table indexed by pixelMode: kRowDecoders holds the plain
// decoders, which check every element access where it is made;
// kFastRowDecoders holds their fast forms, which test once per row that all
// those checks pass inline and then run a kernel without them, or else run
// the plain decoder (decode/fast_row.h).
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

void DecodeRowRgbFloatFast(const RowDecodeJob &, int32_t, int32_t, int32_t);
void DecodeRowGreyFloatFast(const RowDecodeJob &, int32_t, int32_t, int32_t);
void DecodeRowRgbFast(const RowDecodeJob &, int32_t, int32_t, int32_t);
void DecodeRowCmykFast(const RowDecodeJob &, int32_t, int32_t, int32_t);
void DecodeRowBitmapFast(const RowDecodeJob &, int32_t, int32_t, int32_t);
void DecodeRowGreyFast(const RowDecodeJob &, int32_t, int32_t, int32_t);
void DecodeRowIndexedFast(const RowDecodeJob &, int32_t, int32_t, int32_t);
void DecodeRowLabFast(const RowDecodeJob &, int32_t, int32_t, int32_t);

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

// The table that a job entry call decodes with, chosen when the call starts:
// kRowDecoders when the environment variable ROWDECODE_PLAIN_PATH is set to
// anything but "" or "0" (for instance 1), else kFastRowDecoders.
const RowDecoder *ChooseRowDecoders();

// The conversions of one pixel that the plain decoders and the portable
// kernels share: r | g << 8 | b << 16 of a Lab byte triple, and the byte of
// one float sample.
uint32_t LabToRgb(uint32_t l8, uint32_t a8, uint32_t b8);
uint32_t FloatSampleToByte(float sample);

inline constexpr RowDecoder kFastRowDecoders[8] = {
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
