// Unchecked conversions that bound what the checked decoders can reach:
// plain arrays in, RGBA pixels with alpha 255 out, no views, no checks and
// no host. They take the same inputs as the modes they stand beside.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rowdecode.h"

namespace rowdecode::bench {

// Interleaves three byte planes into n pixels, one pixel at a time. Built
// without auto-vectorisation, so it stays scalar whatever the compiler.
void InterleaveScalar(const uint8_t *r, const uint8_t *g, const uint8_t *b, Rgba32 *out, size_t n);

#if defined(__x86_64__)
// The same result, 32 pixels per step with AVX2. Call only where HasAvx2().
void InterleaveAvx2(const uint8_t *r, const uint8_t *g, const uint8_t *b, Rgba32 *out, size_t n);
#endif

// Whether this processor runs AVX2 (false on other architectures).
bool HasAvx2();

// The float modes' conversion, one std::pow per sample: the byte of a sample
// v in [0, 1] is the whole part of 255 * v^(256/563). Rgb converts three
// planes into r, g and b; Grey one plane into all three.
void PowConvertRgb(const float *r, const float *g, const float *b, Rgba32 *out, size_t n);
void PowConvertGrey(const float *v, Rgba32 *out, size_t n);

}  // namespace rowdecode::bench
