// Samples in the forms that files store and the job does not read: bit
// fields of any width, half and double floats, YCbCr, and alpha samples of
// every kind made into bytes.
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

// 8-bit YCbCr codes made into 8-bit RGB, as TIFF defines the conversion:
// each code taken through its reference black and white (Y to 0..255, Cb
// and Cr to -127..127 about the black of 128 given by default), then
// R = Y + (2 - 2 Lr) Cr, B = Y + (2 - 2 Lb) Cb and G = (Y - Lb B - Lr R) / Lg
// with the luma coefficients Lr, Lg, Lb; each channel rounded to the
// nearest in 1/65536ths and bounded to 0..255.
class YCbCrToRgb {
public:
    // `luma`: Lr, Lg, Lb; `reference`: black and white of Y, Cb and Cr.
    // Throws std::invalid_argument for values that give no colours: not
    // finite, Lg not above 0, a black equal to its white.
    YCbCrToRgb(const float luma[3], const float reference[6]);
    // The codes of `count` pixels, one plane each, become R, G and B.
    void Convert(uint8_t *y, uint8_t *cb, uint8_t *cr, size_t count) const;

private:
    int32_t y_[256], yG_[256], crR_[256], cbB_[256], crG_[256], cbG_[256];
};

// YCbCr subsampled as TIFF stores it, in blocks of `h` x `v` pixels: each
// block's h * v Y codes, row after row, then its Cb and its Cr; blocks from
// left to right across `blockWidth` pixels, then down. Gives `columns`
// pixels of every one of `rows` rows from the block's top-left pixel on,
// each with the chroma of its block, into the Y, Cb and Cr planes `to`,
// `stride` bytes a row, from byte `at` of each on.
void ExpandSubsampled(const uint8_t *blocks, uint32_t blockWidth, uint32_t h, uint32_t v, uint32_t columns,
                      uint32_t rows, uint8_t *const to[3], size_t stride, size_t at);

// 16-bit little-endian colour samples with the associated (premultiplied)
// 16-bit alpha of the same pixels divided out: c * 65535 / a to the
// nearest, at most 65535; 0 where alpha is 0.
void Unassociate16(std::vector<uint8_t> &colour, const std::vector<uint8_t> &alpha);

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
