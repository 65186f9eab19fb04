// Samples in the forms that files store and the job does not read: whole
// samples of any width from 1 to 32 bits, signed ones, floats of 16, 24 and
// 64 bits, YCbCr and L*a*b*, made into the forms that it reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rowdecode::cli {

// The sample of `bits` bits (1 to 32) that starts `bit` bits into `bytes`,
// most significant bit first. Reads no byte past the sample's last.
uint32_t BitsAt(const uint8_t *bytes, uint64_t bit, uint32_t bits);

// Whole samples as a file stores them, one plane of `width` samples a row,
// each row starting on a whole byte: samples of 8, 16 and 32 bits as
// little-endian bytes, others as bit fields, most significant bit first (24
// bits too: so ImageMagick and GDAL write and read them, and libtiff hands
// them out as they lie in the file). Signed samples are two's complement.
struct WholeSamples {
    uint32_t bits;  // 1 to 32
    bool isSigned;
    size_t width;
};

// Sample x of a row.
uint32_t WholeAt(const uint8_t *row, size_t x, WholeSamples form);

// Every whole sample is read by one rule: a signed one is first taken in
// offset binary (v + 2^(bits-1): the most negative value 0, zero half way,
// the largest all ones), and then its bits are repeated from the most
// significant down to make the 16-bit sample (12 bits: v << 4 | v >> 8; 32
// bits: the high 16; 2 bits: v * 0x5555), whose high byte is the one the job
// decodes.
uint16_t Widen16(uint32_t sample, WholeSamples form);

// The bytes per sample of the job's plane for whole samples of `bits` bits:
// 1 up to 8 bits, where the byte is the high byte of the 16-bit sample, and
// 2 (little-endian) beyond.
int32_t WidenedBytes(uint32_t bits);

// `rows` rows of whole samples made into the job's plane of WidenedBytes()
// per sample, rows unpadded.
std::vector<uint8_t> WidenWhole(const std::vector<uint8_t> &stored, WholeSamples form, size_t rows);

// An IEEE-754 half (binary16) as the float of the same value.
float HalfToFloat(uint16_t half);

// A 24-bit float (sign, 7 exponent bits biased by 63, 16 mantissa bits, as
// TIFF writers store it) as the float of the same value.
float Float24ToFloat(uint32_t bits);

// A double as the nearest float; beyond the float range, the infinity of
// its sign.
float NarrowToFloat(double value);

// The little-endian float32 at `bytes`, and a float stored there.
float FloatAt(const uint8_t *bytes);
void PutFloat(uint8_t *bytes, float value);

// Little-endian float samples of 16, 24, 32 or 64 bits, as the float32
// plane that the job reads: each the float of its value (doubles as
// NarrowToFloat gives them). `count` samples.
std::vector<uint8_t> WidenFloats(const std::vector<uint8_t> &stored, uint32_t bits, size_t count);

// The float value of float sample i of such a plane.
double FloatSampleAt(const uint8_t *plane, size_t i, uint32_t bits);

// Copies `count` samples of `bits` bits from every `stride`th sample of
// `from`, starting with sample `first`, into the consecutive samples of `to`
// from sample `at` on. Samples that are not whole bytes lie most
// significant bit first and are ORed into `to`, which starts out zero.
void CopySamples(const uint8_t *from, uint64_t first, uint32_t stride, uint8_t *to, uint64_t at,
                 uint32_t count, uint32_t bits);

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
void ExpandSubsampled(const uint8_t *blocks, uint32_t blockWidth, uint32_t h, uint32_t v,
                      uint32_t columns, uint32_t rows, uint8_t *const to[3], size_t stride,
                      size_t at);

// The Lab job's three bytes for L* (0 to 100) and whole numbers of a* and
// b*: L8 = L* * 255 / 100 to the nearest, bounded to 0..255; a* and b*
// rounded to whole numbers (halves up) and bounded to -128..127, then the
// byte that the decoder reads back as that number (it takes a byte v as
// v - 127.5 cut toward zero: 128 + a from 0 up, 127 + a below; -128, which
// it cannot give, becomes -127). NaN is 0.
void LabBytes(double l, double a, double b, uint8_t *to);

}  // namespace rowdecode::cli
