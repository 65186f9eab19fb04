// Pixel words as the decoders form them and the span of surface pixels that
// a kernel writes: what the kernels, the conversions of one pixel and the
// generator of the step tables share, without the checked access or the
// host's service slots.
#pragma once

#include <cstdint>
#include <cstring>

#include "rowdecode.h"

namespace rowdecode {

// r | g << 8 | b << 16: the colour bytes of an Rgba32 read as a
// little-endian word, alpha 0.
inline uint32_t PackRgb(uint32_t r, uint32_t g, uint32_t b) { return r | g << 8 | b << 16; }

// What a passed row test hands the kernel.
struct RowSpan {
    Rgba32 *out;     // surface element destStart
    uint32_t count;  // pixels, at least 1
    uint32_t alpha;  // the row alpha in bits 24 to 31, nothing else
};

// Stores one pixel word without a check.
inline void StorePixel(Rgba32 *out, uint32_t word) { std::memcpy(out, &word, sizeof word); }

}  // namespace rowdecode
