// An image's own alpha as a reader takes it from a file: its samples made
// one byte per pixel, and associated alpha divided out of the colour
// samples before the job.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rowdecode::cli {

// How alpha samples are stored: rows of `width` samples, each row starting
// on a whole byte.
struct AlphaSamples {
    uint32_t bits;  // whole: 1 to 32; floats: 16, 24, 32 or 64
    bool floats;
    size_t width;
    bool isSigned = false;
};

// `rows` rows of alpha samples as one byte per sample: whole ones (as
// WholeAt reads them) by the high byte of
// their 16-bit sample, as the job reads colour (Widen16: 1 bit gives 0 or
// 255, 2 bits v * 85, 4 bits v * 17, 12 bits v >> 4); floats from 0..1
// rounded to 0..255, below 0 and NaN 0, above 1 255.
std::vector<uint8_t> AlphaBytes(const std::vector<uint8_t> &samples, AlphaSamples form,
                                size_t rows);

// A plane of the job's whole samples (1 byte each, or 2 little-endian) with
// the associated (premultiplied) alpha of the same pixels, a plane of the
// same form, divided out: c * max / a to the nearest, at most max; 0 where
// alpha is 0.
void UnassociateWhole(std::vector<uint8_t> &colour, const std::vector<uint8_t> &alpha,
                      int32_t sampleBytes);

// The same for float32 planes: c / a, and 0 where alpha is not above 0.
void UnassociateFloats(std::vector<uint8_t> &colour, const std::vector<uint8_t> &alpha);

}  // namespace rowdecode::cli
