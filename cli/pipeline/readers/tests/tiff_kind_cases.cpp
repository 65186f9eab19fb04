#include "tiff_kind_cases.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "float_cases.h"

namespace rowdecode::testing {
namespace {

// The byte that the job shows of a whole sample v of `bits` bits: the high
// byte of the 16-bit sample whose bit k (from the most significant) is bit
// k mod `bits` of v, taken in offset binary (its top bit flipped) when
// signed. (2 bits: 0, 85, 170, 255; 4 bits: steps of 17; 12 bits: v >> 4,
// since v << 4 | v >> 8 is the 16-bit sample decoded.)
uint8_t Shown(uint64_t v, uint32_t bits, bool isSigned) {
    if (isSigned) v ^= uint64_t{1} << (bits - 1);
    unsigned byte = 0;
    for (uint32_t k = 0; k < 8; ++k)
        byte = byte << 1 | static_cast<unsigned>((v >> (bits - 1 - k % bits)) & 1);
    return static_cast<uint8_t>(byte);
}
uint8_t ShownSample(const TiffImage &m, size_t s, size_t i) {
    return Shown(m.samples[s][i], m.bitsPerSample, m.sampleFormat == SAMPLEFORMAT_INT);
}

// ---- Floats of 16, 24, 32 and 64 bits.

// The byte of a float sample (its bits), from the shared table.
uint8_t FloatByte(uint64_t bits) {
    for (const FloatCase &c : kFloatCases)
        if (std::bit_cast<uint32_t>(c.sample) == bits) return c.byte;
    ADD_FAILURE() << "no such float sample";
    return 0;
}
Samples FloatSamples(std::mt19937 &random) {
    Samples samples(kPixels);
    for (uint64_t &s : samples)
        s = std::bit_cast<uint32_t>(kFloatCases[random() % std::size(kFloatCases)].sample);
    return samples;
}

// Halves (binary16 bits) and the bytes that they decode to, the exact ones of
// the float table and some that no float of that table is: a subnormal, the
// largest half below 1, 0.1 rounded, the smallest above 1, the largest finite.
struct Half {
    uint16_t bits;
    double value;
    uint8_t byte;
};
const Half kHalfs[] = {
    {0x0000, 0.0, 0},
    {0x8000, -0.0, 0},
    {0x3400, 0.25, 135},
    {0x3800, 0.5, 186},
    {0x3A00, 0.75, 223},
    {0x3C00, 1.0, 255},
    {0x3E00, 1.5, 255},
    {0x4400, 4.0, 255},
    {0x7C00, std::numeric_limits<double>::infinity(), 255},
    {0xB800, -0.5, 0},
    {0xFC00, -std::numeric_limits<double>::infinity(), 0},
    {0x7E00, std::nan(""), 0},
    {0x0001, 5.960464477539063e-08, 0},
    {0x0080, 7.62939453125e-06, 1},
    {0x3BFF, 0.99951171875, 254},
    {0x2E66, 0.0999755859375, 89},
    {0x3C01, 1.0009765625, 255},
    {0x7BFF, 65504.0, 255},
};

// Doubles: those of the float table, and two beyond the float range, which
// give the bytes of the infinities.
double Wide(uint64_t bits) { return std::bit_cast<double>(bits); }
Samples DoubleSamples(std::mt19937 &random) {
    constexpr size_t kFloats = std::size(kFloatCases);
    Samples samples(kPixels);
    for (uint64_t &s : samples) {
        const size_t k = random() % (kFloats + 2);
        s = std::bit_cast<uint64_t>(k == kFloats       ? 1e300
                                    : k == kFloats + 1 ? -1e300
                                                       : double{kFloatCases[k].sample});
    }
    return samples;
}
uint8_t DoubleByte(uint64_t bits) {
    const double v = Wide(bits);
    if (std::isnan(v)) return 0;
    const float f = v > 1e300 / 2    ? std::numeric_limits<float>::infinity()
                    : v < -1e300 / 2 ? -std::numeric_limits<float>::infinity()
                                     : static_cast<float>(v);
    return FloatByte(std::bit_cast<uint32_t>(f));
}

// 24-bit floats (sign, 7 exponent bits biased by 63, 16 mantissa bits), the
// byte that the job's curve gives each as colour (255 * v^(256/563) cut
// toward zero within 0..1) and as alpha (v * 255 rounded within 0..1).
struct Float24 {
    uint32_t bits;
    uint8_t colour, alpha;
};
const Float24 kFloat24s[] = {
    {.bits = 0x000000, .colour = 0, .alpha = 0},
    {.bits = 0x800000, .colour = 0, .alpha = 0},
    {.bits = 0x000001, .colour = 0, .alpha = 0},
    {.bits = 0x3D0000, .colour = 135, .alpha = 64},
    {.bits = 0x3E0000, .colour = 186, .alpha = 128},
    {.bits = 0x3E8000, .colour = 223, .alpha = 191},
    {.bits = 0x3EFFFF, .colour = 254, .alpha = 255},
    {.bits = 0x3F0000, .colour = 255, .alpha = 255},
    {.bits = 0x3F8000, .colour = 255, .alpha = 255},
    {.bits = 0x410000, .colour = 255, .alpha = 255},
    {.bits = 0xBE0000, .colour = 0, .alpha = 0},
    {.bits = 0x7F0000, .colour = 255, .alpha = 255},
    {.bits = 0xFF0000, .colour = 0, .alpha = 0},
    {.bits = 0x7F8000, .colour = 0, .alpha = 0},
};

// Samples drawn at random from a table of cases of other float sizes, and
// the case of a sample.
template <typename Case, size_t N>
Samples DrawnFrom(std::mt19937 &random, const Case (&table)[N]) {
    Samples samples(kPixels);
    for (uint64_t &s : samples) s = table[random() % N].bits;
    return samples;
}
template <typename Case, size_t N>
const Case &Find(const Case (&table)[N], uint64_t bits) {
    for (const Case &c : table)
        if (c.bits == bits) return c;
    throw std::logic_error("no such float sample");
}

TiffImage FloatPage(std::mt19937 &random, uint16_t photometric, int colours, int extra = 0,
                    uint16_t bits = 32) {
    TiffImage image{.width = kWidth,
                    .height = kHeight,
                    .photometric = photometric,
                    .bitsPerSample = bits,
                    .sampleFormat = SAMPLEFORMAT_IEEEFP,
                    .extraSamples = static_cast<uint16_t>(extra)};
    for (int s = 0; s < colours + extra; ++s)
        image.samples.push_back(bits == 16   ? DrawnFrom(random, kHalfs)
                                : bits == 24 ? DrawnFrom(random, kFloat24s)
                                : bits == 64 ? DoubleSamples(random)
                                             : FloatSamples(random));
    return image;
}
uint8_t FloatSampleByte(const TiffImage &m, size_t s, size_t i) {
    const uint64_t v = m.samples[s][i];
    switch (m.bitsPerSample) {
        case 16:
            return Find(kHalfs, v).byte;
        case 24:
            return Find(kFloat24s, v).colour;
        case 64:
            return DoubleByte(v);
        default:
            return FloatByte(v);
    }
}
// Grey of one colour sample, else RGB.
Rgba32 FloatColour(const TiffImage &m, size_t i) {
    if (m.samples.size() - m.extraSamples == 1) {
        const uint8_t v = FloatSampleByte(m, 0, i);
        return {v, v, v, 0};
    }
    return {FloatSampleByte(m, 0, i), FloatSampleByte(m, 1, i), FloatSampleByte(m, 2, i), 0};
}

// Float RGB premultiplied by alphas of 0, 0.5 and 1, so that every colour
// divided by its alpha is a value of the float table from 0 to 1.
TiffImage PremultipliedFloats(std::mt19937 &random) {
    TiffImage image = FloatPage(random, PHOTOMETRIC_RGB, 3, 1);
    image.extraType = EXTRASAMPLE_ASSOCALPHA;
    const float alphas[] = {0.0f, 0.5f, 1.0f}, colours[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
    for (size_t i = 0; i < kPixels; ++i) {
        const float a = alphas[random() % 3];
        image.samples[3][i] = std::bit_cast<uint32_t>(a);
        for (int c = 0; c < 3; ++c)
            image.samples[c][i] = std::bit_cast<uint32_t>(colours[random() % 5] * a);
    }
    return image;
}
Rgba32 UnpremultipliedFloats(const TiffImage &m, size_t i) {
    const float a = std::bit_cast<float>(static_cast<uint32_t>(m.samples[3][i]));
    const auto byte = [&](int c) {
        const float v = std::bit_cast<float>(static_cast<uint32_t>(m.samples[c][i]));
        return a == 0 ? uint8_t{0} : FloatByte(std::bit_cast<uint32_t>(v / a));
    };
    return {byte(0), byte(1), byte(2), 0};
}

// Min-is-white floats: 1 - v of samples v of the float table for which that
// is exact both ways, so that the kind's 1 - v gives a sample of the table.
TiffImage MinIsWhiteFloats(std::mt19937 &random) {
    TiffImage image = FloatPage(random, PHOTOMETRIC_MINISWHITE, 1);
    for (uint64_t &s : image.samples[0]) {
        float v = 0;
        do v = kFloatCases[random() % std::size(kFloatCases)].sample;
        while (1.0f - (1.0f - v) != v);
        s = std::bit_cast<uint32_t>(1.0f - v);
    }
    return image;
}
Rgba32 MinIsWhiteFloatColour(const TiffImage &m, size_t i) {
    const float v = std::bit_cast<float>(static_cast<uint32_t>(m.samples[0][i]));
    const uint8_t byte = FloatByte(std::bit_cast<uint32_t>(1.0f - v));
    return {byte, byte, byte, 0};
}

// ---- Whole samples.

Rgba32 Grey(const TiffImage &m, size_t i) {
    const uint8_t v = ShownSample(m, 0, i);
    return {v, v, v, 0};
}
Rgba32 InvertedGrey(const TiffImage &m, size_t i) {
    const auto v = static_cast<uint8_t>(255 - ShownSample(m, 0, i));
    return {v, v, v, 0};
}
Rgba32 Rgb(const TiffImage &m, size_t i) {
    return {ShownSample(m, 0, i), ShownSample(m, 1, i), ShownSample(m, 2, i), 0};
}

// Every channel is the smallest whole number not below X * K / 255, where X
// and K are the complements of the shown ink coverage.
Rgba32 Ink(const TiffImage &m, size_t i) {
    const auto channel = [&](size_t c) {
        return static_cast<uint8_t>(
            ((255 - ShownSample(m, c, i)) * (255 - ShownSample(m, 3, i)) + 254) / 255);
    };
    return {channel(0), channel(1), channel(2), 0};
}

// Each entry of the map to the nearest 8-bit value.
Rgba32 PaletteColour(const TiffImage &m, size_t i) {
    const size_t k = m.samples[0][i], n = m.colourMap.size() / 3;
    const auto entry = [&](size_t c) {
        return static_cast<uint8_t>(std::lround(m.colourMap[c * n + k] / 257.0));
    };
    return {entry(0), entry(1), entry(2), 0};
}

// ---- YCbCr.

// R, G and B of 8-bit YCbCr codes by TIFF's conversion with its default
// luma coefficients and reference black and white (chroma about 128).
std::array<double, 3> YCbCrChannels(uint64_t y, uint64_t cb, uint64_t cr) {
    constexpr double kLr = 0.299, kLg = 0.587, kLb = 0.114;
    const double r = static_cast<double>(y) + (2 - 2 * kLr) * (static_cast<double>(cr) - 128);
    const double b = static_cast<double>(y) + (2 - 2 * kLb) * (static_cast<double>(cb) - 128);
    return {r, (static_cast<double>(y) - kLr * r - kLb * b) / kLg, b};
}

// Pixels whose channels lie clear of halves, where a conversion computed
// less finely could round either way.
TiffImage YCbCrPage(std::mt19937 &random) {
    TiffImage image = RandomPage(random, PHOTOMETRIC_YCBCR, 8, 3);
    const auto clear = [](double v) { return std::abs(v - std::floor(v) - 0.5) > 0.01; };
    for (size_t i = 0; i < kPixels; ++i)
        while (!std::ranges::all_of(
            YCbCrChannels(image.samples[0][i], image.samples[1][i], image.samples[2][i]), clear))
            for (Samples &plane : image.samples) plane[i] = random() % 256;
    return image;
}

// Each channel to the nearest within 0..255.
Rgba32 YCbCrColour(const TiffImage &m, size_t i) {
    const std::array<double, 3> rgb =
        YCbCrChannels(m.samples[0][i], m.samples[1][i], m.samples[2][i]);
    const auto channel = [&](size_t c) {
        return static_cast<uint8_t>(std::lround(std::clamp(rgb[c], 0.0, 255.0)));
    };
    return {channel(0), channel(1), channel(2), 0};
}

// ---- L*a*b*.

// Colours of L*a*b*: L8 (TIFF's 8-bit L, 0..255 for L* 0..100) and whole a*
// and b*, and the sRGB colour that they convert to.
struct LabRow {
    uint8_t l;
    int a, b;
    Rgba32 rgb;
};
const LabRow kLab[] = {
    {.l = 0, .a = 0, .b = 0, .rgb = {0, 0, 0, 0}},
    {.l = 3, .a = 0, .b = 0, .rgb = {3, 3, 3, 0}},
    {.l = 8, .a = 0, .b = 0, .rgb = {10, 10, 10, 0}},
    {.l = 20, .a = 0, .b = 0, .rgb = {21, 21, 21, 0}},
    {.l = 21, .a = 0, .b = 0, .rgb = {23, 23, 23, 0}},
    {.l = 128, .a = 0, .b = 0, .rgb = {119, 119, 119, 0}},
    {.l = 255, .a = 0, .b = 0, .rgb = {255, 255, 255, 0}},
    {.l = 255, .a = -127, .b = -127, .rgb = {0, 255, 255, 0}},
    {.l = 255, .a = 127, .b = 127, .rgb = {255, 70, 0, 0}},
    {.l = 255, .a = 0, .b = 127, .rgb = {255, 251, 0, 0}},
    {.l = 0, .a = 127, .b = 127, .rgb = {132, 0, 0, 0}},
    {.l = 0, .a = -127, .b = -127, .rgb = {0, 64, 193, 0}},
};

// The stored a* or b* sample of a whole number from -128 to 127: 8-bit ones
// exactly; 16-bit ones in 1/256ths, off the whole number by less than half.
uint64_t LabStored(int value, bool icc, uint32_t bits, std::mt19937 &random) {
    if (bits == 8)
        return icc ? static_cast<uint64_t>(value + 128)
                   : static_cast<uint8_t>(static_cast<int8_t>(value));
    const int off =
        value == -128 ? static_cast<int>(random() % 128) : static_cast<int>(random() % 256) - 128;
    const int wide = value * 256 + off;
    return icc ? static_cast<uint64_t>(wide + 32768)
               : static_cast<uint16_t>(static_cast<int16_t>(wide));
}

// Pixels taken from the table; -127 is stored as -127 or as -128, which the
// command must decode as the nearest it can, -127. 16-bit L is L8 * 257;
// 32 bits are floats of the values, L* L8 * 100 / 255.
TiffImage LabPage(std::mt19937 &random, bool icc, uint16_t bits = 8) {
    const bool floats = bits == 32;
    TiffImage image{
        .width = kWidth,
        .height = kHeight,
        .photometric = static_cast<uint16_t>(icc ? PHOTOMETRIC_ICCLAB : PHOTOMETRIC_CIELAB),
        .bitsPerSample = bits,
        .sampleFormat = static_cast<uint16_t>(floats ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT)};
    image.samples.assign(3, Samples(kPixels));
    const auto floatBits = [](float v) { return uint64_t{std::bit_cast<uint32_t>(v)}; };
    for (size_t i = 0; i < kPixels; ++i) {
        const LabRow &row = kLab[random() % std::size(kLab)];
        const auto stored = [&](int v) {
            v = v == -127 && random() % 2 ? -128 : v;
            return floats ? floatBits(static_cast<float>(v)) : LabStored(v, icc, bits, random);
        };
        image.samples[0][i] = floats      ? floatBits(row.l * 100.0f / 255)
                              : bits == 8 ? row.l
                                          : row.l * 257u;
        image.samples[1][i] = stored(row.a);
        image.samples[2][i] = stored(row.b);
    }
    return image;
}

Rgba32 LabColour(const TiffImage &image, size_t i, bool icc) {
    const uint32_t bits = image.bitsPerSample;
    const bool floats = image.sampleFormat == SAMPLEFORMAT_IEEEFP;
    const auto stored = [&](int p) {
        return floats ? double{std::bit_cast<float>(static_cast<uint32_t>(image.samples[p][i]))}
                      : static_cast<double>(image.samples[p][i]);
    };
    const auto value = [&](int p) {
        return std::max(floats ? static_cast<int>(std::lround(stored(p)))
                               : LabValue(image.samples[p][i], icc, bits),
                        -127);
    };
    const auto l = static_cast<uint64_t>(
        std::lround(stored(0) * 255 / (floats ? 100 : (uint64_t{1} << bits) - 1)));
    for (const LabRow &row : kLab)
        if (row.l == l && row.a == value(1) && row.b == value(2)) return row.rgb;
    ADD_FAILURE() << "pixel " << i << " is in no row of the table";
    return {};
}
Rgba32 CieLab(const TiffImage &m, size_t i) { return LabColour(m, i, false); }
Rgba32 IccLab(const TiffImage &m, size_t i) { return LabColour(m, i, true); }

// ---- Alpha.

// The alpha byte of an extra sample: whole samples as their colour would
// show, floats from 0..1 rounded.
uint8_t AlphaByte(const TiffImage &m, size_t i) {
    const size_t s = m.samples.size() - m.extraSamples;
    const uint64_t v = m.samples[s][i];
    if (m.sampleFormat != SAMPLEFORMAT_IEEEFP) return ShownSample(m, s, i);
    if (m.bitsPerSample == 24) return Find(kFloat24s, v).alpha;
    const double a = m.bitsPerSample == 16 ? Find(kHalfs, v).value
                     : m.bitsPerSample == 64
                         ? Wide(v)
                         : double{std::bit_cast<float>(static_cast<uint32_t>(v))};
    return std::isnan(a) || a <= 0 ? 0 : a >= 1 ? 255 : static_cast<uint8_t>(std::lround(a * 255));
}

// What a pixel of a page with an alpha sample shows: the colour of the kind
// with that alpha, associated alpha divided out of the colour to the
// nearest (at most 255), and colour 0 where alpha is 0. (Floats are divided
// before the job's curve: their kind's colour does it; whole samples of more
// than 8 bits are divided before the job: Unassociated.)
Rgba32 WithAlpha(const TiffImage &m, size_t i, Rgba32 colour) {
    const uint8_t a = AlphaByte(m, i);
    if (m.extraType == EXTRASAMPLE_ASSOCALPHA && m.sampleFormat != SAMPLEFORMAT_IEEEFP &&
        m.bitsPerSample <= 8) {
        const auto divide = [&](uint8_t c) {
            return a == 0 ? uint8_t{0}
                          : static_cast<uint8_t>(std::lround(std::min(255.0, c * 255.0 / a)));
        };
        colour = {divide(colour.r), divide(colour.g), divide(colour.b), a};
    }
    colour.a = a;
    return colour;
}

// A page of whole samples of more than 8 bits with associated alpha, its
// colour samples divided by their alpha: both taken to 16 bits (12 bits as
// v << 4 | v >> 8, 32 bits by their high 16), c * 65535 / a rounded, at
// most 65535, 0 where alpha is 0; stored back in the page's bits so that
// their high byte is that of the quotient. Any other page as it is.
TiffImage Unassociated(TiffImage m) {
    const uint32_t bits = m.bitsPerSample;
    if (m.extraType != EXTRASAMPLE_ASSOCALPHA || !m.extraSamples ||
        m.sampleFormat != SAMPLEFORMAT_UINT || bits <= 8)
        return m;
    const auto to16 = [&](uint64_t v) {
        return bits == 12 ? v << 4 | v >> 8 : bits == 32 ? v >> 16 : v;
    };
    const size_t alpha = m.samples.size() - m.extraSamples;
    for (size_t c = 0; c < alpha; ++c)
        for (size_t i = 0; i < m.samples[c].size(); ++i) {
            const uint64_t a = to16(m.samples[alpha][i]);
            const uint64_t v =
                a == 0 ? 0 : std::min<uint64_t>(65535, (to16(m.samples[c][i]) * 65535 + a / 2) / a);
            m.samples[c][i] = bits == 12 ? v >> 4 : bits == 32 ? v << 16 : v;
        }
    return m;
}

// ---- The table.

TiffImage Whole(std::mt19937 &r, uint16_t photometric, uint16_t bits, int colours, int extra = 0,
                uint16_t format = SAMPLEFORMAT_UINT) {
    return RandomPage(r, photometric, bits, colours, extra, format);
}
TiffImage Associated(std::mt19937 &r, uint16_t photometric, uint16_t bits, int colours) {
    return RandomPage(r, photometric, bits, colours, 1, SAMPLEFORMAT_UINT, EXTRASAMPLE_ASSOCALPHA);
}
constexpr uint16_t kRgb = PHOTOMETRIC_RGB, kBlack = PHOTOMETRIC_MINISBLACK,
                   kWhite = PHOTOMETRIC_MINISWHITE, kInk = PHOTOMETRIC_SEPARATED,
                   kSigned = SAMPLEFORMAT_INT;

const TiffKindCase kKindCases[] = {
    {"Rgb1", [](auto &r) { return Whole(r, kRgb, 1, 3); }, Rgb},
    {"Rgb4", [](auto &r) { return Whole(r, kRgb, 4, 3); }, Rgb},
    {"Rgb8", [](auto &r) { return Whole(r, kRgb, 8, 3); }, Rgb},
    {"Rgb8Alpha", [](auto &r) { return Whole(r, kRgb, 8, 3, 1); }, Rgb},
    {"Rgb10Alpha", [](auto &r) { return Whole(r, kRgb, 10, 3, 1); }, Rgb},
    {"Rgb12", [](auto &r) { return Whole(r, kRgb, 12, 3); }, Rgb},
    {"Rgb16", [](auto &r) { return Whole(r, kRgb, 16, 3); }, Rgb},
    {"Rgb16AssociatedAlpha", [](auto &r) { return Associated(r, kRgb, 16, 3); }, Rgb},
    {"Rgb24", [](auto &r) { return Whole(r, kRgb, 24, 3); }, Rgb},
    {"Rgb32", [](auto &r) { return Whole(r, kRgb, 32, 3); }, Rgb},
    {"Rgb7Signed", [](auto &r) { return Whole(r, kRgb, 7, 3, 0, kSigned); }, Rgb},
    {"Rgb8SignedAlpha", [](auto &r) { return Whole(r, kRgb, 8, 3, 1, kSigned); }, Rgb},
    {"Rgb16Signed", [](auto &r) { return Whole(r, kRgb, 16, 3, 0, kSigned); }, Rgb},
    {"Rgb32Signed", [](auto &r) { return Whole(r, kRgb, 32, 3, 0, kSigned); }, Rgb},
    {"BitmapMinIsBlack", [](auto &r) { return Whole(r, kBlack, 1, 1); }, Grey},
    {"MinIsBlack2", [](auto &r) { return Whole(r, kBlack, 2, 1); }, Grey},
    {"MinIsBlack3", [](auto &r) { return Whole(r, kBlack, 3, 1); }, Grey},
    {"MinIsBlack4Alpha", [](auto &r) { return Whole(r, kBlack, 4, 1, 1); }, Grey},
    {"MinIsBlack5Alpha", [](auto &r) { return Whole(r, kBlack, 5, 1, 1); }, Grey},
    {"MinIsBlack8", [](auto &r) { return Whole(r, kBlack, 8, 1); }, Grey},
    {"MinIsBlack10", [](auto &r) { return Whole(r, kBlack, 10, 1); }, Grey},
    {"MinIsBlack12", [](auto &r) { return Whole(r, kBlack, 12, 1); }, Grey},
    {"MinIsBlack14Alpha", [](auto &r) { return Whole(r, kBlack, 14, 1, 1); }, Grey},
    {"MinIsBlack16", [](auto &r) { return Whole(r, kBlack, 16, 1); }, Grey},
    {"MinIsBlack24", [](auto &r) { return Whole(r, kBlack, 24, 1); }, Grey},
    {"MinIsBlack31", [](auto &r) { return Whole(r, kBlack, 31, 1); }, Grey},
    {"MinIsBlack32Alpha", [](auto &r) { return Whole(r, kBlack, 32, 1, 1); }, Grey},
    {"MinIsBlack8Signed", [](auto &r) { return Whole(r, kBlack, 8, 1, 0, kSigned); }, Grey},
    {"MinIsBlack16Signed", [](auto &r) { return Whole(r, kBlack, 16, 1, 0, kSigned); }, Grey},
    {"MinIsBlack32SignedAlpha", [](auto &r) { return Whole(r, kBlack, 32, 1, 1, kSigned); }, Grey},
    {"BitmapMinIsWhite", [](auto &r) { return Whole(r, kWhite, 1, 1); }, InvertedGrey},
    {"BitmapMinIsWhiteAlpha", [](auto &r) { return Whole(r, kWhite, 1, 1, 1); }, InvertedGrey},
    {"MinIsWhite2", [](auto &r) { return Whole(r, kWhite, 2, 1); }, InvertedGrey},
    {"MinIsWhite4", [](auto &r) { return Whole(r, kWhite, 4, 1); }, InvertedGrey},
    {"MinIsWhite6", [](auto &r) { return Whole(r, kWhite, 6, 1); }, InvertedGrey},
    {"MinIsWhite8", [](auto &r) { return Whole(r, kWhite, 8, 1); }, InvertedGrey},
    {"MinIsWhite12", [](auto &r) { return Whole(r, kWhite, 12, 1); }, InvertedGrey},
    {"MinIsWhite16Alpha", [](auto &r) { return Whole(r, kWhite, 16, 1, 1); }, InvertedGrey},
    {"MinIsWhite32", [](auto &r) { return Whole(r, kWhite, 32, 1); }, InvertedGrey},
    {"MinIsWhite16Signed", [](auto &r) { return Whole(r, kWhite, 16, 1, 0, kSigned); },
     InvertedGrey},
    {"Palette1", [](auto &r) { return PalettePage(r, 1); }, PaletteColour},
    {"Palette2", [](auto &r) { return PalettePage(r, 2); }, PaletteColour},
    {"Palette3", [](auto &r) { return PalettePage(r, 3); }, PaletteColour},
    {"Palette4", [](auto &r) { return PalettePage(r, 4); }, PaletteColour},
    {"Palette4Alpha", [](auto &r) { return PalettePage(r, 4, 1); }, PaletteColour},
    {"Palette6Alpha", [](auto &r) { return PalettePage(r, 6, 1); }, PaletteColour},
    {"Palette8", [](auto &r) { return PalettePage(r, 8); }, PaletteColour},
    {"Palette12Alpha", [](auto &r) { return PalettePage(r, 12, 1); }, PaletteColour},
    {"Palette16", [](auto &r) { return PalettePage(r, 16); }, PaletteColour},
    {"Cmyk1", [](auto &r) { return Whole(r, kInk, 1, 4); }, Ink},
    {"Cmyk8", [](auto &r) { return Whole(r, kInk, 8, 4); }, Ink},
    {"Cmyk8Alpha", [](auto &r) { return Whole(r, kInk, 8, 4, 1); }, Ink},
    {"Cmyk10Alpha", [](auto &r) { return Whole(r, kInk, 10, 4, 1); }, Ink},
    {"Cmyk16", [](auto &r) { return Whole(r, kInk, 16, 4); }, Ink},
    {"Cmyk16AssociatedAlpha", [](auto &r) { return Associated(r, kInk, 16, 4); }, Ink},
    {"Cmyk32", [](auto &r) { return Whole(r, kInk, 32, 4); }, Ink},
    {"CieLab8", [](auto &r) { return LabPage(r, false); }, CieLab},
    {"IccLab8", [](auto &r) { return LabPage(r, true); }, IccLab},
    {"CieLab16", [](auto &r) { return LabPage(r, false, 16); }, CieLab},
    {"IccLab16", [](auto &r) { return LabPage(r, true, 16); }, IccLab},
    {"CieLabFloat", [](auto &r) { return LabPage(r, false, 32); }, CieLab},
    // A Decode tag that gives a* and b* -128..127 over their codes makes
    // each code the ICC one.
    {"ItuLab8",
     [](auto &r) {
         TiffImage image = LabPage(r, true);
         image.photometric = PHOTOMETRIC_ITULAB;
         image.decode = {0, 100, -128, 127, -128, 127};
         return image;
     },
     IccLab},
    {"CieLab8Alpha",
     [](auto &r) {
         TiffImage image = LabPage(r, false);
         image.extraSamples = 1;
         image.samples.push_back(RandomPage(r, kBlack, 8, 1).samples[0]);
         return image;
     },
     CieLab},
    {"RgbHalf", [](auto &r) { return FloatPage(r, kRgb, 3, 0, 16); }, FloatColour},
    {"GreyHalfAlpha", [](auto &r) { return FloatPage(r, kBlack, 1, 1, 16); }, FloatColour},
    {"RgbFloat24", [](auto &r) { return FloatPage(r, kRgb, 3, 0, 24); }, FloatColour},
    {"GreyFloat24Alpha", [](auto &r) { return FloatPage(r, kBlack, 1, 1, 24); }, FloatColour},
    {"RgbFloat", [](auto &r) { return FloatPage(r, kRgb, 3); }, FloatColour},
    {"GreyFloatAlpha", [](auto &r) { return FloatPage(r, kBlack, 1, 1); }, FloatColour},
    {"RgbFloatAssociatedAlpha", PremultipliedFloats, UnpremultipliedFloats},
    {"RgbDoubleAlpha", [](auto &r) { return FloatPage(r, kRgb, 3, 1, 64); }, FloatColour},
    {"GreyDouble", [](auto &r) { return FloatPage(r, kBlack, 1, 0, 64); }, FloatColour},
    {"MinIsWhiteFloat", MinIsWhiteFloats, MinIsWhiteFloatColour},
    {"YCbCr8", YCbCrPage, YCbCrColour},
};

const TiffStorage kStorages[] = {
    {.name = "ContiguousStrips", .rowsPerStrip = 4},
    {.name = "SeparateStripsLzw",
     .separate = true,
     .rowsPerStrip = 5,
     .compression = COMPRESSION_LZW},
    {.name = "ContiguousTilesDeflate", .tileSide = 16, .compression = COMPRESSION_ADOBE_DEFLATE},
    {.name = "SeparateTilesPackBits",
     .separate = true,
     .tileSide = 16,
     .compression = COMPRESSION_PACKBITS},
    {.name = "BigEndianOneStripLzw", .compression = COMPRESSION_LZW, .bigEndian = true},
};

// Codecs and predictors for the kinds they are made for. (libtiff 4.5 does
// not give back the floats that it wrote with the floating-point predictor
// into a big-endian file, so that pair is left out.)
struct KindStorage {
    const char *kind;
    TiffStorage storage;
};
const KindStorage kKindStorages[] = {
    {"BitmapMinIsWhite",
     {.name = "StripsCcittGroup4", .rowsPerStrip = 6, .compression = COMPRESSION_CCITTFAX4}},
    {"BitmapMinIsWhite",
     {.name = "StripsCcittGroup3", .rowsPerStrip = 6, .compression = COMPRESSION_CCITTFAX3}},
    {"Rgb16",
     {.name = "LzwHorizontalPredictor",
      .rowsPerStrip = 3,
      .compression = COMPRESSION_LZW,
      .predictor = PREDICTOR_HORIZONTAL}},
    {"MinIsBlack8",
     {.name = "TilesDeflateHorizontalPredictor",
      .tileSide = 16,
      .compression = COMPRESSION_ADOBE_DEFLATE,
      .predictor = PREDICTOR_HORIZONTAL}},
    {"RgbFloat",
     {.name = "SeparateDeflateFloatPredictor",
      .separate = true,
      .rowsPerStrip = 7,
      .compression = COMPRESSION_ADOBE_DEFLATE,
      .predictor = PREDICTOR_FLOATINGPOINT}},
    {"GreyFloatAlpha",
     {.name = "TilesLzwFloatPredictor",
      .tileSide = 16,
      .compression = COMPRESSION_LZW,
      .predictor = PREDICTOR_FLOATINGPOINT}},
    {"YCbCr8", {.name = "JpegStrips", .rowsPerStrip = 16, .compression = COMPRESSION_JPEG}},
};

}  // namespace

TiffImage RandomPage(std::mt19937 &random, uint16_t photometric, uint16_t bits, int colours,
                     int extra, uint16_t format, uint16_t extraType) {
    TiffImage image{.width = kWidth,
                    .height = kHeight,
                    .photometric = photometric,
                    .bitsPerSample = bits,
                    .sampleFormat = format,
                    .extraSamples = static_cast<uint16_t>(extra),
                    .extraType = extraType};
    for (int s = 0; s < colours + extra; ++s) {
        Samples samples(kPixels);
        for (uint64_t &v : samples)
            v = (uint64_t{random()} << 32 | random()) & ((uint64_t{1} << bits) - 1);
        image.samples.push_back(samples);
    }
    return image;
}

TiffImage PalettePage(std::mt19937 &random, uint16_t bits, int extra) {
    TiffImage image = RandomPage(random, PHOTOMETRIC_PALETTE, bits, 1, extra);
    for (size_t i = 0; i < 3 * (size_t{1} << bits); ++i)
        image.colourMap.push_back(static_cast<uint16_t>(random()));
    return image;
}

int LabValue(uint64_t stored, bool icc, uint32_t bits) {
    if (bits == 8)
        return icc ? static_cast<int>(stored) - 128
                   : static_cast<int8_t>(static_cast<uint8_t>(stored));
    const int wide = icc ? static_cast<int>(stored) - 32768
                         : static_cast<int16_t>(static_cast<uint16_t>(stored));
    return static_cast<int>(std::floor(wide / 256.0 + 0.5));
}

void PrintTo(const TiffKindCase &kind, std::ostream *os) { *os << kind.name; }

std::span<const TiffKindCase> KindCases() { return kKindCases; }

const TiffKindCase &FindKindCase(std::string_view name) {
    for (const TiffKindCase &kind : kKindCases)
        if (kind.name == name) return kind;
    throw std::logic_error("no kind " + std::string(name));
}

std::span<const TiffStorage> TiffStorages() { return kStorages; }

std::vector<TiffStorage> StoragesOf(const TiffKindCase &kind) {
    std::vector<TiffStorage> storages(std::begin(kStorages), std::end(kStorages));
    for (const KindStorage &k : kKindStorages)
        if (k.kind == std::string_view(kind.name)) storages.push_back(k.storage);
    return storages;
}

TiffImage MakePage(const TiffKindCase &kind) {
    std::mt19937 random(static_cast<uint32_t>(std::hash<std::string>()(kind.name)));
    return kind.make(random);
}

std::vector<Rgba32> KindPixels(const TiffKindCase &kind, const TiffImage &page, uint8_t alpha) {
    const TiffImage shown = Unassociated(page);
    std::vector<Rgba32> pixels;
    for (size_t i = 0; i < kPixels; ++i) {
        Rgba32 pixel = kind.colour(shown, i);
        pixel.a = alpha;
        pixels.push_back(page.extraSamples ? WithAlpha(page, i, pixel) : pixel);
    }
    return pixels;
}

std::vector<Rgba32> StoredPixels(const TiffKindCase &kind, const TiffImage &page,
                                 const TiffStorage &storage, const std::string &path,
                                 uint8_t alpha) {
    if (storage.compression != COMPRESSION_JPEG) return KindPixels(kind, page, alpha);
    std::vector<Rgba32> pixels = LibtiffRgba(path);
    for (Rgba32 &pixel : pixels) pixel.a = alpha;
    return pixels;
}

}  // namespace rowdecode::testing
