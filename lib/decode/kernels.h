// The kernels of the fast path: for each pixel mode, one function that
// decodes a row span that passed the row test (decode/fast_row.h) without
// any checks, giving the bytes of the plain decoder. A RowKernels holds one
// kernel per mode for one instruction set; the initialisation exports choose
// one set (decode/kernel_sets.h) and the job entry hands it to the fast
// decoders.
//
// The portable kernels serve every processor. An instruction set's kernels
// live in a file of their own, built for the architecture that has them;
// each is a block of pixels in the one frame of every SIMD kernel
// (decode/simd_row.h), which hands the rest of the row to the portable
// kernel, and a set falls back to the portable kernels for the modes it does
// not cover.
#pragma once

#include <cstdint>

#include "decode/pixels.h"

namespace rowdecode {

// The arguments of the kernels, each of a kind that the frame of the SIMD
// kernels knows how to move on to a later pixel. Beside these:
//   const uint8_t *  a byte plane from the span's first sample: pixel j's
//                    sample is at j * step;
//   int32_t          the step, sampleBytes.

// A plane of little-endian float32 from the span's first sample: pixel j's
// is float j.
struct FloatPlane {
    const uint8_t *bytes;
};

// A plane of bits, most significant first within each byte, and the span's
// first bit (first >= 0): pixel j's is bit first + j * step.
struct BitPlane {
    const uint8_t *bytes;
    int64_t first;
};

// The 768-byte colour table: 256 reds, 256 greens, 256 blues.
struct ColourTable {
    const uint8_t *bytes;
};

struct RowKernels {
    // Pixel j from r, g and b (Grey passes its one plane three times).
    void (*interleave)(const uint8_t *r, const uint8_t *g, const uint8_t *b, int32_t step,
                       RowSpan span);
    void (*cmyk)(const uint8_t *c, const uint8_t *m, const uint8_t *y, const uint8_t *k,
                 int32_t step, RowSpan span);
    void (*bitmap)(BitPlane plane, int32_t step, RowSpan span);
    void (*indexed)(const uint8_t *indices, int32_t step, ColourTable table, RowSpan span);
    void (*lab)(const uint8_t *l, const uint8_t *a, const uint8_t *b, int32_t step, RowSpan span);
    void (*rgbFloat)(FloatPlane red, FloatPlane green, FloatPlane blue, RowSpan span);
    void (*greyFloat)(FloatPlane grey, RowSpan span);
};

// The portable kernels, one function each, and their set.
void InterleaveRow(const uint8_t *r, const uint8_t *g, const uint8_t *b, int32_t step,
                   RowSpan span);
void CmykRow(const uint8_t *c, const uint8_t *m, const uint8_t *y, const uint8_t *k, int32_t step,
             RowSpan span);
void BitmapRow(BitPlane plane, int32_t step, RowSpan span);
void IndexedRow(const uint8_t *indices, int32_t step, ColourTable table, RowSpan span);
void LabRow(const uint8_t *l, const uint8_t *a, const uint8_t *b, int32_t step, RowSpan span);
void RgbFloatRow(FloatPlane red, FloatPlane green, FloatPlane blue, RowSpan span);
void GreyFloatRow(FloatPlane grey, RowSpan span);

extern const RowKernels kPortableKernels;

#if defined(__x86_64__)
// The AVX2 kernels (decode/kernels_avx2.cpp), for processors that run AVX2.
extern const RowKernels kAvx2Kernels;
#endif

#if defined(__aarch64__)
// The NEON kernels (decode/kernels_neon.cpp).
extern const RowKernels kNeonKernels;
#endif

}  // namespace rowdecode
