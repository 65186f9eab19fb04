// Samples in the forms that files store and the job does not read: bit
// fields of any width, half and double floats, and alpha samples of every
// kind made into bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rowdecode::cli {

// The sample of `bits` bits (1 to 16) that starts `bit` bits into `bytes`,
// most significant bit first.
unsigned BitsAt(const uint8_t *bytes, uint64_t bit, uint32_t bits);

// An IEEE-754 half (binary16) as the float of the same value.
float HalfToFloat(uint16_t half);

// A double as the nearest float; beyond the float range, the infinity of
// its sign.
float NarrowToFloat(double value);

// The little-endian float32 at `bytes`, and a float stored there.
float FloatAt(const uint8_t *bytes);
void PutFloat(uint8_t *bytes, float value);

// How alpha samples are stored.
struct AlphaSamples {
    uint32_t bits;      // 1, 2, 4, 8, 12, 16 or 32 whole; 16, 32 or 64 float
    bool floats;
    size_t width;       // samples per row; each row starts on a whole byte
};

// `rows` rows of alpha samples, whole ones of 8 bits or more little-endian,
// as one byte per sample: whole samples of under 8 bits scaled to 0..255
// (1 bit: 0 or 255; 2 bits: v * 85; 4 bits: v * 17), longer ones by their
// high 8 bits, as the job reads the colour of 2-byte samples; floats from
// 0..1 rounded to 0..255, below 0 and NaN 0, above 1 255.
std::vector<uint8_t> AlphaBytes(const std::vector<uint8_t> &samples, AlphaSamples form, size_t rows);

}  // namespace rowdecode::cli
