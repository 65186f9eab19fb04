// The portable kernels: plain C++ for every processor, one pixel at a time.
// Lab and the float modes look their bytes up in the step tables.
#include <cstring>

#include "decode/conversions.h"
#include "decode/kernels.h"
#include "decode/pixels.h"

namespace rowdecode {

// Decodes a span pixel by pixel, packing three channel bytes and or-ing in the row alpha. Nothing
// here checks bounds, so the span must have passed the row test first; a count of zero writes
// nothing. The SIMD frames finish their rows with these functions, so both must give identical
// bytes.
void InterleaveRow(const uint8_t *r, const uint8_t *g, const uint8_t *b, int32_t step,
                   RowSpan span) {
    ptrdiff_t offset = 0;
    for (uint32_t j = 0; j < span.count; ++j, offset += step)
        StorePixel(span.out + j, PackRgb(r[offset], g[offset], b[offset]) | span.alpha);
}

void CmykRow(const uint8_t *c, const uint8_t *m, const uint8_t *y, const uint8_t *k, int32_t step,
             RowSpan span) {
    ptrdiff_t offset = 0;
    for (uint32_t j = 0; j < span.count; ++j, offset += step) {
        // One black sample serves all three channels: with x = 100 and k = 200, a channel is 200 -
        // 155 * 200 / 255 = 200 - 121 = 79.
        const uint32_t black = k[offset];
        StorePixel(span.out + j,
                   PackRgb(CmykChannel(c[offset], black), CmykChannel(m[offset], black),
                           CmykChannel(y[offset], black)) |
                       span.alpha);
    }
}

void BitmapRow(BitPlane plane, int32_t step, RowSpan span) {
    int64_t s = plane.first;
    for (uint32_t j = 0; j < span.count; ++j, s += step) {
        // Bit 10 is in byte 1 under mask 0x80 >> 2 = 0x20; a set bit gives black, a clear one
        // white.
        const uint32_t byte = plane.bytes[s >> 3];
        StorePixel(span.out + j, ((byte & (0x80u >> (s & 7))) ? 0u : 0xFFFFFFu) | span.alpha);
    }
}

void IndexedRow(const uint8_t *indices, int32_t step, ColourTable table, RowSpan span) {
    ptrdiff_t offset = 0;
    for (uint32_t j = 0; j < span.count; ++j, offset += step) {
        // A byte index is at most 255, so the furthest read is 767, the table's last byte.
        const uint32_t k = indices[offset];
        StorePixel(
            span.out + j,
            PackRgb(table.bytes[k], table.bytes[k + 256], table.bytes[k + 512]) | span.alpha);
    }
}

void LabRow(const uint8_t *l, const uint8_t *a, const uint8_t *b, int32_t step, RowSpan span) {
    ptrdiff_t offset = 0;
    for (uint32_t j = 0; j < span.count; ++j, offset += step)
        StorePixel(span.out + j, LabToRgbByTables(l[offset], a[offset], b[offset]) | span.alpha);
}

namespace {

// The bit pattern of float j of a plane.
inline uint32_t FloatBitsAt(FloatPlane plane, uint32_t j) {
    uint32_t bits;
    // memcpy allows an unaligned plane, and size_t keeps 4 * j from wrapping at j = 2^30.
    std::memcpy(&bits, plane.bytes + 4 * size_t{j}, sizeof bits);
    return bits;
}

}  // namespace

// Takes no step, since the floats of each plane lie next to each other.
void RgbFloatRow(FloatPlane red, FloatPlane green, FloatPlane blue, RowSpan span) {
    for (uint32_t j = 0; j < span.count; ++j)
        StorePixel(span.out + j,
                   PackRgb(FloatStepByte(FloatBitsAt(red, j)), FloatStepByte(FloatBitsAt(green, j)),
                           FloatStepByte(FloatBitsAt(blue, j))) |
                       span.alpha);
}

void GreyFloatRow(FloatPlane grey, RowSpan span) {
    for (uint32_t j = 0; j < span.count; ++j) {
        const uint32_t v = FloatStepByte(FloatBitsAt(grey, j));
        StorePixel(span.out + j, PackRgb(v, v, v) | span.alpha);
    }
}

// Entries go by position in RowKernels. InterleaveRow and LabRow share a signature, so swapping
// them would still compile.
constinit const RowKernels kPortableKernels = {InterleaveRow, CmykRow,     BitmapRow,   IndexedRow,
                                               LabRow,        RgbFloatRow, GreyFloatRow};

}  // namespace rowdecode
