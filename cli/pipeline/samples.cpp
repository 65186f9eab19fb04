/*
 * Turns single samples, or whole planes of them, from stored forms into bytes, 16-bit values or
 * floats. The functions keep no state between calls; only YCbCrToRgb holds any, six tables that
 * its constructor fills and Convert looks up. AlphaBytes picks a path for each sample by its form
 * and builds on BitsAt and HalfToFloat. Buffer lengths are the caller's to get right, since
 * pointers and counts are taken as given.
 */
#include "pipeline/samples.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace rowdecode::cli {

// Goes bit by bit, so a field may cross byte borders: 12 bits from bit 12 take the low half of
// byte 1, then all of byte 2.
unsigned BitsAt(const uint8_t *bytes, uint64_t bit, uint32_t bits) {
    unsigned value = 0;
    for (const uint64_t end = bit + bits; bit < end; ++bit)
        value = value << 1 | ((bytes[bit / 8] >> (7 - bit % 8)) & 1u);
    return value;
}

float HalfToFloat(uint16_t half) {
    const uint32_t sign = uint32_t{half} >> 15 << 31, exponent = (half >> 10) & 31u,
                   mantissa = half & 1023u;
    if (exponent == 0) {  // zero and the subnormals: mantissa * 2^-24, exact in a float
        const float magnitude = std::ldexp(static_cast<float>(mantissa), -24);
        return sign ? -magnitude : magnitude;
    }
    // Exponent 31 marks infinity (mantissa 0) or NaN, and the float's all-ones exponent says the
    // same.
    if (exponent == 31) return std::bit_cast<float>(sign | 0x7F800000u | mantissa << 13);
    // 112 is the difference of the exponent biases, 127 - 15: 0x3C00 has exponent 15, which
    // becomes 127, giving 1.0.
    return std::bit_cast<float>(sign | (exponent + 112) << 23 | mantissa << 13);
}

float NarrowToFloat(double value) {
    constexpr double kMax = std::numeric_limits<float>::max();
    if (std::isnan(value)) return std::numeric_limits<float>::quiet_NaN();
    // A double past the largest float would be no float value at all.
    if (std::fabs(value) > kMax)
        return value > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

float FloatAt(const uint8_t *bytes) {
    // Built by shifts, so the result does not depend on the byte order of the machine.
    return std::bit_cast<float>(bytes[0] | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
                                uint32_t{bytes[3]} << 24);
}

void PutFloat(uint8_t *bytes, float value) {
    const auto word = std::bit_cast<uint32_t>(value);
    for (int b = 0; b < 4; ++b) bytes[b] = static_cast<uint8_t>(word >> (8 * b));
}

YCbCrToRgb::YCbCrToRgb(const float luma[3], const float reference[6]) {
    const double lr = luma[0], lg = luma[1], lb = luma[2];
    bool sound = std::isfinite(lr) && std::isfinite(lg) && std::isfinite(lb) && lg > 0;
    for (int i = 0; i < 6; ++i) sound = sound && std::isfinite(reference[i]);
    // Each black-to-white distance is a divisor below, as is Lg.
    for (int i = 0; i < 6; i += 2) sound = sound && reference[i] != reference[i + 1];
    if (!sound) throw std::invalid_argument("YCbCr coefficients or reference values that give no colours");
    // Each term in 1/65536ths, bounded far beyond what a channel can show.
    const auto fixed = [](double v) { return static_cast<int32_t>(std::lround(std::clamp(v, -1e4, 1e4) * 65536)); };
    for (int code = 0; code < 256; ++code) {
        const auto value = [&](int channel, double range) {
            const double black = reference[2 * channel], white = reference[2 * channel + 1];
            return (code - black) * range / (white - black);
        };
        const double y = value(0, 255), cb = value(1, 127), cr = value(2, 127);
        y_[code] = fixed(y);
        // Green is (Y - Lb B - Lr R) / Lg with R and B written out, which leaves one term each for
        // Y, Cr and Cb.
        yG_[code] = fixed((1 - lr - lb) * y / lg);
        crR_[code] = fixed((2 - 2 * lr) * cr);
        cbB_[code] = fixed((2 - 2 * lb) * cb);
        crG_[code] = fixed(-lr * (2 - 2 * lr) * cr / lg);
        cbG_[code] = fixed(-lb * (2 - 2 * lb) * cb / lg);
    }
}

void YCbCrToRgb::Convert(uint8_t *y, uint8_t *cb, uint8_t *cr, size_t count) const {
    // Adding half of 65536 before the shift rounds to the nearest: 1.5 is 98304, and 131072 >> 16
    // gives 2.
    const auto channel = [](int32_t v) { return static_cast<uint8_t>(std::clamp((v + 32768) >> 16, 0, 255)); };
    for (size_t i = 0; i < count; ++i) {
        const uint8_t r = channel(y_[y[i]] + crR_[cr[i]]), g = channel(yG_[y[i]] + cbG_[cb[i]] + crG_[cr[i]]),
                      b = channel(y_[y[i]] + cbB_[cb[i]]);
        // The planes are overwritten in place, so all three channels must be worked out before the
        // first store.
        y[i] = r, cb[i] = g, cr[i] = b;
    }
}

void ExpandSubsampled(const uint8_t *blocks, uint32_t blockWidth, uint32_t h, uint32_t v, uint32_t columns,
                      uint32_t rows, uint8_t *const to[3], size_t stride, size_t at) {
    // A block cut by the right edge is still stored whole, so the count rounds up: 5 pixels with h
    // = 2 take 3 blocks.
    const size_t blockBytes = size_t{h} * v + 2, across = (blockWidth + h - 1) / h;
    for (uint32_t row = 0; row < rows; ++row) {
        const uint8_t *line = blocks + row / v * across * blockBytes;
        uint8_t *y = to[0] + at + row * stride, *cb = to[1] + at + row * stride, *cr = to[2] + at + row * stride;
        for (uint32_t x = 0; x < columns; ++x) {
            const uint8_t *block = line + x / h * blockBytes;
            // With 2 x 2 blocks, row 3 and x 5 fall in block row 1, block 2, at Y code 1 * 2 + 1 =
            // 3; Cb and Cr follow at 4 and 5.
            y[x] = block[row % v * h + x % h];
            cb[x] = block[h * v];
            cr[x] = block[h * v + 1];
        }
    }
}

void Unassociate16(std::vector<uint8_t> &colour, const std::vector<uint8_t> &alpha) {
    for (size_t i = 0; i + 1 < colour.size(); i += 2) {
        const uint32_t c = colour[i] | uint32_t{colour[i + 1]} << 8, a = alpha[i] | uint32_t{alpha[i + 1]} << 8;
        // The largest numerator, 65535 * 65535 + 32767, still fits 32 bits. A colour above its
        // alpha would pass 65535, hence the bound.
        const uint32_t v = a == 0 ? 0 : std::min<uint32_t>(65535, (c * 65535 + a / 2) / a);
        colour[i] = static_cast<uint8_t>(v), colour[i + 1] = static_cast<uint8_t>(v >> 8);
    }
}

namespace {

uint64_t LittleEndian(const uint8_t *bytes, uint32_t count) {
    uint64_t value = 0;
    for (uint32_t i = count; i-- > 0;) value = value << 8 | bytes[i];
    return value;
}

uint8_t FloatAlpha(double v) {
    if (!(v > 0)) return 0;  // NaN too
    return v >= 1 ? 255 : static_cast<uint8_t>(std::lround(v * 255));
}

}  // namespace

std::vector<uint8_t> AlphaBytes(const std::vector<uint8_t> &samples, AlphaSamples form, size_t rows) {
    // `bytes` is 0 below 8 bits and 1 for 12 bits, so `sample` serves only whole-byte forms; the
    // others are located by bit from `row`.
    const uint32_t bits = form.bits, bytes = bits / 8;
    const size_t rowBytes = (form.width * bits + 7) / 8;
    std::vector<uint8_t> alpha(form.width * rows);
    for (size_t y = 0; y < rows; ++y) {
        const uint8_t *row = samples.data() + y * rowBytes;
        uint8_t *to = alpha.data() + y * form.width;
        for (size_t x = 0; x < form.width; ++x) {
            const uint8_t *sample = row + x * bytes;
            if (form.floats) {
                const uint64_t v = LittleEndian(sample, bytes);
                to[x] = FloatAlpha(bits == 16   ? HalfToFloat(static_cast<uint16_t>(v))
                                   : bits == 32 ? std::bit_cast<float>(static_cast<uint32_t>(v))
                                                : std::bit_cast<double>(v));
            } else if (bits % 8 == 0) {
                // The last byte of a little-endian sample is its highest; for 8 bits it is the
                // sample itself.
                to[x] = sample[bytes - 1];
            } else if (bits == 12) {
                to[x] = static_cast<uint8_t>(BitsAt(row, x * 12, 12) >> 4);
            } else {
                // Multiplying before dividing keeps the scale exact: the 2-bit value 2 gives 510 /
                // 3 = 170.
                to[x] = static_cast<uint8_t>(BitsAt(row, x * bits, bits) * 255 / ((1u << bits) - 1));
            }
        }
    }
    return alpha;
}

}  // namespace rowdecode::cli
