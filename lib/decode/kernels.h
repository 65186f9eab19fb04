// The kernels of the fast path: for each pixel mode, one function that
// decodes a row span that passed the row test (decode/fast_row.h) without
// any checks, giving the bytes of the plain decoder. A RowKernels holds one
// kernel per mode for one instruction set; the initialisation exports choose
// one set (decode/kernel_sets.h) and the job entry hands it to the fast
// decoders.
//
// The portable kernels serve every processor. An instruction set's kernels
// live in a file of their own, built for the architecture that has them,
// and fall back to the portable kernels for what they do not cover.
#pragma once

#include <cstdint>

#include "decode/pixels.h"

namespace rowdecode {

struct RowKernels {
    // Pixel j from the bytes r[j * step], g[j * step], b[j * step] (Grey
    // passes its one plane three times).
    void (*interleave)(const uint8_t *r, const uint8_t *g, const uint8_t *b, int32_t step,
                       RowSpan span);
    // Pixel j from the bytes c, m, y, k at j * step.
    void (*cmyk)(const uint8_t *c, const uint8_t *m, const uint8_t *y, const uint8_t *k,
                 int32_t step, RowSpan span);
    // Pixel j from bit first + j * step of the plane (first >= 0).
    void (*bitmap)(const uint8_t *plane, int64_t first, int32_t step, RowSpan span);
    // Pixel j from the index at j * step and the 768-byte table.
    void (*indexed)(const uint8_t *indices, int32_t step, const uint8_t *table, RowSpan span);
    // Pixel j from the bytes l, a, b at j * step.
    void (*lab)(const uint8_t *l, const uint8_t *a, const uint8_t *b, int32_t step, RowSpan span);
    // Pixel j from float j of each plane.
    void (*rgbFloat)(const uint8_t *red, const uint8_t *green, const uint8_t *blue, RowSpan span);
    void (*greyFloat)(const uint8_t *grey, RowSpan span);
};

// The portable kernels, one function each, and their set.
void InterleaveRow(const uint8_t *r, const uint8_t *g, const uint8_t *b, int32_t step,
                   RowSpan span);
void CmykRow(const uint8_t *c, const uint8_t *m, const uint8_t *y, const uint8_t *k, int32_t step,
             RowSpan span);
void BitmapRow(const uint8_t *plane, int64_t first, int32_t step, RowSpan span);
void IndexedRow(const uint8_t *indices, int32_t step, const uint8_t *table, RowSpan span);
void LabRow(const uint8_t *l, const uint8_t *a, const uint8_t *b, int32_t step, RowSpan span);
void RgbFloatRow(const uint8_t *red, const uint8_t *green, const uint8_t *blue, RowSpan span);
void GreyFloatRow(const uint8_t *grey, RowSpan span);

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
