#include "pipeline/samples.h"

#include <bit>
#include <cmath>
#include <limits>

namespace rowdecode::cli {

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
    if (exponent == 31) return std::bit_cast<float>(sign | 0x7F800000u | mantissa << 13);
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
    return std::bit_cast<float>(bytes[0] | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
                                uint32_t{bytes[3]} << 24);
}

void PutFloat(uint8_t *bytes, float value) {
    const auto word = std::bit_cast<uint32_t>(value);
    for (int b = 0; b < 4; ++b) bytes[b] = static_cast<uint8_t>(word >> (8 * b));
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
                to[x] = sample[bytes - 1];
            } else if (bits == 12) {
                to[x] = static_cast<uint8_t>(BitsAt(row, x * 12, 12) >> 4);
            } else {
                to[x] = static_cast<uint8_t>(BitsAt(row, x * bits, bits) * 255 / ((1u << bits) - 1));
            }
        }
    }
    return alpha;
}

}  // namespace rowdecode::cli
