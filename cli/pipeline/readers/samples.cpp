/*
 * Converts samples from their stored forms into the bytes and floats that the job reads. Whole
 * samples are fetched by WholeAt, scaled by Widen16 and run over rows by WidenWhole; floats go
 * through FloatSampleAt into WidenFloats in the same way. CopySamples moves samples without
 * changing their values, and ExpandSubsampled spreads chroma blocks into full planes. YCbCrToRgb
 * computes its tables once in the constructor, and Convert only looks them up. Sizes are the
 * caller's to guarantee: buffers are indexed without bounds tests.
 */
#include "readers/samples.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace rowdecode::cli {
namespace {

// Starts from the last byte, so the result does not depend on the host's byte order: 34 12 gives
// 0x12, then 0x1234. At most 8 bytes fit.
uint64_t LittleEndian(const uint8_t *bytes, uint32_t count) {
    uint64_t value = 0;
    for (uint32_t i = count; i-- > 0;) value = value << 8 | bytes[i];
    return value;
}

}  // namespace

uint32_t BitsAt(const uint8_t *bytes, uint64_t bit, uint32_t bits) {
    const uint8_t *first = bytes + bit / 8;
    // Up to 7 skipped bits and 32 sample bits span 5 bytes, hence the 64-bit window. For 12 bits
    // at bit 12 of AB CD EF, skip is 4 and count 2; the window CDEF needs no shift and masks to
    // DEF.
    const uint32_t skip = static_cast<uint32_t>(bit % 8), count = (skip + bits + 7) / 8;
    uint64_t window = 0;
    for (uint32_t i = 0; i < count; ++i) window = window << 8 | first[i];
    return static_cast<uint32_t>(window >> (count * 8 - skip - bits)) &
           static_cast<uint32_t>((uint64_t{1} << bits) - 1);
}

uint32_t WholeAt(const uint8_t *row, size_t x, WholeSamples form) {
    // 24 bits is left out on purpose of this branch: it goes to BitsAt, most significant byte
    // first, unlike the 24-bit floats that FloatSampleAt reads as little-endian.
    if (form.bits == 8 || form.bits == 16 || form.bits == 32)
        return static_cast<uint32_t>(LittleEndian(row + x * (form.bits / 8), form.bits / 8));
    return BitsAt(row, uint64_t{x} * form.bits, form.bits);
}

uint16_t Widen16(uint32_t sample, WholeSamples form) {
    const uint32_t bits = form.bits;
    // Flipping the top bit adds 2^(bits-1) within the sample's width: in 8 bits, 0x80 (-128)
    // becomes 0 and 0 becomes 0x80. The sample must have no bits set above its width.
    if (form.isSigned) sample ^= uint32_t{1} << (bits - 1);
    if (bits >= 16) return static_cast<uint16_t>(sample >> (bits - 16));
    uint32_t widened = 0;
    // Lays copies of the sample side by side from the top, the last one cut off by a right shift.
    // For 5 bits the shifts are left 11, 6 and 1, then right 4; the next, -9, would leave nothing
    // and ends the loop.
    for (int at = 16 - static_cast<int>(bits); at > -static_cast<int>(bits);
         at -= static_cast<int>(bits))
        widened |= at >= 0 ? sample << at : sample >> -at;
    return static_cast<uint16_t>(widened);
}

int32_t WidenedBytes(uint32_t bits) { return bits <= 8 ? 1 : 2; }

std::vector<uint8_t> WidenWhole(const std::vector<uint8_t> &stored, WholeSamples form,
                                size_t rows) {
    // Stored rows are rounded up to whole bytes, but the output is not padded: three 12-bit
    // samples take 5 bytes a row in and 6 out.
    const size_t rowBytes = (form.width * form.bits + 7) / 8, count = form.width * rows;
    std::vector<uint8_t> widened(count * static_cast<size_t>(WidenedBytes(form.bits)));
    if (form.bits <= 8) {
        // Every value once, then a look-up per sample.
        uint8_t byte[256];
        // Only the first 2^bits entries are filled, which covers each value WholeAt can return. An
        // unsigned 4-bit 0xA widens to 0xAAAA and is kept as 0xAA.
        for (uint32_t v = 0; v < (1u << form.bits); ++v)
            byte[v] = static_cast<uint8_t>(Widen16(v, form) >> 8);
        for (size_t y = 0, i = 0; y < rows; ++y)
            for (size_t x = 0; x < form.width; ++x, ++i)
                widened[i] = byte[form.bits == 8 ? stored[y * rowBytes + x]
                                                 : WholeAt(&stored[y * rowBytes], x, form)];
        return widened;
    }
    for (size_t y = 0, i = 0; y < rows; ++y)
        for (size_t x = 0; x < form.width; ++x, ++i) {
            const uint16_t v = Widen16(WholeAt(&stored[y * rowBytes], x, form), form);
            // Low byte first, whatever the host's order.
            widened[2 * i] = static_cast<uint8_t>(v),
                        widened[2 * i + 1] = static_cast<uint8_t>(v >> 8);
        }
    return widened;
}

namespace {

// A float of kExponentBits and kMantissaBits with a sign bit above them, in
// IEEE-754's layout and bias, as the float of the same value: every value of
// such a smaller format, its subnormals included, is exact in a float.
template <int kExponentBits, int kMantissaBits>
float SmallFloatToFloat(uint32_t bits) {
    constexpr uint32_t kExponentMask = (1u << kExponentBits) - 1;
    constexpr int kBias = (1 << (kExponentBits - 1)) - 1;
    constexpr int kShift = 23 - kMantissaBits;
    const uint32_t sign = (bits >> (kExponentBits + kMantissaBits) & 1u) << 31;
    const uint32_t exponent = (bits >> kMantissaBits) & kExponentMask;
    const uint32_t mantissa = bits & ((1u << kMantissaBits) - 1);
    if (exponent == 0) {  // zero and the subnormals: mantissa * 2^(1 - bias - mantissa bits)
        // These have no implied leading 1, so the bits cannot just be moved across. The smallest
        // half, mantissa 1, is 2^(1-15-10) = 2^-24. Negating keeps the sign of a zero.
        const float magnitude = std::ldexp(static_cast<float>(mantissa), 1 - kBias - kMantissaBits);
        return sign ? -magnitude : magnitude;
    }
    // All ones marks infinity or NaN and must map to the float's own all-ones exponent; rebiasing
    // would turn it into an ordinary number.
    if (exponent == kExponentMask)
        return std::bit_cast<float>(sign | 0x7F800000u | mantissa << kShift);
    // Swaps one bias for the other: the half 0xC000 has exponent 16, which becomes 16 + 127 - 15 =
    // 128, giving -2.0.
    return std::bit_cast<float>(sign | (exponent + 127 - kBias) << 23 | mantissa << kShift);
}

}  // namespace

float HalfToFloat(uint16_t half) { return SmallFloatToFloat<5, 10>(half); }

float Float24ToFloat(uint32_t bits) { return SmallFloatToFloat<7, 16>(bits); }

float NarrowToFloat(double value) {
    constexpr double kMax = std::numeric_limits<float>::max();
    // Tested first, as NaN fails each comparison below. Its payload is not carried over.
    if (std::isnan(value)) return std::numeric_limits<float>::quiet_NaN();
    // A double past the largest float would be no float value at all.
    if (std::fabs(value) > kMax)
        return value > 0 ? std::numeric_limits<float>::infinity()
                         : -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

float FloatAt(const uint8_t *bytes) {
    // Built from single bytes, so the address needs no alignment.
    return std::bit_cast<float>(static_cast<uint32_t>(LittleEndian(bytes, 4)));
}

void PutFloat(uint8_t *bytes, float value) {
    const auto word = std::bit_cast<uint32_t>(value);
    for (int b = 0; b < 4; ++b) bytes[b] = static_cast<uint8_t>(word >> (8 * b));
}

double FloatSampleAt(const uint8_t *plane, size_t i, uint32_t bits) {
    const uint64_t v = LittleEndian(plane + i * (bits / 8), bits / 8);
    switch (bits) {
        case 16:
            return HalfToFloat(static_cast<uint16_t>(v));
        case 24:
            return Float24ToFloat(static_cast<uint32_t>(v));
        case 32:
            return std::bit_cast<float>(static_cast<uint32_t>(v));
        // Any other width is read as a double, so bits must be 16, 24, 32 or 64.
        default:
            return std::bit_cast<double>(v);
    }
}

std::vector<uint8_t> WidenFloats(const std::vector<uint8_t> &stored, uint32_t bits, size_t count) {
    std::vector<uint8_t> widened(4 * count);
    for (size_t i = 0; i < count; ++i) {
        const double v = FloatSampleAt(stored.data(), i, bits);
        // Only doubles can lie outside the float range; the narrower forms were floats before
        // FloatSampleAt returned them, so the cast gives back the same value.
        PutFloat(&widened[4 * i], bits == 64 ? NarrowToFloat(v) : static_cast<float>(v));
    }
    return widened;
}

namespace {

// Every `stride`th sample of N bytes, `count` of them, into consecutive ones.
template <size_t N>
void CopyStrided(const uint8_t *from, uint32_t stride, uint8_t *to, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        std::memcpy(to + size_t{i} * N, from + size_t{i} * stride * N, N);
}

}  // namespace

void CopySamples(const uint8_t *from, uint64_t first, uint32_t stride, uint8_t *to, uint64_t at,
                 uint32_t count, uint32_t bits) {
    // Samples already copied; the loops below carry on from here.
    uint32_t i = 0;
    // A block copy works only for adjacent samples that start on a byte boundary on both sides.
    if (stride == 1 && first * bits % 8 == 0 && at * bits % 8 == 0) {
        const uint64_t bytes = uint64_t{count} * bits / 8;  // whole bytes, any partial one below
        std::memcpy(to + at * bits / 8, from + first * bits / 8, bytes);
        // Rounds down to whole samples. Five 12-bit samples are 60 bits: 7 bytes are copied and i
        // becomes 4, so the bit loop writes the fifth again in full. ORing its first 8 bits over
        // themselves changes nothing.
        i = static_cast<uint32_t>(bytes * 8 / bits);
    }
    if (bits % 8 == 0) {
        const uint8_t *source = from + (first + uint64_t{i} * stride) * (bits / 8);
        uint8_t *target = to + (at + i) * (bits / 8);
        switch (bits) {
            case 8:
                return CopyStrided<1>(source, stride, target, count - i);
            case 16:
                return CopyStrided<2>(source, stride, target, count - i);
            case 24:
                return CopyStrided<3>(source, stride, target, count - i);
            case 32:
                return CopyStrided<4>(source, stride, target, count - i);
            default:
                return CopyStrided<8>(source, stride, target, count - i);
        }
    }
    for (; i < count; ++i) {
        const uint64_t source = first + uint64_t{i} * stride, target = (at + i) * bits;
        const uint32_t value = BitsAt(from, source * bits, bits);
        // Sets ones and leaves zeros alone, so neighbours sharing a byte survive. The 4-bit value
        // 1010 at sample 1 ORs 0x0A into byte 0.
        for (uint32_t b = 0; b < bits; ++b)
            if (value >> (bits - 1 - b) & 1u)
                to[(target + b) / 8] |= static_cast<uint8_t>(0x80u >> ((target + b) % 8));
    }
}

YCbCrToRgb::YCbCrToRgb(const float luma[3], const float reference[6]) {
    const double lr = luma[0], lg = luma[1], lb = luma[2];
    // Lg divides the green terms, and white minus black divides each code below, so neither may be
    // zero.
    bool sound = std::isfinite(lr) && std::isfinite(lg) && std::isfinite(lb) && lg > 0;
    for (int i = 0; i < 6; ++i) sound = sound && std::isfinite(reference[i]);
    for (int i = 0; i < 6; i += 2) sound = sound && reference[i] != reference[i + 1];
    if (!sound)
        throw std::invalid_argument("YCbCr coefficients or reference values that give no colours");
    // Each term in 1/65536ths, bounded far beyond what a channel can show.
    const auto fixed = [](double v) {
        // The bound also keeps sums in range: three terms of 1e4 * 65536 come to about 1.97e9,
        // which with the rounding half still fits an int32_t.
        return static_cast<int32_t>(std::lround(std::clamp(v, -1e4, 1e4) * 65536));
    };
    for (int code = 0; code < 256; ++code) {
        const auto value = [&](int channel, double range) {
            const double black = reference[2 * channel], white = reference[2 * channel + 1];
            return (code - black) * range / (white - black);
        };
        // With a chroma black of 128 and white of 255 this is code - 128, so code 0 gives -128.
        const double y = value(0, 255), cb = value(1, 127), cr = value(2, 127);
        y_[code] = fixed(y);
        // Green is the formula with R and B written out in Y, Cb and Cr, which splits it into
        // three independent look-ups. Where the luma coefficients sum to 1, this term equals Y.
        yG_[code] = fixed((1 - lr - lb) * y / lg);
        crR_[code] = fixed((2 - 2 * lr) * cr);
        cbB_[code] = fixed((2 - 2 * lb) * cb);
        crG_[code] = fixed(-lr * (2 - 2 * lr) * cr / lg);
        cbG_[code] = fixed(-lb * (2 - 2 * lb) * cb / lg);
    }
}

void YCbCrToRgb::Convert(uint8_t *y, uint8_t *cb, uint8_t *cr, size_t count) const {
    const auto channel = [](int32_t v) {
        // Adding half before the shift rounds to the nearest: 1.5 is 98304, plus 32768 is 131072,
        // which gives 2. Bounding comes last, since sums may be negative or above 255.
        return static_cast<uint8_t>(std::clamp((v + 32768) >> 16, 0, 255));
    };
    for (size_t i = 0; i < count; ++i) {
        // The planes are overwritten in place, so all three channels are worked out before any is
        // stored.
        const uint8_t r = channel(y_[y[i]] + crR_[cr[i]]),
                      g = channel(yG_[y[i]] + cbG_[cb[i]] + crG_[cr[i]]),
                      b = channel(y_[y[i]] + cbB_[cb[i]]);
        y[i] = r, cb[i] = g, cr[i] = b;
    }
}

void ExpandSubsampled(const uint8_t *blocks, uint32_t blockWidth, uint32_t h, uint32_t v,
                      uint32_t columns, uint32_t rows, uint8_t *const to[3], size_t stride,
                      size_t at) {
    // A block cut off by the right edge is still stored whole, so the count rounds up: 5 pixels in
    // blocks of 2 take 3 blocks.
    const size_t blockBytes = size_t{h} * v + 2, across = (blockWidth + h - 1) / h;
    for (uint32_t row = 0; row < rows; ++row) {
        // The division must come first, as it picks the row of blocks: with v = 2, rows 2 and 3
        // both start at block row 1.
        const uint8_t *line = blocks + row / v * across * blockBytes;
        uint8_t *y = to[0] + at + row * stride, *cb = to[1] + at + row * stride,
                *cr = to[2] + at + row * stride;
        for (uint32_t x = 0; x < columns; ++x) {
            const uint8_t *block = line + x / h * blockBytes;
            // In 2 x 2 blocks, pixel 5 of row 3 lies in block 2 of block row 1, at Y code 1 * 2 +
            // 1 = 3; its Cb and Cr are bytes 4 and 5.
            y[x] = block[row % v * h + x % h];
            cb[x] = block[h * v];
            cr[x] = block[h * v + 1];
        }
    }
}

void LabBytes(double l, double a, double b, uint8_t *to) {
    const auto lightness = [](double v) {
        // NaN is caught first because clamp would let it through to the cast. L* 50 gives
        // floor(127.5 + 0.5) = 128.
        return std::isnan(v)
                   ? uint8_t{0}
                   : static_cast<uint8_t>(std::clamp(std::floor(v * 255 / 100 + 0.5), 0.0, 255.0));
    };
    const auto axis = [](double v) {
        // Bounded while still a double, so that infinities and huge values never reach the cast to
        // int.
        const int whole =
            std::isnan(v) ? 0 : static_cast<int>(std::clamp(std::floor(v + 0.5), -128.0, 127.0));
        // Byte 127 is never produced: 0 gives 128 and -1 gives 126. For -128 the sum is -1, which
        // max lifts to 0. A NaN axis counts as 0 and so gives 128.
        return static_cast<uint8_t>(whole >= 0 ? whole + 128 : std::max(whole + 127, 0));
    };
    to[0] = lightness(l), to[1] = axis(a), to[2] = axis(b);
}

}  // namespace rowdecode::cli
