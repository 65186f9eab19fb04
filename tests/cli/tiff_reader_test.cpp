// The TIFF reader in this process, on files that the tests write through
// libtiff: pages decoded as the command decodes them, against pixels worked
// out from the kinds' rules, and what the reader tells of a page besides
// its pixels.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cli_fixture.h"
#include "pipeline/band_loop.h"
#include "pipeline/input_file.h"
#include "pipeline/tiff_reader.h"
#include "tiff_writer.h"

namespace rowdecode::testing {
namespace {

using cli::InputFile;
using cli::TiffReader;
using Samples = std::vector<uint64_t>;

class TiffReaderTest : public CliTest {
protected:
    // Page 1 of the file decoded here as the command decodes it: the reader
    // in bands of about `bandPixels` canvas pixels, the job library on two
    // threads, the PNG writer; the PNG read back.
    Png DecodeHere(const std::string &name, int64_t bandPixels = cli::kBandPixels) const {
        static const JobLibrary library = JobLibrary::Load(ROWDECODE_LIBRARY);
        TiffReader reader(InputFile(Path(name), "input file"), 1, cli::UnspecifiedExtra::Alpha, bandPixels);
        cli::TaskPool pool(2);
        const std::unique_ptr<std::FILE, int (*)(std::FILE *)> png(std::fopen(Path("here.png").c_str(), "wb"),
                                                                 &std::fclose);
        cli::DecodeInBands(reader, {reader.width(), reader.height()}, library, {.threads = 2}, pool,
                           {png.get(), "here.png"}, {}, bandPixels);
        std::fflush(png.get());
        return ReadPng(Path("here.png"));
    }
};

// The largest difference between the colour channels of two images.
int ColourDifference(const std::vector<Rgba32> &got, const std::vector<Rgba32> &expected) {
    if (got.size() != expected.size()) return 256;
    int worst = 0;
    for (size_t i = 0; i < got.size(); ++i)
        worst = std::max({worst, std::abs(got[i].r - expected[i].r), std::abs(got[i].g - expected[i].g),
                          std::abs(got[i].b - expected[i].b)});
    return worst;
}

// YCbCr in blocks of 4x4 whose count across is odd (313 and 316 pixels:
// 79 blocks; 3001: 751) and even (320: 80), and of 2x2 and 4x2, in strips
// of 8 rows and in one strip, LZW-compressed: every pixel takes the chroma
// of its block, converted with TIFF's default coefficients (0.299, 0.587,
// 0.114) and range (Y 0..255, chroma about 128), within one level. A strip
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
        {4, 4, 313, 24, 8, 8},    {4, 4, 316, 24, 8, 8},  {4, 4, 3001, 24, 8, 8}, {4, 4, 320, 24, 8, 8},
        {4, 4, 313, 22, 0, 22},   {4, 4, 320, 24, 0, 4},  {4, 4, 320, 22, 0, 22}, {2, 2, 313, 26, 0, 2},
        {4, 2, 313, 25, 0, 25},   {2, 2, 37, 21, 8, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.h) + "x" + std::to_string(c.v) + ", " + std::to_string(c.width) + "x" +
                     std::to_string(c.height) + ", strips of " + std::to_string(c.rowsPerStrip));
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
        WriteTiff(Path("in.tif"), {image},
                  {"Strips", false, 0, c.rowsPerStrip, COMPRESSION_LZW});
        std::vector<Rgba32> expected;
        for (size_t i = 0; i < image.samples[0].size(); ++i) {
            const double y = static_cast<double>(image.samples[0][i]);
            const double cb = static_cast<double>(image.samples[1][i]) - 128;
            const double cr = static_cast<double>(image.samples[2][i]) - 128;
            const auto channel = [](double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 255.0))); };
            expected.push_back({channel(y + 1.402 * cr), channel(y - 0.344136 * cb - 0.714136 * cr),
                                channel(y + 1.772 * cb), 255});
        }
        const int64_t bandPixels = int64_t{c.width} * 8;
        EXPECT_EQ(TiffReader(InputFile(Path("in.tif"), "input file"), 1, cli::UnspecifiedExtra::Alpha, bandPixels).rowsPerBlock(), c.rowsRead);
        EXPECT_LE(ColourDifference(DecodeHere("in.tif", bandPixels).pixels, expected), 1);
    }
}

// 16-bit RGB with associated alpha from 65535 down to 256 (1 as a byte),
// its colour the unassociated source times alpha, rounded: the colour comes
// back within one level of the source's high byte at every alpha.
TEST_F(TiffReaderTest, SixteenBitAssociatedAlphaIsDividedOutAtFullPrecision) {
    constexpr uint32_t kW = 520, kH = 3;
    std::mt19937 random(16);
    TiffImage image{.width = kW, .height = kH, .photometric = PHOTOMETRIC_RGB, .bitsPerSample = 16,
                    .extraSamples = 1, .extraType = EXTRASAMPLE_ASSOCALPHA};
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
    WriteTiff(Path("in.tif"), {image}, {"Strips", false, 0, 2});
    const Png png = DecodeHere("in.tif");
    EXPECT_LE(ColourDifference(png.pixels, expected), 1);
    for (size_t i = 0; i < png.pixels.size(); ++i) ASSERT_EQ(png.pixels[i].a, expected[i].a) << i;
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
        {"rgb", PHOTOMETRIC_RGB, 3, true},           {"min-is-black", PHOTOMETRIC_MINISBLACK, 1, true},
        {"min-is-white", PHOTOMETRIC_MINISWHITE, 1, false}, {"cmyk", PHOTOMETRIC_SEPARATED, 4, false},
        {"palette", PHOTOMETRIC_PALETTE, 1, false},  {"lab", PHOTOMETRIC_CIELAB, 3, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TiffImage image = Page(c.photometric, c.colours);
        image.iccProfile = profile;
        WriteTiff(Path("in.tif"), {image}, {"Strips"});
        const TiffReader reader(InputFile(Path("in.tif"), "input file"), 1);
        const std::span<const uint8_t> got = reader.iccProfile();
        EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.end()), c.kept ? profile : std::vector<uint8_t>());
        EXPECT_EQ(reader.orientation(), 1);
    }
    for (const uint16_t orientation : {1, 5, 8}) {
        TiffImage image = Page(PHOTOMETRIC_RGB, 3);
        image.orientation = orientation;
        WriteTiff(Path("in.tif"), {image}, {"Strips"});
        EXPECT_EQ(TiffReader(InputFile(Path("in.tif"), "input file"), 1).orientation(), orientation);
        EXPECT_TRUE(TiffReader(InputFile(Path("in.tif"), "input file"), 1).iccProfile().empty());
    }
}

}  // namespace
}  // namespace rowdecode::testing
