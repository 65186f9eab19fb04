// The decode command on TIFF images that the tests write through libtiff:
// every kind of pixel data it reads, in every storage layout, against pixels
// worked out from the kinds' rules; then the kinds and files it refuses.
#include <algorithm>
#include <bit>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <stdexcept>

#include "cli_fixture.h"
#include "tiff_writer.h"

namespace rowdecode::testing {
namespace {

using Pixels = std::vector<Rgba32>;
using Samples = std::vector<uint64_t>;

// Not a multiple of the 16-pixel tiles, of 8 bits, nor of the strips.
constexpr uint32_t kWidth = 37, kHeight = 21, kPixels = kWidth * kHeight;
constexpr uint8_t kAlpha = 200;  // given as --alpha: extra samples must not show

const Rgba32 kBlack{0, 0, 0, kAlpha}, kWhite{255, 255, 255, kAlpha};

Samples RandomSamples(std::mt19937 &random, uint32_t bits) {
    Samples samples(kPixels);
    for (uint64_t &s : samples) s = random() & ((uint64_t{1} << bits) - 1);
    return samples;
}

// The byte that a whole sample of `bits` bits shows: samples under 8 bits
// scaled to 0..255 (2 bits: 0, 85, 170, 255; 4 bits: steps of 17), longer
// ones by their high byte (12 bits: v >> 4, since v << 4 | v >> 8 is the
// 16-bit sample decoded).
uint8_t High(uint64_t sample, uint32_t bits) {
    if (bits < 8) return static_cast<uint8_t>(sample * 255 / ((1u << bits) - 1));
    return static_cast<uint8_t>(sample >> (bits - 8));
}

// Floats and the bytes they decode to: 255 * v^(256/563) cut toward zero
// inside 0..1, 255 from 1 upward, 0 for 0, negatives and NaN.
const std::pair<float, uint8_t> kFloats[] = {
    {0.0f, 0},   {-0.0f, 0},  {1e-6f, 0},   {1e-5f, 1},    {0.1f, 89},
    {0.25f, 135}, {0.5f, 186}, {0.75f, 223}, {std::nextafter(1.0f, 0.0f), 254},
    {1.0f, 255}, {1.5f, 255}, {4.0f, 255},  {std::numeric_limits<float>::infinity(), 255},
    {-0.5f, 0},  {-std::numeric_limits<float>::infinity(), 0},
    {std::numeric_limits<float>::quiet_NaN(), 0},
};

// Halves (binary16 bits) and the bytes that they decode to, the exact ones of
// kFloats and some that no float of that table is: a subnormal, the largest
// half below 1, 0.1 rounded, the smallest above 1, the largest finite.
uint8_t FloatByte(uint64_t bits) {
    for (const auto &[value, byte] : kFloats)
        if (std::bit_cast<uint32_t>(value) == bits) return byte;
    ADD_FAILURE() << "no such float sample";
    return 0;
}

struct Half {
    uint16_t bits;
    double value;
    uint8_t byte;
};
const Half kHalfs[] = {
    {0x0000, 0.0, 0},     {0x8000, -0.0, 0},   {0x3400, 0.25, 135}, {0x3800, 0.5, 186},
    {0x3A00, 0.75, 223},  {0x3C00, 1.0, 255},  {0x3E00, 1.5, 255},  {0x4400, 4.0, 255},
    {0x7C00, std::numeric_limits<double>::infinity(), 255},         {0xB800, -0.5, 0},
    {0xFC00, -std::numeric_limits<double>::infinity(), 0},          {0x7E00, std::nan(""), 0},
    {0x0001, 5.960464477539063e-08, 0}, {0x0080, 7.62939453125e-06, 1}, {0x3BFF, 0.99951171875, 254},
    {0x2E66, 0.0999755859375, 89},      {0x3C01, 1.0009765625, 255},    {0x7BFF, 65504.0, 255},
};

Samples HalfSamples(std::mt19937 &random) {
    Samples samples(kPixels);
    for (uint64_t &s : samples) s = kHalfs[random() % std::size(kHalfs)].bits;
    return samples;
}

const Half &FindHalf(uint64_t bits) {
    for (const Half &half : kHalfs)
        if (half.bits == bits) return half;
    throw std::logic_error("no such half sample");
}

// Doubles: those of kFloats, and two beyond the float range, which give the
// bytes of the infinities.
double Wide(uint64_t bits) { return std::bit_cast<double>(bits); }
Samples DoubleSamples(std::mt19937 &random) {
    Samples samples(kPixels);
    for (uint64_t &s : samples) {
        const size_t k = random() % (std::size(kFloats) + 2);
        s = std::bit_cast<uint64_t>(k == std::size(kFloats)       ? 1e300
                                    : k == std::size(kFloats) + 1 ? -1e300
                                                                  : double{kFloats[k].first});
    }
    return samples;
}
uint8_t DoubleByte(uint64_t bits) {
    const double v = Wide(bits);
    return std::isnan(v) ? 0 : FloatByte(std::bit_cast<uint32_t>(v > 1e300 / 2 ? std::numeric_limits<float>::infinity()
                                                                  : v < -1e300 / 2 ? -std::numeric_limits<float>::infinity()
                                                                                   : static_cast<float>(v)));
}

Samples FloatSamples(std::mt19937 &random) {
    Samples samples(kPixels);
    for (uint64_t &s : samples) s = std::bit_cast<uint32_t>(kFloats[random() % std::size(kFloats)].first);
    return samples;
}

// Every channel is the smallest whole number not below X * K / 255, where X
// and K are the complements of the ink coverage.
uint8_t InkChannel(uint64_t ink, uint64_t black) {
    return static_cast<uint8_t>(((255 - ink) * (255 - black) + 254) / 255);
}

// L8 (TIFF's 8-bit L, 0..255 for L* 0..100), a*, b*, then r, g, b.
struct LabRow {
    uint8_t l;
    int a, b;
    Rgba32 rgb;
};
const LabRow kLab[] = {
    {0, 0, 0, {0, 0, 0, kAlpha}},         {3, 0, 0, {3, 3, 3, kAlpha}},
    {8, 0, 0, {10, 10, 10, kAlpha}},      {20, 0, 0, {21, 21, 21, kAlpha}},
    {21, 0, 0, {23, 23, 23, kAlpha}},     {128, 0, 0, {119, 119, 119, kAlpha}},
    {255, 0, 0, {255, 255, 255, kAlpha}}, {255, -127, -127, {0, 255, 255, kAlpha}},
    {255, 127, 127, {255, 70, 0, kAlpha}}, {255, 0, 127, {255, 251, 0, kAlpha}},
    {0, 127, 127, {132, 0, 0, kAlpha}},   {0, -127, -127, {0, 64, 193, kAlpha}},
};

// The stored a* or b* sample of a whole number from -128 to 127: 8-bit ones
// exactly; 16-bit ones in 1/256ths, off the whole number by less than half.
uint64_t LabStored(int value, bool icc, uint32_t bits, std::mt19937 &random) {
    if (bits == 8) return icc ? static_cast<uint64_t>(value + 128) : static_cast<uint8_t>(static_cast<int8_t>(value));
    const int off = value == -128 ? static_cast<int>(random() % 128) : static_cast<int>(random() % 256) - 128;
    const int wide = value * 256 + off;
    return icc ? static_cast<uint64_t>(wide + 32768) : static_cast<uint16_t>(static_cast<int16_t>(wide));
}
// The whole number that a stored a* or b* sample holds, to the nearest.
int LabValue(uint64_t stored, bool icc, uint32_t bits) {
    if (bits == 8) return icc ? static_cast<int>(stored) - 128 : static_cast<int8_t>(static_cast<uint8_t>(stored));
    const int wide = icc ? static_cast<int>(stored) - 32768 : static_cast<int16_t>(static_cast<uint16_t>(stored));
    return static_cast<int>(std::floor(wide / 256.0 + 0.5));
}

// Pixels taken from the table; -127 is stored as -127 or as -128, which the
// command must decode as the nearest it can, -127. 16-bit L is L8 * 257.
TiffImage LabImage(std::mt19937 &random, bool icc, uint16_t bits = 8) {
    TiffImage image{.width = kWidth, .height = kHeight,
                    .photometric = static_cast<uint16_t>(icc ? PHOTOMETRIC_ICCLAB : PHOTOMETRIC_CIELAB),
                    .bitsPerSample = bits};
    image.samples.assign(3, Samples(kPixels));
    for (size_t i = 0; i < kPixels; ++i) {
        const LabRow &row = kLab[random() % std::size(kLab)];
        const auto stored = [&](int v) { return LabStored(v == -127 && random() % 2 ? -128 : v, icc, bits, random); };
        image.samples[0][i] = bits == 8 ? row.l : row.l * 257u;
        image.samples[1][i] = stored(row.a);
        image.samples[2][i] = stored(row.b);
    }
    return image;
}

Rgba32 LabPixel(const TiffImage &image, size_t i, bool icc) {
    const uint32_t bits = image.bitsPerSample;
    const auto value = [&](int p) { return std::max(LabValue(image.samples[p][i], icc, bits), -127); };
    const auto l = static_cast<uint64_t>(std::lround(static_cast<double>(image.samples[0][i]) * 255 / ((1 << bits) - 1)));
    for (const LabRow &row : kLab)
        if (row.l == l && row.a == value(1) && row.b == value(2)) return row.rgb;
    ADD_FAILURE() << "pixel " << i << " is in no row of the table";
    return {};
}

// One kind of pixel data: how to make a page of it, and the pixel that each
// of its pixels must decode to.
struct Kind {
    const char *name;
    std::function<TiffImage(std::mt19937 &)> make;
    std::function<Rgba32(const TiffImage &, size_t)> expect;
};

// A page of random samples of `bits` bits: `colours` samples per pixel and
// `extra` extra ones of the given type.
TiffImage Random(std::mt19937 &random, uint16_t photometric, uint16_t bits, int colours, int extra = 0,
                 uint16_t extraType = EXTRASAMPLE_UNASSALPHA) {
    TiffImage image{.width = kWidth, .height = kHeight, .photometric = photometric, .bitsPerSample = bits};
    image.extraSamples = static_cast<uint16_t>(extra);
    image.extraType = extraType;
    for (int s = 0; s < colours + extra; ++s) image.samples.push_back(RandomSamples(random, bits));
    return image;
}

TiffImage Palette(std::mt19937 &random, uint16_t bits, int extra = 0) {
    TiffImage image = Random(random, PHOTOMETRIC_PALETTE, bits, 1, extra);
    for (size_t i = 0; i < 3 * (size_t{1} << bits); ++i)
        image.colourMap.push_back(static_cast<uint16_t>(random()));
    return image;
}

// Floats of 16, 32 or 64 bits.
TiffImage Floats(std::mt19937 &random, uint16_t photometric, int colours, int extra = 0, uint16_t bits = 32) {
    TiffImage image{.width = kWidth, .height = kHeight, .photometric = photometric, .bitsPerSample = bits,
                    .sampleFormat = SAMPLEFORMAT_IEEEFP};
    image.extraSamples = static_cast<uint16_t>(extra);
    for (int s = 0; s < colours + extra; ++s)
        image.samples.push_back(bits == 16 ? HalfSamples(random) : bits == 64 ? DoubleSamples(random) : FloatSamples(random));
    return image;
}
uint8_t FloatSampleByte(const TiffImage &m, size_t plane, size_t i) {
    const uint64_t s = m.samples[plane][i];
    return m.bitsPerSample == 16 ? FindHalf(s).byte : m.bitsPerSample == 64 ? DoubleByte(s) : FloatByte(s);
}
Rgba32 FloatRgb(const TiffImage &m, size_t i) {
    return {FloatSampleByte(m, 0, i), FloatSampleByte(m, 1, i), FloatSampleByte(m, 2, i), kAlpha};
}
Rgba32 FloatGrey(const TiffImage &m, size_t i) {
    const uint8_t v = FloatSampleByte(m, 0, i);
    return {v, v, v, kAlpha};
}

Rgba32 Rgb(const TiffImage &m, size_t i) {
    const uint32_t bits = m.bitsPerSample;
    return {High(m.samples[0][i], bits), High(m.samples[1][i], bits), High(m.samples[2][i], bits), kAlpha};
}
Rgba32 GreyOf(uint8_t v) { return {v, v, v, kAlpha}; }
Rgba32 MinIsBlack(const TiffImage &m, size_t i) { return GreyOf(High(m.samples[0][i], m.bitsPerSample)); }
Rgba32 MinIsWhite(const TiffImage &m, size_t i) {
    return GreyOf(static_cast<uint8_t>(255 - High(m.samples[0][i], m.bitsPerSample)));
}
// A 16-bit colour map entry to the nearest 8-bit value.
uint8_t MapEntry(uint16_t v) { return static_cast<uint8_t>(std::lround(v / 257.0)); }
Rgba32 PaletteColour(const TiffImage &m, size_t i) {
    const size_t k = m.samples[0][i], n = m.colourMap.size() / 3;
    return {MapEntry(m.colourMap[k]), MapEntry(m.colourMap[n + k]), MapEntry(m.colourMap[2 * n + k]), kAlpha};
}
Rgba32 Ink(const TiffImage &m, size_t i) {
    const Samples *s = m.samples.data();
    const uint32_t bits = m.bitsPerSample;
    const auto channel = [&](int c) { return InkChannel(High(s[c][i], bits), High(s[3][i], bits)); };
    return {channel(0), channel(1), channel(2), kAlpha};
}
Rgba32 CieLab(const TiffImage &m, size_t i) { return LabPixel(m, i, false); }
Rgba32 IccLab(const TiffImage &m, size_t i) { return LabPixel(m, i, true); }

// The alpha byte of an extra sample: whole samples under 8 bits scaled to
// 0..255, longer ones by their high byte, floats from 0..1 rounded.
uint8_t AlphaByte(const TiffImage &m, uint64_t s) {
    const uint32_t bits = m.bitsPerSample;
    if (m.sampleFormat != SAMPLEFORMAT_IEEEFP) return High(s, bits);
    const double v = bits == 16 ? FindHalf(s).value
                     : bits == 64 ? Wide(s)
                                  : double{std::bit_cast<float>(static_cast<uint32_t>(s))};
    return std::isnan(v) || v <= 0 ? 0 : v >= 1 ? 255 : static_cast<uint8_t>(std::lround(v * 255));
}

// What a pixel of a page with an alpha sample shows: the colour of the kind
// with that alpha, associated alpha divided out of the colour to the
// nearest (at most 255), and colour 0 where alpha is 0. (Floats are divided
// before the job's curve: their kind's expectation does it; whole samples
// of more than 8 bits are divided before the job: Unassociated.)
Rgba32 WithAlpha(const TiffImage &m, size_t i, Rgba32 colour) {
    const uint8_t a = AlphaByte(m, m.samples[m.samples.size() - m.extraSamples][i]);
    if (m.extraType == EXTRASAMPLE_ASSOCALPHA && m.sampleFormat != SAMPLEFORMAT_IEEEFP && m.bitsPerSample <= 8) {
        const auto divide = [&](uint8_t c) {
            return a == 0 ? uint8_t{0} : static_cast<uint8_t>(std::lround(std::min(255.0, c * 255.0 / a)));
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
    if (m.extraType != EXTRASAMPLE_ASSOCALPHA || !m.extraSamples || m.sampleFormat != SAMPLEFORMAT_UINT || bits <= 8)
        return m;
    const auto to16 = [&](uint64_t v) { return bits == 12 ? v << 4 | v >> 8 : bits == 32 ? v >> 16 : v; };
    const size_t alpha = m.samples.size() - m.extraSamples;
    for (size_t c = 0; c < alpha; ++c)
        for (size_t i = 0; i < m.samples[c].size(); ++i) {
            const uint64_t a = to16(m.samples[alpha][i]);
            const uint64_t v = a == 0 ? 0 : std::min<uint64_t>(65535, (to16(m.samples[c][i]) * 65535 + a / 2) / a);
            m.samples[c][i] = bits == 12 ? v >> 4 : bits == 32 ? v << 16 : v;
        }
    return m;
}

// Float RGB premultiplied by alphas of 0, 0.5 and 1, so that every
// colour divided by its alpha is a value of kFloats from 0 to 1.
TiffImage PremultipliedFloats(std::mt19937 &random) {
    TiffImage image = Floats(random, PHOTOMETRIC_RGB, 3, 1);
    image.extraType = EXTRASAMPLE_ASSOCALPHA;
    const float alphas[] = {0.0f, 0.5f, 1.0f}, colours[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
    for (size_t i = 0; i < kPixels; ++i) {
        const float a = alphas[random() % 3];
        image.samples[3][i] = std::bit_cast<uint32_t>(a);
        for (int c = 0; c < 3; ++c) image.samples[c][i] = std::bit_cast<uint32_t>(colours[random() % 5] * a);
    }
    return image;
}
Rgba32 UnpremultipliedFloats(const TiffImage &m, size_t i) {
    const float a = std::bit_cast<float>(static_cast<uint32_t>(m.samples[3][i]));
    const auto byte = [&](int c) {
        const float v = std::bit_cast<float>(static_cast<uint32_t>(m.samples[c][i]));
        return a == 0 ? uint8_t{0} : FloatByte(std::bit_cast<uint32_t>(v / a));
    };
    return {byte(0), byte(1), byte(2), kAlpha};
}

const Kind kKinds[] = {
    {"Rgb8", [](auto &r) { return Random(r, PHOTOMETRIC_RGB, 8, 3); }, Rgb},
    {"Rgb16", [](auto &r) { return Random(r, PHOTOMETRIC_RGB, 16, 3); }, Rgb},
    {"Rgb12", [](auto &r) { return Random(r, PHOTOMETRIC_RGB, 12, 3); }, Rgb},
    {"Rgb32", [](auto &r) { return Random(r, PHOTOMETRIC_RGB, 32, 3); }, Rgb},
    {"Rgb8Alpha", [](auto &r) { return Random(r, PHOTOMETRIC_RGB, 8, 3, 1); }, Rgb},
    {"Rgb16AssociatedAlpha", [](auto &r) { return Random(r, PHOTOMETRIC_RGB, 16, 3, 1, EXTRASAMPLE_ASSOCALPHA); }, Rgb},
    {"MinIsBlack8", [](auto &r) { return Random(r, PHOTOMETRIC_MINISBLACK, 8, 1); }, MinIsBlack},
    {"MinIsBlack16", [](auto &r) { return Random(r, PHOTOMETRIC_MINISBLACK, 16, 1); }, MinIsBlack},
    {"MinIsBlack2", [](auto &r) { return Random(r, PHOTOMETRIC_MINISBLACK, 2, 1); }, MinIsBlack},
    {"MinIsBlack4Alpha", [](auto &r) { return Random(r, PHOTOMETRIC_MINISBLACK, 4, 1, 1); }, MinIsBlack},
    {"MinIsBlack12", [](auto &r) { return Random(r, PHOTOMETRIC_MINISBLACK, 12, 1); }, MinIsBlack},
    {"MinIsBlack32Alpha", [](auto &r) { return Random(r, PHOTOMETRIC_MINISBLACK, 32, 1, 1); }, MinIsBlack},
    {"MinIsWhite8", [](auto &r) { return Random(r, PHOTOMETRIC_MINISWHITE, 8, 1); }, MinIsWhite},
    {"MinIsWhite16Alpha", [](auto &r) { return Random(r, PHOTOMETRIC_MINISWHITE, 16, 1, 1); }, MinIsWhite},
    {"MinIsWhite2", [](auto &r) { return Random(r, PHOTOMETRIC_MINISWHITE, 2, 1); }, MinIsWhite},
    {"MinIsWhite4", [](auto &r) { return Random(r, PHOTOMETRIC_MINISWHITE, 4, 1); }, MinIsWhite},
    {"MinIsWhite12", [](auto &r) { return Random(r, PHOTOMETRIC_MINISWHITE, 12, 1); }, MinIsWhite},
    {"MinIsWhite32", [](auto &r) { return Random(r, PHOTOMETRIC_MINISWHITE, 32, 1); }, MinIsWhite},
    {"BitmapMinIsWhite", [](auto &r) { return Random(r, PHOTOMETRIC_MINISWHITE, 1, 1); },
     [](const TiffImage &m, size_t i) { return m.samples[0][i] ? kBlack : kWhite; }},
    {"BitmapMinIsBlack", [](auto &r) { return Random(r, PHOTOMETRIC_MINISBLACK, 1, 1); },
     [](const TiffImage &m, size_t i) { return m.samples[0][i] ? kWhite : kBlack; }},
    {"BitmapMinIsWhiteAlpha", [](auto &r) { return Random(r, PHOTOMETRIC_MINISWHITE, 1, 1, 1); },
     [](const TiffImage &m, size_t i) { return m.samples[0][i] ? kBlack : kWhite; }},
    {"Palette1", [](auto &r) { return Palette(r, 1); }, PaletteColour},
    {"Palette2", [](auto &r) { return Palette(r, 2); }, PaletteColour},
    {"Palette4", [](auto &r) { return Palette(r, 4); }, PaletteColour},
    {"Palette4Alpha", [](auto &r) { return Palette(r, 4, 1); }, PaletteColour},
    {"Palette8", [](auto &r) { return Palette(r, 8); }, PaletteColour},
    {"Cmyk8", [](auto &r) { return Random(r, PHOTOMETRIC_SEPARATED, 8, 4); }, Ink},
    {"Cmyk8Alpha", [](auto &r) { return Random(r, PHOTOMETRIC_SEPARATED, 8, 4, 1); }, Ink},
    {"Cmyk16", [](auto &r) { return Random(r, PHOTOMETRIC_SEPARATED, 16, 4); }, Ink},
    {"Cmyk16AssociatedAlpha", [](auto &r) { return Random(r, PHOTOMETRIC_SEPARATED, 16, 4, 1, EXTRASAMPLE_ASSOCALPHA); }, Ink},
    {"CieLab8", [](auto &r) { return LabImage(r, false); }, CieLab},
    {"IccLab8", [](auto &r) { return LabImage(r, true); }, IccLab},
    {"CieLab16", [](auto &r) { return LabImage(r, false, 16); }, CieLab},
    {"IccLab16", [](auto &r) { return LabImage(r, true, 16); }, IccLab},
    {"CieLab8Alpha", [](auto &r) {
         TiffImage image = LabImage(r, false);
         image.extraSamples = 1;
         image.samples.push_back(RandomSamples(r, 8));
         return image;
     }, CieLab},
    {"RgbFloat", [](auto &r) { return Floats(r, PHOTOMETRIC_RGB, 3); }, FloatRgb},
    {"GreyFloatAlpha", [](auto &r) { return Floats(r, PHOTOMETRIC_MINISBLACK, 1, 1); }, FloatGrey},
    {"RgbHalf", [](auto &r) { return Floats(r, PHOTOMETRIC_RGB, 3, 0, 16); }, FloatRgb},
    {"GreyHalfAlpha", [](auto &r) { return Floats(r, PHOTOMETRIC_MINISBLACK, 1, 1, 16); }, FloatGrey},
    {"RgbDoubleAlpha", [](auto &r) { return Floats(r, PHOTOMETRIC_RGB, 3, 1, 64); }, FloatRgb},
    {"GreyDouble", [](auto &r) { return Floats(r, PHOTOMETRIC_MINISBLACK, 1, 0, 64); }, FloatGrey},
    {"RgbFloatAssociatedAlpha", PremultipliedFloats, UnpremultipliedFloats},
};

const TiffStorage kStorages[] = {
    {"ContiguousStrips", false, 0, 4},
    {"SeparateStripsLzw", true, 0, 5, COMPRESSION_LZW},
    {"ContiguousTilesDeflate", false, 16, 0, COMPRESSION_ADOBE_DEFLATE},
    {"SeparateTilesPackBits", true, 16, 0, COMPRESSION_PACKBITS},
    {"BigEndianOneStripLzw", false, 0, 0, COMPRESSION_LZW, PREDICTOR_NONE, true},
};

struct KindInStorage {
    const Kind *kind;
    TiffStorage storage;
};

void PrintTo(const KindInStorage &c, std::ostream *os) { *os << c.kind->name << " " << c.storage.name; }

const Kind &FindKind(std::string_view name) {
    for (const Kind &kind : kKinds)
        if (kind.name == name) return kind;
    throw std::logic_error("no kind " + std::string(name));
}

// Every kind in every storage, then codecs and predictors for the kinds they
// are made for. (libtiff 4.5 does not give back the floats that it wrote with
// the floating-point predictor into a big-endian file, so that pair is left
// out.)
std::vector<KindInStorage> AllCases() {
    std::vector<KindInStorage> cases;
    for (const Kind &kind : kKinds)
        for (const TiffStorage &storage : kStorages) cases.push_back({&kind, storage});
    cases.push_back({&FindKind("BitmapMinIsWhite"), {"StripsCcittGroup4", false, 0, 6, COMPRESSION_CCITTFAX4}});
    cases.push_back({&FindKind("BitmapMinIsWhite"), {"StripsCcittGroup3", false, 0, 6, COMPRESSION_CCITTFAX3}});
    cases.push_back({&FindKind("Rgb16"), {"LzwHorizontalPredictor", false, 0, 3, COMPRESSION_LZW, PREDICTOR_HORIZONTAL}});
    cases.push_back({&FindKind("MinIsBlack8"),
                     {"TilesDeflateHorizontalPredictor", false, 16, 0, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL}});
    cases.push_back({&FindKind("RgbFloat"),
                     {"SeparateDeflateFloatPredictor", true, 0, 7, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_FLOATINGPOINT}});
    cases.push_back({&FindKind("GreyFloatAlpha"),
                     {"TilesLzwFloatPredictor", false, 16, 0, COMPRESSION_LZW, PREDICTOR_FLOATINGPOINT}});
    return cases;
}

class TiffKindTest : public CliTest, public ::testing::WithParamInterface<KindInStorage> {};

TEST_P(TiffKindTest, DecodesToThePixelsOfItsRules) {
    const Kind &kind = *GetParam().kind;
    std::mt19937 random(static_cast<uint32_t>(std::hash<std::string>()(kind.name)));
    const TiffImage image = kind.make(random);
    WriteTiff(Path("in.tif"), {image}, GetParam().storage);

    const Png png = Decode({"decode", "--alpha", std::to_string(kAlpha), "in.tif"});
    ASSERT_EQ(png.width, kWidth);
    ASSERT_EQ(png.height, kHeight);
    const bool alpha = image.extraSamples > 0;
    const TiffImage shown = Unassociated(image);
    Pixels expected;
    for (size_t i = 0; i < kPixels; ++i)
        expected.push_back(alpha ? WithAlpha(image, i, kind.expect(shown, i)) : kind.expect(image, i));
    EXPECT_EQ(png.pixels, expected);
}

INSTANTIATE_TEST_SUITE_P(Cli, TiffKindTest, ::testing::ValuesIn(AllCases()), [](const auto &info) {
    return std::string(info.param.kind->name) + "_" + info.param.storage.name;
});

// Every stored a* and b* against raw Lab planes holding the byte that the
// decoder reads as the same whole number, found by search: v - 127.5 cut
// toward zero, and -127 for -128, which no byte gives.
TEST_F(CliTest, TiffLabTakesEveryAxisValueToTheByteOfTheSameWholeNumber) {
    for (const bool icc : {false, true}) {
        SCOPED_TRACE(icc ? "ICC L*a*b*" : "CIE L*a*b*");
        TiffImage image{.width = 256, .height = 3,
                        .photometric = static_cast<uint16_t>(icc ? PHOTOMETRIC_ICCLAB : PHOTOMETRIC_CIELAB)};
        image.samples.assign(3, Samples(768));
        std::vector<uint8_t> planes[3];
        for (size_t i = 0; i < 768; ++i) {
            const uint64_t l = (i * 7) % 256, a = i % 256, b = (i * 11 + i / 256) % 256;
            image.samples[0][i] = l;
            image.samples[1][i] = a;
            image.samples[2][i] = b;
            planes[0].push_back(static_cast<uint8_t>(l));
            for (int p = 1; p < 3; ++p) {
                const int want = std::max(LabValue(image.samples[p][i], icc, 8), -127);
                int byte = 0;
                while (static_cast<int>(std::trunc(byte - 127.5)) != want) ++byte;
                planes[p].push_back(static_cast<uint8_t>(byte));
            }
        }
        WriteTiff(Path("lab.tif"), {image}, {"Strips", false, 0, 2});
        const Png tiff = Decode({"decode", "lab.tif"});
        const Png raw = Decode({"decode", "--mode", "lab", "--size", "256x3", Write("l", planes[0]),
                                Write("a", planes[1]), Write("b", planes[2])});
        EXPECT_EQ(tiff.pixels, raw.pixels);
    }
}

// YCbCr with every subsampling TIFF allows across and down, in strips raw
// and LZW-compressed, against the conversion with TIFF's default
// coefficients (0.299, 0.587, 0.114) and range (Y 0..255, chroma about 128):
// each pixel takes the chroma of its block, and libtiff's fixed-point
// arithmetic may differ from the exact value by one.
TEST_F(CliTest, TiffYCbCrIsUpsampledAndConvertedToRgb) {
    const uint16_t subsamplings[][2] = {{1, 1}, {2, 1}, {2, 2}, {4, 2}, {4, 4}};
    for (const auto &[h, v] : subsamplings)
        for (const uint16_t compression : {COMPRESSION_NONE, COMPRESSION_LZW}) {
            SCOPED_TRACE(std::to_string(h) + "x" + std::to_string(v) + " compression " + std::to_string(compression));
            std::mt19937 random(h * 10 + v);
            TiffImage image = Random(random, PHOTOMETRIC_YCBCR, 8, 3);
            image.subsampleX = h, image.subsampleY = v;
            for (size_t i = 0; i < kPixels; ++i) {
                const size_t corner = (i / kWidth / v * v) * kWidth + i % kWidth / h * h;
                image.samples[1][i] = image.samples[1][corner];
                image.samples[2][i] = image.samples[2][corner];
            }
            WriteTiff(Path("in.tif"), {image}, {"Strips", false, 0, 4, compression});
            const Png png = Decode({"decode", "in.tif"});
            ASSERT_EQ(png.pixels.size(), kPixels);
            int worst = 0;
            for (size_t i = 0; i < kPixels; ++i) {
                const double y = static_cast<double>(image.samples[0][i]);
                const double cb = static_cast<double>(image.samples[1][i]) - 128;
                const double cr = static_cast<double>(image.samples[2][i]) - 128;
                const double rgb[] = {y + 1.402 * cr, y - 0.344136 * cb - 0.714136 * cr, y + 1.772 * cb};
                const uint8_t got[] = {png.pixels[i].r, png.pixels[i].g, png.pixels[i].b};
                for (int c = 0; c < 3; ++c)
                    worst = std::max(worst, std::abs(got[c] - static_cast<int>(std::lround(std::clamp(rgb[c], 0.0, 255.0)))));
                EXPECT_EQ(png.pixels[i].a, 255);
            }
            EXPECT_LE(worst, 1);
        }
}

// JPEG: YCbCr (subsampled as libtiff writes it) and RGB and grey, in strips
// and tiles, decode as libtiff's RGBA reading gives them, and near the
// smooth picture that was compressed.
TEST_F(CliTest, TiffJpegDecodesAsLibtiffRgbaReadingGivesIt) {
    struct Case {
        uint16_t photometric;
        int colours;
        TiffStorage storage;
    };
    const Case cases[] = {
        {PHOTOMETRIC_YCBCR, 3, {"Strips", false, 0, 16, COMPRESSION_JPEG}},
        {PHOTOMETRIC_YCBCR, 3, {"Tiles", false, 16, 0, COMPRESSION_JPEG}},
        {PHOTOMETRIC_RGB, 3, {"Strips", false, 0, 8, COMPRESSION_JPEG}},
        {PHOTOMETRIC_RGB, 3, {"SeparateStrips", true, 0, 8, COMPRESSION_JPEG}},
        {PHOTOMETRIC_MINISBLACK, 1, {"Tiles", false, 16, 0, COMPRESSION_JPEG}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.photometric) + " " + c.storage.name);
        TiffImage image{.width = kWidth, .height = kHeight, .photometric = c.photometric};
        image.subsampleX = image.subsampleY = 2;
        for (int s = 0; s < c.colours; ++s) {
            Samples samples(kPixels);
            for (size_t i = 0; i < kPixels; ++i)
                samples[i] = (i % kWidth * (3 + s) + i / kWidth * (5 - s) + 40) % 256;
            image.samples.push_back(samples);
        }
        WriteTiff(Path("in.tif"), {image}, c.storage);
        const Png png = Decode({"decode", "in.tif"});
        EXPECT_EQ(png.pixels, LibtiffRgba(Path("in.tif")));
        double difference = 0;
        for (size_t i = 0; i < png.pixels.size(); ++i)
            difference += std::abs(png.pixels[i].r - static_cast<int>(image.samples[0][i]));
        EXPECT_LT(difference / kPixels, 4);
    }
}

// A colour map written with 8-bit values, all below 256, is taken as such,
// with a warning; one entry of 256 or more makes it a map of 16-bit values.
TEST_F(CliTest, TiffColourMapOfEightBitValuesIsTakenAsItIsWithAWarning) {
    std::mt19937 random(4);
    TiffImage image = Palette(random, 4);
    for (uint16_t &entry : image.colourMap) entry = static_cast<uint16_t>(entry % 256);
    WriteTiff(Path("in.tif"), {image}, kStorages[0]);
    const Outcome outcome = Run({"decode", "in.tif", "-o", "out.png"});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "rowdecode: warning: TIFF image 'in.tif' page 1: every colour map entry is below 256, so "
                           "the map is taken as one of 8-bit values\n");
    Pixels expected;
    for (size_t i = 0; i < kPixels; ++i) {
        const size_t k = image.samples[0][i];
        expected.push_back({static_cast<uint8_t>(image.colourMap[k]), static_cast<uint8_t>(image.colourMap[16 + k]),
                            static_cast<uint8_t>(image.colourMap[32 + k]), 255});
    }
    EXPECT_EQ(ReadPng(Path("out.png")).pixels, expected);

    image.colourMap[47] = 256;
    WriteTiff(Path("in.tif"), {image}, kStorages[0]);
    for (Rgba32 &pixel : expected) pixel = {};
    for (size_t i = 0; i < kPixels; ++i) expected[i] = PaletteColour(image, i), expected[i].a = 255;
    EXPECT_EQ(Decode({"decode", "in.tif"}).pixels, expected);
}

TEST_F(CliTest, TiffPagesAreChosenWithPageCountingFromOne) {
    std::mt19937 random(5);
    const std::vector<TiffImage> pages = {Random(random, PHOTOMETRIC_MINISBLACK, 8, 1),
                                          Random(random, PHOTOMETRIC_RGB, 16, 3),
                                          Palette(random, 2)};
    WriteTiff(Path("pages.tif"), pages, kStorages[2]);
    const std::function<Rgba32(const TiffImage &, size_t)> expect[] = {MinIsBlack, Rgb, PaletteColour};
    for (size_t p = 0; p < pages.size(); ++p) {
        SCOPED_TRACE("page " + std::to_string(p + 1));
        Pixels expected;
        for (size_t i = 0; i < kPixels; ++i) {
            Rgba32 pixel = expect[p](pages[p], i);
            pixel.a = 255;
            expected.push_back(pixel);
        }
        EXPECT_EQ(Decode({"decode", "pages.tif", "--page", std::to_string(p + 1)}).pixels, expected);
        if (p == 0) {
            EXPECT_EQ(Decode({"decode", "pages.tif"}).pixels, expected);
        }
    }
}

// The placement, alpha and thread options work on a TIFF image as on raw
// planes: the same pixels from a TIFF file and from its planes.
TEST_F(CliTest, TiffTakesTheCanvasAlphaAndThreadOptionsOfRawPlanes) {
    std::mt19937 random(9);
    const TiffImage image = Random(random, PHOTOMETRIC_RGB, 8, 3, 1);
    WriteTiff(Path("in.tif"), {image}, kStorages[3]);
    std::vector<uint8_t> planes[4];
    for (int p = 0; p < 4; ++p)
        for (uint64_t s : image.samples[p]) planes[p].push_back(static_cast<uint8_t>(s));
    const std::vector<std::string> placement = {"--canvas", "40x30", "--at", "3,9", "--alpha", "17"};
    const auto with = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.end(), placement.begin(), placement.end());
        return Decode(arguments);
    };
    const Png raw = with({"decode", "--mode", "rgb", "--size", "37x21", Write("r", planes[0]),
                          Write("g", planes[1]), Write("b", planes[2]), "--alpha-plane", Write("a", planes[3])});
    EXPECT_EQ(with({"decode", "in.tif", "--threads", "1"}).pixels, raw.pixels);
    EXPECT_EQ(with({"decode", "--threads", "16", "--batch", "1", "--library", ROWDECODE_LIBRARY, "in.tif"})
                  .pixels,
              raw.pixels);
    // The canvas around the image keeps the fill; the image has its own alpha.
    EXPECT_EQ(raw.At(0, 0), (Rgba32{0, 0, 0, 17}));
    EXPECT_EQ(raw.At(0, 29), (Rgba32{0, 0, 0, 17}));
    EXPECT_EQ(raw.At(3, 9), (Rgba32{planes[0][0], planes[1][0], planes[2][0], planes[3][0]}));
    EXPECT_EQ(raw.At(39, 29), (Rgba32{planes[0][kPixels - 1], planes[1][kPixels - 1],
                                              planes[2][kPixels - 1], planes[3][kPixels - 1]}));
}

// A single extra sample of unspecified meaning is alpha, with a note on
// stderr; --extra-samples ignore leaves it out, and is for TIFF images only.
TEST_F(CliTest, TiffExtraSampleOfUnspecifiedMeaningIsAlphaUnlessIgnored) {
    std::mt19937 random(8);
    const TiffImage image = Random(random, PHOTOMETRIC_RGB, 8, 3, 1, EXTRASAMPLE_UNSPECIFIED);
    WriteTiff(Path("in.tif"), {image}, kStorages[0]);
    Pixels alpha, opaque;
    for (size_t i = 0; i < kPixels; ++i) {
        const Rgba32 pixel = Rgb(image, i);
        alpha.push_back({pixel.r, pixel.g, pixel.b, static_cast<uint8_t>(image.samples[3][i])});
        opaque.push_back({pixel.r, pixel.g, pixel.b, 255});
    }
    const Outcome taken = Run({"decode", "in.tif", "-o", "alpha.png"});
    ASSERT_EQ(taken.exitCode, 0) << taken.err;
    EXPECT_EQ(taken.err, "rowdecode: warning: TIFF image 'in.tif' page 1: its extra sample, of unspecified meaning, "
                         "is taken as unassociated alpha (--extra-samples ignore leaves it out)\n");
    EXPECT_EQ(ReadPng(Path("alpha.png")).pixels, alpha);
    EXPECT_EQ(Decode({"decode", "--extra-samples", "ignore", "in.tif"}).pixels, opaque);
    const Outcome raw = Run({"decode", "--mode", "grey", "--size", "1x1", "--extra-samples", "alpha",
                             Write("grey", {7}), "-o", "raw.png"});
    EXPECT_EQ(raw.exitCode, 2);
    EXPECT_EQ(raw.err.rfind("rowdecode: --extra-samples is for a TIFF image, not raw plane files\n", 0), 0u) << raw.err;
}

// A file that its TIFF name or --page takes for a TIFF image, but is none,
// is named with what it begins like: exit 1, nothing written. With --mode
// it is raw planes, whatever its name.
TEST_F(CliTest, FileThatIsNoTiffImageSaysWhatItBeginsLike) {
    using namespace std::string_literals;
    struct Case {
        const char *name;
        std::string bytes;
        std::vector<std::string> options;
        std::string message;  // after "'<name>' is not a TIFF image: "
    };
    const Case cases[] = {
        {"photo.tiff", "\xFF\xD8\xFF\xE0\0\x10JFIF\0"s, {}, "it begins like a JPEG image"},
        {"photo.TIF", "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s, {}, "it begins like a PNG image"},
        {"run.sh", "#!/bin/sh\necho hello\n", {"--page", "2"}, "it begins like text: \"#!/bin/sh\""},
        {"empty.tif", "", {}, "it is empty"},
        {"noise.tif", "\x01\x02\x03\x04\xF0\xF1\xF2\xF3\xF4", {},
         "it begins with the bytes 01 02 03 04 F0 F1 F2 F3, like no image that rowdecode reads"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Write(c.name, std::vector<uint8_t>(c.bytes.begin(), c.bytes.end()));
        std::vector<std::string> arguments = {"decode", c.name, "-o", "out.png"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const Outcome outcome = Run(arguments);
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_EQ(outcome.err, "rowdecode: '" + std::string(c.name) + "' is not a TIFF image: " + c.message + "\n");
        EXPECT_FALSE(std::filesystem::exists(Path("out.png")));
    }
    Write("raw.tif", {10, 20});
    EXPECT_EQ(Decode({"decode", "--mode", "grey", "--size", "2x1", "raw.tif"}).pixels,
              (Pixels{{10, 10, 10, 255}, {20, 20, 20, 255}}));
}

// ---- Files that the command refuses: exit 1, a message that names the file
// and says what is wrong, and nothing written.

struct Refusal {
    const char *name;
    std::function<void(const std::string &path)> write;  // writes the file
    std::vector<std::string> arguments;    // after "decode in.tif"
    std::string message;                   // expected in stderr after "TIFF image '<dir>/in.tif' "
};

void PrintTo(const Refusal &c, std::ostream *os) { *os << c.name; }

// A 4x2 page with samples of the given kind, written in strips.
std::function<void(const std::string &)> Page(uint16_t photometric, uint16_t bits, uint16_t samples,
                                              uint16_t format = SAMPLEFORMAT_UINT, uint16_t extra = 0,
                                              uint16_t inkSet = INKSET_CMYK) {
    return [=](const std::string &path) {
        TiffImage image{.width = 4, .height = 2, .photometric = photometric, .bitsPerSample = bits,
                        .sampleFormat = format, .extraSamples = extra, .inkSet = inkSet};
        image.samples.assign(samples, Samples(8, 1));
        if (photometric == PHOTOMETRIC_PALETTE) image.colourMap.assign(3 * (size_t{1} << bits), 0);
        WriteTiff(path, {image}, {"Strips", false, 0, 1});
    };
}

// A page with its tags but no image data.
std::function<void(const std::string &)> Empty(uint32_t width, uint32_t height, uint16_t photometric,
                                               uint16_t samples, uint32_t tileSide = 0) {
    return [=](const std::string &path) {
        TiffImage image{.width = width, .height = height, .photometric = photometric};
        image.samples.assign(samples, Samples());
        WriteTiff(path, {image}, {"Empty", false, tileSide, 0});
    };
}


// A good grey page of side x side pixels in one strip, then its bytes
// changed.
std::function<void(const std::string &)> Damaged(uint16_t compression,
                                                 std::function<void(std::vector<uint8_t> &)> damage,
                                                 uint32_t side = 16) {
    return [=](const std::string &path) {
        std::mt19937 random(3);
        TiffImage image{.width = side, .height = side, .photometric = PHOTOMETRIC_MINISBLACK};
        image.samples.push_back(Samples(size_t{side} * side));
        for (uint64_t &s : image.samples[0]) s = random() % 256;
        WriteTiff(path, {image}, {"OneStrip", false, 0, 0, compression});
        std::vector<uint8_t> bytes;
        {
            std::ifstream in(path, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        damage(bytes);
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
}

uint32_t Word(const std::vector<uint8_t> &b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t{b[at + 3]} << 24;
}
void SetWord(std::vector<uint8_t> &b, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A little-endian file of one strip, header, data, directory, whose tag
// values all lie inside its directory, laid out as header, directory, data,
// with only the first `keep` bytes of the data: a file whose directory comes
// first, cut short.
void DirectoryFirstAndCut(std::vector<uint8_t> &bytes, size_t keep) {
    const uint32_t directory = Word(bytes, 4);
    const size_t entries = bytes[directory] | bytes[directory + 1] << 8;
    const size_t directoryBytes = 2 + 12 * entries + 4;
    std::vector<uint8_t> moved(bytes.begin(), bytes.begin() + 8);
    SetWord(moved, 4, 8);  // the directory right after the header
    moved.insert(moved.end(), bytes.begin() + directory, bytes.begin() + directory + directoryBytes);
    for (size_t e = 0; e < entries; ++e) {
        const size_t at = 8 + 2 + 12 * e;
        if ((moved[at] | moved[at + 1] << 8) == TIFFTAG_STRIPOFFSETS) {
            const uint32_t data = Word(moved, at + 8);
            SetWord(moved, at + 8, static_cast<uint32_t>(8 + directoryBytes));
            moved.insert(moved.end(), bytes.begin() + data, bytes.begin() + data + keep);
        }
    }
    bytes = moved;
}

// The inline value of tag `tag` (a SHORT or a LONG) in the first directory
// of a little-endian file, set to `value`.
void SetTag(std::vector<uint8_t> &bytes, uint16_t tag, uint32_t value) {
    const uint32_t directory = Word(bytes, 4);
    const size_t entries = bytes[directory] | bytes[directory + 1] << 8;
    for (size_t e = 0; e < entries; ++e) {
        const size_t at = directory + 2 + 12 * e;
        if ((bytes[at] | bytes[at + 1] << 8) != tag) continue;
        if (bytes[at + 2] == TIFF_SHORT) bytes[at + 8] = static_cast<uint8_t>(value), bytes[at + 9] = static_cast<uint8_t>(value >> 8);
        else SetWord(bytes, at + 8, value);
    }
}

const Refusal kRefusals[] = {
    {"SixtyFourBitGrey", Page(PHOTOMETRIC_MINISBLACK, 64, 1), {},
     "page 1 holds 64-bit unsigned min-is-black grey, 1 sample per pixel, which rowdecode does not decode"},
    {"SixteenBitYCbCr", Page(PHOTOMETRIC_YCBCR, 16, 3), {}, "page 1 holds 16-bit unsigned YCbCr, 3 samples per pixel"},
    {"ComplexGrey", Page(PHOTOMETRIC_MINISBLACK, 32, 1, SAMPLEFORMAT_COMPLEXINT), {},
     "page 1 holds 32-bit complex integer min-is-black grey"},
    {"EightBitFloat", Page(PHOTOMETRIC_RGB, 8, 3, SAMPLEFORMAT_IEEEFP), {},
     "page 1 holds 8-bit floating-point RGB, 3 samples per pixel"},
    {"TransparencyMask", Page(PHOTOMETRIC_MASK, 1, 1), {}, "page 1 holds 1-bit unsigned transparency mask"},
    {"SignedCmyk", Page(PHOTOMETRIC_SEPARATED, 8, 4, SAMPLEFORMAT_INT), {},
     "page 1 holds 8-bit signed CMYK separated with 4 inks"},
    {"OtherInks", Page(PHOTOMETRIC_SEPARATED, 8, 4, SAMPLEFORMAT_UINT, 0, INKSET_MULTIINK), {},
     "page 1 holds 8-bit unsigned non-CMYK separated with 4 inks, 4 samples per pixel"},
    {"TwoInks", Page(PHOTOMETRIC_SEPARATED, 8, 2), {},
     "page 1 holds 8-bit unsigned CMYK separated with 2 inks, 2 samples per pixel"},
    {"SeventeenBitPalette", Page(PHOTOMETRIC_PALETTE, 17, 1), {}, "page 1 holds 17-bit unsigned palette"},
    {"RgbOfOneColourSample", Page(PHOTOMETRIC_RGB, 8, 2, SAMPLEFORMAT_UINT, 1), {},
     "page 1 holds 8-bit unsigned RGB, 2 samples per pixel (1 extra)"},
    {"PagePastTheEnd", Page(PHOTOMETRIC_MINISBLACK, 8, 1), {"--page", "2"}, "has 1 page; there is no page 2"},
    {"PlaneBeyond32Bits", Empty(50000, 50000, PHOTOMETRIC_MINISBLACK, 1), {},
     "page 1: the 50000x50000 grey image with 1-byte samples needs 2500000000 bytes per plane, beyond the "
     "job's 32-bit indices"},
    {"HugeTile", Empty(16, 16, PHOTOMETRIC_RGB, 3, 65536), {},
     "page 1 has tiles of 65536x65536 pixels, beyond 2147483647 bytes each"},
    {"Truncated", Damaged(COMPRESSION_NONE, [](auto &bytes) { bytes.resize(bytes.size() / 2); }), {},
     "cannot be read (libtiff: "},
    {"HeaderOnly", Damaged(COMPRESSION_NONE, [](auto &bytes) { bytes.resize(8); }), {},
     "cannot be read (libtiff: "},
    {"DataCutShort", Damaged(COMPRESSION_NONE, [](auto &bytes) { DirectoryFirstAndCut(bytes, 100); }), {},
     "page 1: strip 0 cannot be decoded (libtiff: "},
    {"LongStripCutShort", Damaged(COMPRESSION_NONE, [](auto &bytes) { DirectoryFirstAndCut(bytes, 20000); }, 200), {},
     "page 1: strip 0 cannot be decoded (libtiff: "},
    {"CompressionThatLibtiffLacks",
     Damaged(COMPRESSION_NONE, [](auto &bytes) { SetTag(bytes, TIFFTAG_COMPRESSION, 34712); }), {},
     "page 1 is compressed with JPEG 2000, which is not built into the libtiff that rowdecode uses\n"},
    {"TwelveBitJpeg", Damaged(COMPRESSION_JPEG, [](auto &bytes) { SetTag(bytes, TIFFTAG_BITSPERSAMPLE, 12); }), {},
     "page 1: strip 0 cannot be decoded: 12-bit JPEG, which the libtiff that rowdecode uses may not be built for "
     "(libtiff: "},
    {"RefusalWithoutLibtiffsWarnings", Page(PHOTOMETRIC_MINISBLACK, 64, 2), {},
     "page 1 holds 64-bit unsigned min-is-black grey, 2 samples per pixel (1 extra), which rowdecode does not decode "
     "(see rowdecode --help)\n"},
    {"CorruptDeflate",
     Damaged(COMPRESSION_ADOBE_DEFLATE, [](auto &bytes) { std::fill_n(bytes.begin() + 8, 40, uint8_t{0xFF}); }),
     {}, "page 1: strip 0 cannot be decoded (libtiff: "},
};

class TiffRefusalTest : public CliTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(TiffRefusalTest, FailsNamingTheFileAndWritesNothing) {
    const Refusal &c = GetParam();
    c.write(Path("in.tif"));
    std::vector<std::string> arguments = {"decode", "in.tif", "-o", "out.png"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const Outcome outcome = Run(arguments);
    EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
    const std::string wanted = "rowdecode: TIFF image 'in.tif' " + c.message;
    EXPECT_NE(outcome.err.find(wanted), std::string::npos) << "stderr: " << outcome.err << "\nwanted: " << wanted;
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << "one line: " << outcome.err;
    EXPECT_EQ(Listing(), std::set<std::string>{"in.tif"});
}

INSTANTIATE_TEST_SUITE_P(Cli, TiffRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rowdecode::testing
