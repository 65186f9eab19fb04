// The TIFF reader in this process, on files that the tests write through
// libtiff: YCbCr, associated alpha at full precision, signed samples, every
// L*a*b* coding, sparse blocks and the sample that becomes alpha, decoded as
// the command decodes them; and what the reader tells of a page besides its
// pixels.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bands/decode_job.h"
#include "bands/task_pool.h"
#include "errors.h"
#include "readers/input_file.h"
#include "bands/planar_image.h"
#include "tiff_kind_cases.h"
#include "tiff_reader_fixture.h"

namespace rowdecode::testing {
namespace {

// The largest difference between the colour channels of two images.
int ColourDifference(const std::vector<Rgba32> &got, const std::vector<Rgba32> &expected) {
    if (got.size() != expected.size()) return 256;
    int worst = 0;
    for (size_t i = 0; i < got.size(); ++i)
        worst = std::max({worst, std::abs(got[i].r - expected[i].r),
                          std::abs(got[i].g - expected[i].g), std::abs(got[i].b - expected[i].b)});
    return worst;
}

// The pixels of a YCbCr page converted with TIFF's default coefficients
// (0.299, 0.587, 0.114) and range (Y 0..255, chroma about 128), to the
// nearest.
std::vector<Rgba32> YCbCrToRgb(const TiffImage &image) {
    std::vector<Rgba32> pixels;
    for (size_t i = 0; i < image.samples[0].size(); ++i) {
        const double y = static_cast<double>(image.samples[0][i]);
        const double cb = static_cast<double>(image.samples[1][i]) - 128;
        const double cr = static_cast<double>(image.samples[2][i]) - 128;
        const auto channel = [](double v) {
            return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 255.0)));
        };
        pixels.push_back({channel(y + 1.402 * cr), channel(y - 0.344136 * cb - 0.714136 * cr),
                          channel(y + 1.772 * cb), 255});
    }
    return pixels;
}

// YCbCr in blocks of 4x4 whose count across is odd (313 and 316 pixels:
// 79 blocks; 3001: 751) and even (320: 80), and of 2x2 and 4x2, in strips
// of 8 rows and in one strip, LZW-compressed: every pixel takes the chroma
// of its block, converted within one level. A strip
// taller than a band (of 8 rows here) is read a row of blocks at a time
// where libtiff's rows make up whole rows of blocks (and the page ends on
// one), else whole.
TEST_F(TiffReaderTest, YCbCrOfEveryWidthIsUpsampledAndConverted) {
    struct Case {
        uint16_t h, v;
        uint32_t width, height;
        uint32_t rowsPerStrip;  // 0: one strip
        int32_t rowsRead;       // at a time, in one strip
    };
    const Case cases[] = {
        {.h = 4, .v = 4, .width = 313, .height = 24, .rowsPerStrip = 8, .rowsRead = 8},
        {.h = 4, .v = 4, .width = 316, .height = 24, .rowsPerStrip = 8, .rowsRead = 8},
        {.h = 4, .v = 4, .width = 3001, .height = 24, .rowsPerStrip = 8, .rowsRead = 8},
        {.h = 4, .v = 4, .width = 320, .height = 24, .rowsPerStrip = 8, .rowsRead = 8},
        {.h = 4, .v = 4, .width = 313, .height = 22, .rowsPerStrip = 0, .rowsRead = 22},
        {.h = 4, .v = 4, .width = 320, .height = 24, .rowsPerStrip = 0, .rowsRead = 4},
        {.h = 4, .v = 4, .width = 320, .height = 22, .rowsPerStrip = 0, .rowsRead = 22},
        {.h = 2, .v = 2, .width = 313, .height = 26, .rowsPerStrip = 0, .rowsRead = 2},
        {.h = 4, .v = 2, .width = 313, .height = 25, .rowsPerStrip = 0, .rowsRead = 25},
        {.h = 2, .v = 2, .width = 37, .height = 21, .rowsPerStrip = 8, .rowsRead = 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.h) + "x" + std::to_string(c.v) + ", " +
                     std::to_string(c.width) + "x" + std::to_string(c.height) + ", strips of " +
                     std::to_string(c.rowsPerStrip));
        std::mt19937 random(c.width);
        TiffImage image{.width = c.width, .height = c.height, .photometric = PHOTOMETRIC_YCBCR};
        image.subsampleX = c.h, image.subsampleY = c.v;
        image.samples.assign(3, Samples(size_t{c.width} * c.height));
        for (size_t i = 0; i < image.samples[0].size(); ++i) {
            const size_t corner = i / c.width / c.v * c.v * c.width + i % c.width / c.h * c.h;
            image.samples[0][i] = random() % 256;
            image.samples[1][i] = i == corner ? random() % 256 : image.samples[1][corner];
            image.samples[2][i] = i == corner ? random() % 256 : image.samples[2][corner];
        }
        WriteTiff(
            Path("in.tif"), {image},
            {.name = "Strips", .rowsPerStrip = c.rowsPerStrip, .compression = COMPRESSION_LZW});
        const int64_t bandPixels = int64_t{c.width} * 8;
        EXPECT_EQ(
            OpenPage("in.tif", cli::UnspecifiedExtra::Alpha, bandPixels)->record().rowsPerBlock,
            c.rowsRead);
        EXPECT_LE(ColourDifference(DecodeHere("in.tif", bandPixels).pixels, YCbCrToRgb(image)), 1);
    }
}

// YCbCr with every subsampling TIFF allows across and down, in strips raw
// and LZW-compressed: each pixel takes the chroma of its block, and
// libtiff's fixed-point arithmetic may differ from the exact value by one.
TEST_F(TiffReaderTest, YCbCrOfEverySubsamplingIsUpsampledAndConverted) {
    const uint16_t subsamplings[][2] = {{1, 1}, {2, 1}, {2, 2}, {4, 2}, {4, 4}};
    for (const auto &[h, v] : subsamplings)
        for (const uint16_t compression : {COMPRESSION_NONE, COMPRESSION_LZW}) {
            SCOPED_TRACE(std::to_string(h) + "x" + std::to_string(v) + " compression " +
                         std::to_string(compression));
            std::mt19937 random(h * 10 + v);
            TiffImage image = RandomPage(random, PHOTOMETRIC_YCBCR, 8, 3);
            image.subsampleX = h, image.subsampleY = v;
            for (size_t i = 0; i < kPixels; ++i) {
                const size_t corner = (i / kWidth / v * v) * kWidth + i % kWidth / h * h;
                image.samples[1][i] = image.samples[1][corner];
                image.samples[2][i] = image.samples[2][corner];
            }
            WriteTiff(Path("in.tif"), {image},
                      {.name = "Strips", .rowsPerStrip = 4, .compression = compression});
            const Png png = DecodeHere("in.tif");
            EXPECT_LE(ColourDifference(png.pixels, YCbCrToRgb(image)), 1);
            for (const Rgba32 &pixel : png.pixels) ASSERT_EQ(pixel.a, 255);
        }
}

// 16-bit RGB with associated alpha from 65535 down to 256 (1 as a byte),
// its colour the unassociated source times alpha, rounded: the colour comes
// back within one level of the source's high byte at every alpha.
TEST_F(TiffReaderTest, SixteenBitAssociatedAlphaIsDividedOutAtFullPrecision) {
    constexpr uint32_t kW = 520, kH = 3;
    std::mt19937 random(16);
    TiffImage image{.width = kW,
                    .height = kH,
                    .photometric = PHOTOMETRIC_RGB,
                    .bitsPerSample = 16,
                    .extraSamples = 1,
                    .extraType = EXTRASAMPLE_ASSOCALPHA};
    image.samples.assign(4, Samples(kW * kH));
    std::vector<Rgba32> expected;
    for (size_t i = 0; i < kW * kH; ++i) {
        const uint64_t alpha = 65535 - (65535 - 256) * (i % kW) / (kW - 1);
        uint8_t source[3];
        for (int c = 0; c < 3; ++c) {
            const uint64_t colour = random() % 65536;
            source[c] = static_cast<uint8_t>(colour >> 8);
            image.samples[c][i] = (colour * alpha + 32767) / 65535;
        }
        image.samples[3][i] = alpha;
        expected.push_back({source[0], source[1], source[2], static_cast<uint8_t>(alpha >> 8)});
    }
    WriteTiff(Path("in.tif"), {image}, {.name = "Strips", .rowsPerStrip = 2});
    const Png png = DecodeHere("in.tif");
    EXPECT_LE(ColourDifference(png.pixels, expected), 1);
    for (size_t i = 0; i < png.pixels.size(); ++i) ASSERT_EQ(png.pixels[i].a, expected[i].a) << i;
}

// Signed samples in offset binary, as for a height map: the most negative
// black, zero half way, the largest white.
TEST_F(TiffReaderTest, SignedSamplesAreTakenInOffsetBinary) {
    const int16_t heights[] = {-32768, -1, 0, 1, 255, 256, 3000, 32767};
    const uint8_t bytes[] = {0, 127, 128, 128, 128, 129, 139, 255};
    TiffImage image{.width = 8, .height = 1, .bitsPerSample = 16, .sampleFormat = SAMPLEFORMAT_INT};
    image.samples.assign(1, Samples());
    for (const int16_t h : heights) image.samples[0].push_back(static_cast<uint16_t>(h));
    WriteTiff(Path("in.tif"), {image}, {"Strips"});
    const Png png = DecodeHere("in.tif");
    ASSERT_EQ(png.pixels.size(), 8u);
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(png.pixels[i], (Rgba32{bytes[i], bytes[i], bytes[i], 255})) << heights[i];
}

// ---- L*a*b*.

// The Lab job's byte of a* or b*: the value rounded to a whole number
// (halves up) within -128..127, then the byte that the decoder reads back
// as it (v - 127.5 cut toward zero), found by search; -128, which no byte
// gives, as -127.
uint8_t AxisByte(double value) {
    const int want =
        std::max(static_cast<int>(std::clamp(std::floor(value + 0.5), -128.0, 127.0)), -127);
    int byte = 0;
    while (static_cast<int>(std::trunc(byte - 127.5)) != want) ++byte;
    return static_cast<uint8_t>(byte);
}
// L8 = L* * 255 / 100, rounded (halves up) within 0..255.
uint8_t LightnessByte(double l) {
    return static_cast<uint8_t>(std::clamp(std::floor(l * 255 / 100 + 0.5), 0.0, 255.0));
}

// Pages of every L*a*b* coding, each pixel's L*, a* and b* worked out from
// the coding, against raw Lab planes of the bytes those values give,
// decoded by the job alone; alpha of floats premultiplied by 0, 0.5 or 1.
TEST_F(TiffReaderTest, LabOfEveryCodingIsReducedToTheJobsBytes) {
    struct Coding {
        const char *name;
        uint16_t photometric, bits, format;
        // L*, a* and b* of a pixel's samples.
        std::function<std::array<double, 3>(const std::array<uint64_t, 3> &)> values;
    };
    const auto float32 = [](uint64_t v) {
        return static_cast<double>(std::bit_cast<float>(static_cast<uint32_t>(v)));
    };
    const auto int16 = [](uint64_t v) {
        return static_cast<double>(static_cast<int16_t>(static_cast<uint16_t>(v)));
    };
    const Coding codings[] = {
        {"Itu8", PHOTOMETRIC_ITULAB, 8, SAMPLEFORMAT_UINT,
         [](const auto &s) {
             return std::array<double, 3>{s[0] * 100.0 / 255, -85 + s[1] * 170.0 / 255,
                                          -75 + s[2] * 200.0 / 255};
         }},
        {"Itu8Decode", PHOTOMETRIC_ITULAB, 8, SAMPLEFORMAT_UINT,
         [](const auto &s) {
             return std::array<double, 3>{s[0] * 100.0 / 255, -100 + s[1] * 200.0 / 255,
                                          -50 + s[2] * 200.0 / 255};
         }},
        {"Itu16", PHOTOMETRIC_ITULAB, 16, SAMPLEFORMAT_UINT,
         [](const auto &s) {
             return std::array<double, 3>{s[0] * 100.0 / 65535, -85 + s[1] * 170.0 / 65535,
                                          -75 + s[2] * 200.0 / 65535};
         }},
        // As vips writes it: L* unsigned all the same.
        {"SignedCie16", PHOTOMETRIC_CIELAB, 16, SAMPLEFORMAT_INT,
         [&](const auto &s) {
             return std::array<double, 3>{s[0] * 100.0 / 65535, int16(s[1]) / 256,
                                          int16(s[2]) / 256};
         }},
        {"Float", PHOTOMETRIC_CIELAB, 32, SAMPLEFORMAT_IEEEFP,
         [&](const auto &s) {
             return std::array<double, 3>{float32(s[0]), float32(s[1]), float32(s[2])};
         }},
        {"FloatAssociatedAlpha", PHOTOMETRIC_CIELAB, 32, SAMPLEFORMAT_IEEEFP,
         [&](const auto &s) {
             return std::array<double, 3>{float32(s[0]), float32(s[1]), float32(s[2])};
         }},
    };
    for (const Coding &c : codings) {
        SCOPED_TRACE(c.name);
        std::mt19937 random(c.bits);
        const bool associated = std::string_view(c.name).ends_with("AssociatedAlpha");
        TiffImage image = RandomPage(random, c.photometric, c.bits, 3, associated, c.format,
                                     EXTRASAMPLE_ASSOCALPHA);
        if (std::string_view(c.name).ends_with("Decode"))
            image.decode = {0, 100, -100, 100, -50, 150};
        std::vector<uint8_t> planes[3], alpha;
        for (size_t i = 0; i < kPixels; ++i) {
            if (c.format == SAMPLEFORMAT_IEEEFP) {
                // L* a little beyond 0..100, a* and b* beyond -128..127.
                const float values[] = {static_cast<float>(random() % 1200) / 10 - 10,
                                        static_cast<float>(random() % 3000) / 10 - 150,
                                        static_cast<float>(random() % 3000) / 10 - 150};
                const float a = associated ? static_cast<float>(random() % 3) / 2 : 1.0f;
                for (size_t s = 0; s < 3; ++s)
                    image.samples[s][i] = std::bit_cast<uint32_t>(values[s] * a);
                if (associated) image.samples[3][i] = std::bit_cast<uint32_t>(a);
                alpha.push_back(static_cast<uint8_t>(std::lround(a * 255)));
            }
            std::array<double, 3> lab =
                c.values({image.samples[0][i], image.samples[1][i], image.samples[2][i]});
            if (associated) {
                const double a = float32(image.samples[3][i]);
                for (double &v : lab) v = a > 0 ? v / a : 0;
            }
            planes[0].push_back(LightnessByte(lab[0]));
            planes[1].push_back(AxisByte(lab[1]));
            planes[2].push_back(AxisByte(lab[2]));
        }
        WriteTiff(Path("in.tif"), {image}, {.name = "Strips", .rowsPerStrip = 4});
        cli::PlanarImage raw;
        raw.mode = &cli::AllModes()[static_cast<size_t>(PixelMode::Lab)];
        raw.width = kWidth, raw.height = kHeight;
        for (size_t p = 0; p < 3; ++p) raw.planes[p] = planes[p];
        if (associated) raw.alpha = alpha;
        cli::Canvas canvas = cli::MakeCanvas(kWidth, kHeight, {0, 0, 0, 255});
        cli::DecodeInto(Library(), raw, {0, kHeight}, canvas, 0, 0, {});
        EXPECT_EQ(DecodeHere("in.tif").pixels, canvas.pixels);
    }
}

// Min-is-white floats are min-is-black ones of 1 - v.
TEST_F(TiffReaderTest, MinIsWhiteFloatsAreTheComplementOfMinIsBlack) {
    std::mt19937 random(6);
    TiffImage white{.width = kWidth,
                    .height = kHeight,
                    .photometric = PHOTOMETRIC_MINISWHITE,
                    .bitsPerSample = 32,
                    .sampleFormat = SAMPLEFORMAT_IEEEFP};
    TiffImage black = white;
    black.photometric = PHOTOMETRIC_MINISBLACK;
    white.samples.assign(1, Samples(kPixels));
    black.samples.assign(1, Samples(kPixels));
    for (size_t i = 0; i < kPixels; ++i) {
        const float v = static_cast<float>(random() % 1025) / 1024;  // exact, as is 1 - v
        white.samples[0][i] = std::bit_cast<uint32_t>(v);
        black.samples[0][i] = std::bit_cast<uint32_t>(1 - v);
    }
    WriteTiff(Path("white.tif"), {white}, {.name = "Strips", .rowsPerStrip = 4});
    WriteTiff(Path("black.tif"), {black}, {.name = "Tiles", .tileSide = 16});
    EXPECT_EQ(DecodeHere("white.tif").pixels, DecodeHere("black.tif").pixels);
}

// ---- Sparse files.

// Strips and tiles that the file leaves out, with offset and byte count 0,
// decode as zeros (min-is-white: white), in tiles, in separate planes and in
// strips taller than a band; the other blocks as written.
TEST_F(TiffReaderTest, BlocksLeftOutDecodeAsZeros) {
    struct Case {
        const char *name;
        uint16_t photometric;
        int colours;
        TiffStorage storage;
        std::vector<uint32_t> leftOut;
        std::function<bool(size_t plane, uint32_t x, uint32_t y)> isLeftOut;
    };
    const Case cases[] = {
        {"Tiles",
         PHOTOMETRIC_RGB,
         3,
         {.name = "Tiles", .tileSide = 16, .compression = COMPRESSION_LZW},
         {1, 4},
         [](size_t, uint32_t x, uint32_t) { return x >= 16 && x < 32; }},
        {"SeparateStrips",
         PHOTOMETRIC_RGB,
         3,
         {.name = "Strips", .separate = true, .rowsPerStrip = 8},
         {2 * 3 + 1},
         [](size_t plane, uint32_t, uint32_t y) { return plane == 2 && y >= 8 && y < 16; }},
        {"TallStrips",
         PHOTOMETRIC_MINISWHITE,
         1,
         {.name = "Strips", .rowsPerStrip = 16, .compression = COMPRESSION_ADOBE_DEFLATE},
         {0},
         [](size_t, uint32_t, uint32_t y) { return y < 16; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 random(12);
        TiffImage image = RandomPage(random, c.photometric, 8, c.colours);
        image.blocksLeftOut = c.leftOut;
        WriteTiff(Path("in.tif"), {image}, c.storage);
        std::vector<Rgba32> expected;
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x) {
                uint8_t v[3];
                for (size_t p = 0; p < 3; ++p) {
                    const size_t s = c.colours == 3 ? p : 0;
                    const auto stored = static_cast<uint8_t>(
                        c.isLeftOut(s, x, y) ? 0 : image.samples[s][y * kWidth + x]);
                    v[p] = c.photometric == PHOTOMETRIC_MINISWHITE
                               ? static_cast<uint8_t>(255 - stored)
                               : stored;
                }
                expected.push_back({v[0], v[1], v[2], 255});
            }
        EXPECT_EQ(DecodeHere("in.tif", int64_t{kWidth} * 8).pixels, expected);
    }
}

// ---- Blocks that cannot be decoded.

// The bytes of blocks `blocks` (counted from 0) of page 1 of the file made
// 0xFF: no Deflate stream begins so.
void Spoil(const std::string &path, const std::vector<uint32_t> &blocks) {
    std::vector<std::pair<uint64_t, uint64_t>> spans;
    {
        const std::unique_ptr<TIFF, void (*)(TIFF *)> tiff(TIFFOpen(path.c_str(), "r"), &TIFFClose);
        ASSERT_NE(tiff, nullptr);
        for (const uint32_t block : blocks)
            spans.emplace_back(TIFFGetStrileOffset(tiff.get(), block),
                               TIFFGetStrileByteCount(tiff.get(), block));
    }
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    for (const auto &[offset, bytes] : spans) {
        file.seekp(static_cast<std::streamoff>(offset));
        file << std::string(bytes, '\xFF');
    }
}

// A block that cannot be decoded, among others in one band, is named as one
// thread names it (counted from 1) also where the band's blocks are decoded
// at once on sixteen threads, with libtiff's message of its own decoding;
// of two, the first in the order of the page.
TEST_F(TiffReaderTest, ABlockThatCannotBeDecodedIsNamedOnEveryNumberOfThreads) {
    struct Case {
        const char *name;
        TiffStorage storage;
        std::vector<uint32_t> spoilt;
        const char *named;
    };
    const TiffStorage strips{.name = "Strips", .rowsPerStrip = 1,
                             .compression = COMPRESSION_ADOBE_DEFLATE};
    const TiffStorage tiles{.name = "Tiles", .tileSide = 16,
                            .compression = COMPRESSION_ADOBE_DEFLATE};
    const TiffStorage planes{.name = "SeparateStrips", .separate = true, .rowsPerStrip = 4,
                             .compression = COMPRESSION_ADOBE_DEFLATE};
    const Case cases[] = {
        {"Strip", strips, {9}, "strip 10"},
        {"FirstOfTwoStrips", strips, {15, 9}, "strip 10"},
        {"Tile", tiles, {2}, "tile 3"},
        {"FirstOfTwoTiles", tiles, {4, 2}, "tile 3"},
        {"StripOfTheSecondPlane", planes, {8, 15}, "strip 9"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 random(5);
        WriteTiff(Path("in.tif"), {RandomPage(random, PHOTOMETRIC_RGB, 8, 3)}, c.storage);
        Spoil(Path("in.tif"), c.spoilt);
        std::vector<std::string> messages;
        for (const int threads : {1, 16}) {
            const std::unique_ptr<cli::BandReader> reader =
                OpenPage("in.tif", cli::UnspecifiedExtra::Alpha, int64_t{kPixels} * 4);
            cli::TaskPool pool(threads);
            cli::PlanarImage band;
            try {
                reader->Read(0, static_cast<int32_t>(kHeight), band, pool);
                ADD_FAILURE() << "read on " << threads << " threads";
            } catch (const cli::Failure &e) {
                messages.emplace_back(e.what());
            }
        }
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_NE(messages[0].find("' page 1: " + std::string(c.named) +
                                   " cannot be decoded (libtiff: "),
                  std::string::npos)
            << messages[0];
        EXPECT_EQ(messages[1], messages[0]);
    }
}

// ---- Alpha where viewers see it.

// The sample that becomes alpha, as other viewers take it: the first tagged
// alpha wherever it stands, else a single one of unspecified meaning, also
// one beyond the photometric's colours that no tag names (unless ignored);
// what else is left out is said.
TEST_F(TiffReaderTest, AlphaIsTheSampleThatViewersShowAsAlpha) {
    constexpr uint16_t kUnspecified = EXTRASAMPLE_UNSPECIFIED, kAlpha = EXTRASAMPLE_UNASSALPHA,
                       kAssociated = EXTRASAMPLE_ASSOCALPHA;
    const std::string taken =
        ": its extra sample, of unspecified meaning, is taken as unassociated alpha "
        "(--extra-samples ignore leaves it out)";
    struct Case {
        const char *name;
        uint16_t photometric;
        int samples;
        std::vector<uint16_t> extraTypes;  // empty: no ExtraSamples tag
        cli::UnspecifiedExtra extra;
        int alpha;  // the sample, or -1 for none
        std::vector<std::string> notes;
    };
    const Case cases[] = {
        {.name = "AlphaAfterAnUnspecifiedSample",
         .photometric = PHOTOMETRIC_RGB,
         .samples = 5,
         .extraTypes = {kUnspecified, kAlpha},
         .extra = cli::UnspecifiedExtra::Alpha,
         .alpha = 4,
         .notes = {": 1 more extra sample is not decoded, of 5 samples per pixel"}},
        {.name = "AssociatedAlphaBeforeAnother",
         .photometric = PHOTOMETRIC_RGB,
         .samples = 5,
         .extraTypes = {kAssociated, kUnspecified},
         .extra = cli::UnspecifiedExtra::Alpha,
         .alpha = 3,
         .notes = {": 1 more extra sample is not decoded, of 5 samples per pixel"}},
        {.name = "AlphaAfterAnUnspecifiedSampleIgnored",
         .photometric = PHOTOMETRIC_RGB,
         .samples = 5,
         .extraTypes = {kUnspecified, kAlpha},
         .extra = cli::UnspecifiedExtra::Ignore,
         .alpha = 4,
         .notes = {}},
        {.name = "OneUnspecifiedSample",
         .photometric = PHOTOMETRIC_RGB,
         .samples = 4,
         .extraTypes = {kUnspecified},
         .extra = cli::UnspecifiedExtra::Alpha,
         .alpha = 3,
         .notes = {taken}},
        {.name = "OneUntaggedSample",
         .photometric = PHOTOMETRIC_RGB,
         .samples = 4,
         .extraTypes = {},
         .extra = cli::UnspecifiedExtra::Alpha,
         .alpha = 3,
         .notes = {taken}},
        {.name = "OneUntaggedGreySample",
         .photometric = PHOTOMETRIC_MINISBLACK,
         .samples = 2,
         .extraTypes = {},
         .extra = cli::UnspecifiedExtra::Alpha,
         .alpha = 1,
         .notes = {taken}},
        {.name = "OneUnspecifiedSampleIgnored",
         .photometric = PHOTOMETRIC_RGB,
         .samples = 4,
         .extraTypes = {kUnspecified},
         .extra = cli::UnspecifiedExtra::Ignore,
         .alpha = -1,
         .notes = {}},
        {.name = "TwoUnspecifiedSamples",
         .photometric = PHOTOMETRIC_MINISBLACK,
         .samples = 3,
         .extraTypes = {kUnspecified, kUnspecified},
         .extra = cli::UnspecifiedExtra::Alpha,
         .alpha = -1,
         .notes = {": 2 extra samples are not decoded, of 3 samples per pixel"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 random(static_cast<uint32_t>(c.samples));
        const int colours = c.photometric == PHOTOMETRIC_RGB ? 3 : 1;
        TiffImage image = RandomPage(random, c.photometric, 8, c.samples);
        image.extraSamples = static_cast<uint16_t>(c.extraTypes.size());
        image.extraTypes = c.extraTypes;
        WriteTiff(Path("in.tif"), {image}, {.name = "Strips", .rowsPerStrip = 4});
        const cli::SourceRecord record = OpenPage("in.tif", c.extra)->record();
        std::vector<std::string> notes;
        for (const std::string &note : c.notes)
            notes.push_back("TIFF image '" + Path("in.tif") + "' page 1" + note);
        EXPECT_EQ(record.warnings, notes);
        EXPECT_EQ(record.hasAlpha, c.alpha >= 0);
        const bool associated = c.alpha >= 0 &&
                                c.alpha - colours < static_cast<int>(c.extraTypes.size()) &&
                                c.extraTypes[static_cast<size_t>(c.alpha - colours)] == kAssociated;
        std::vector<Rgba32> expected;
        for (size_t i = 0; i < kPixels; ++i) {
            const uint64_t a = c.alpha >= 0 ? image.samples[static_cast<size_t>(c.alpha)][i] : 255;
            const auto colour = [&](size_t s) {
                const uint64_t v = image.samples[colours == 3 ? s : 0][i];
                return static_cast<uint8_t>(!associated ? v
                                            : a == 0
                                                ? 0
                                                : std::min<uint64_t>(255, (v * 255 + a / 2) / a));
            };
            expected.push_back({colour(0), colour(1), colour(2), static_cast<uint8_t>(a)});
        }
        EXPECT_EQ(DecodeHere("in.tif", cli::kBandPixels, c.extra).pixels, expected);
    }
}

// A 4x2 page of `colours` samples per pixel of 8 bits.
TiffImage Page(uint16_t photometric, int colours) {
    TiffImage image{.width = 4, .height = 2, .photometric = photometric};
    image.samples.assign(static_cast<size_t>(colours), std::vector<uint64_t>(8, 100));
    if (photometric == PHOTOMETRIC_PALETTE) image.colourMap.assign(3 * 256, 0);
    return image;
}

// The profile is given for the kinds whose colour samples the job copies,
// and for no other; the Orientation tag as written, 1 without one.
TEST_F(TiffReaderTest, GivesTheProfileWhereTheJobCopiesTheColours) {
    const std::vector<uint8_t> profile = RandomBytes(300, 7);
    struct Case {
        const char *name;
        uint16_t photometric;
        int colours;
        bool kept;
    };
    const Case cases[] = {
        {"rgb", PHOTOMETRIC_RGB, 3, true},
        {"min-is-black", PHOTOMETRIC_MINISBLACK, 1, true},
        {"min-is-white", PHOTOMETRIC_MINISWHITE, 1, false},
        {"cmyk", PHOTOMETRIC_SEPARATED, 4, false},
        {"palette", PHOTOMETRIC_PALETTE, 1, false},
        {"lab", PHOTOMETRIC_CIELAB, 3, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TiffImage image = Page(c.photometric, c.colours);
        image.iccProfile = profile;
        WriteTiff(Path("in.tif"), {image}, {"Strips"});
        const cli::SourceRecord record = OpenPage("in.tif")->record();
        EXPECT_EQ(record.iccProfile, c.kept ? profile : std::vector<uint8_t>());
        EXPECT_EQ(record.orientation, 1);
    }
    for (const uint16_t orientation : {1, 5, 8}) {
        TiffImage image = Page(PHOTOMETRIC_RGB, 3);
        image.orientation = orientation;
        WriteTiff(Path("in.tif"), {image}, {"Strips"});
        const cli::SourceRecord record = OpenPage("in.tif")->record();
        EXPECT_EQ(record.orientation, orientation);
        EXPECT_TRUE(record.iccProfile.empty());
    }
}

}  // namespace
}  // namespace rowdecode::testing
