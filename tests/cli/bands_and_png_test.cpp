// The decode command's band pipeline and its output: images taller than a
// band (a band holds about 2 million canvas pixels) come out whole, from raw
// planes and TIFF strips and tiles; the PNG's colour type follows the mode
// and the alpha; --version; the progress line on a terminal.
#include <fcntl.h>
#include <png.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "cli_fixture.h"
#ifdef ROWDECODE_HAVE_TIFF
#include "tiff_writer.h"
#endif

namespace rowdecode::testing {
namespace {

using Bytes = std::vector<uint8_t>;
using Pixels = std::vector<Rgba32>;

// A canvas of `fill` with image pixel (x, y), from `pixel`, at (left + x, top + y).
template <typename Pixel>
Pixels Placed(uint32_t canvasWidth, uint32_t canvasHeight, uint32_t width, uint32_t height,
              uint32_t left, uint32_t top, Rgba32 fill, Pixel pixel) {
    Pixels canvas(size_t{canvasWidth} * canvasHeight, fill);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            canvas[size_t{top + y} * canvasWidth + left + x] = pixel(x, y);
    return canvas;
}

// 16-bit grey across three bands, on a canvas with rows above and below and
// columns at both sides, on 1 and on 16 threads.
TEST_F(CliTest, BandsOfRawPlanesJoinIntoTheWholeImage) {
    constexpr uint32_t kW = 2000, kH = 2300;
    const Bytes samples = RandomBytes(size_t{kW} * kH * 2, 11);
    const Pixels expected =
        Placed(2050, 2500, kW, kH, 30, 150, Rgba32{0, 0, 0, 255}, [&](uint32_t x, uint32_t y) {
            const uint8_t v = samples[(size_t{y} * kW + x) * 2 + 1];
            return Rgba32{v, v, v, 255};
        });
    const std::string plane = Write("v", samples);
    for (const char *threads : {"1", "16"}) {
        const Png png =
            Decode({"decode", "--mode", "grey", "--size", "2000x2300", "--sample-bytes", "2",
                    "--canvas", "2050x2500", "--at", "30,150", "--threads", threads, plane});
        EXPECT_EQ(png.format, PNG_FORMAT_GRAY);
        EXPECT_TRUE(png.pixels == expected) << threads << " threads";
    }
}

// Bit planes run on from row to row; bands start on whole bytes, also when a
// row is not: 4100 pixels a row, bands of 504 rows. Padded rows give the
// same image.
TEST_F(CliTest, BandsOfBitPlanesKeepEveryBit) {
    constexpr uint32_t kW = 4100, kH = 1200, kPaddedRow = (kW + 7) / 8;
    const Bytes bits = RandomBytes((size_t{kW} * kH + 7) / 8, 12);
    const auto bit = [&](uint64_t i) { return (bits[i / 8] >> (7 - i % 8)) & 1; };
    Bytes padded(size_t{kPaddedRow} * kH);
    for (uint64_t y = 0; y < kH; ++y)
        for (uint64_t x = 0; x < kW; ++x)
            if (bit(y * kW + x))
                padded[y * kPaddedRow + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    const Pixels expected = Placed(kW, kH, kW, kH, 0, 0, {}, [&](uint32_t x, uint32_t y) {
        const uint8_t v = bit(uint64_t{y} * kW + x) ? 0 : 255;  // a set bit is black
        return Rgba32{v, v, v, 255};
    });
    EXPECT_TRUE(
        Decode({"decode", "--mode", "bitmap", "--size", "4100x1200", Write("bits", bits)}).pixels ==
        expected);
    EXPECT_TRUE(Decode({"decode", "--mode", "bitmap", "--size", "4100x1200", "--bitmap-padded",
                        Write("padded", padded)})
                    .pixels == expected);
}

#ifdef ROWDECODE_HAVE_TIFF
// TIFF bands are whole strips or rows of tiles: RGB in separate planes of
// 5-row LZW strips (bands of 1905 rows); 16-bit min-is-white grey in
// 16-pixel tiles (bands of 992 rows); 1-bit min-is-white in one strip, a
// band decoded 992 rows at a time.
TEST_F(CliTest, BandsOfTiffStripsAndTilesJoinIntoTheWholeImage) {
    std::mt19937 random(13);
    TiffImage rgb{.width = 1100, .height = 2000, .photometric = PHOTOMETRIC_RGB};
    rgb.samples.assign(3, std::vector<uint64_t>(size_t{rgb.width} * rgb.height));
    for (auto &plane : rgb.samples)
        for (uint64_t &s : plane) s = random() % 7 * 40;  // runs that LZW shortens
    WriteTiff(Path("rgb.tif"), {rgb}, {"SeparateStrips", true, 0, 5, COMPRESSION_LZW});
    const Pixels rgbPixels =
        Placed(rgb.width, rgb.height, rgb.width, rgb.height, 0, 0, {}, [&](uint32_t x, uint32_t y) {
            const size_t i = size_t{y} * rgb.width + x;
            return Rgba32{static_cast<uint8_t>(rgb.samples[0][i]),
                          static_cast<uint8_t>(rgb.samples[1][i]),
                          static_cast<uint8_t>(rgb.samples[2][i]), 255};
        });
    EXPECT_TRUE(Decode({"decode", "rgb.tif"}).pixels == rgbPixels);

    TiffImage bitmap{
        .width = 2100, .height = 1100, .photometric = PHOTOMETRIC_MINISWHITE, .bitsPerSample = 1};
    bitmap.samples.assign(1, std::vector<uint64_t>(size_t{bitmap.width} * bitmap.height));
    for (uint64_t &s : bitmap.samples[0]) s = random() & 1;
    WriteTiff(Path("bits.tif"), {bitmap}, {"OneStrip"});
    const Pixels bitPixels =
        Placed(bitmap.width, bitmap.height, bitmap.width, bitmap.height, 0, 0, {},
               [&](uint32_t x, uint32_t y) {
                   const uint8_t v = bitmap.samples[0][size_t{y} * bitmap.width + x] ? 0 : 255;
                   return Rgba32{v, v, v, 255};
               });
    EXPECT_TRUE(Decode({"decode", "bits.tif"}).pixels == bitPixels);

    TiffImage grey{
        .width = 2100, .height = 1100, .photometric = PHOTOMETRIC_MINISWHITE, .bitsPerSample = 16};
    grey.samples.assign(1, std::vector<uint64_t>(size_t{grey.width} * grey.height));
    for (uint64_t &s : grey.samples[0]) s = random() & 0xFFFF;
    WriteTiff(Path("grey.tif"), {grey}, {"Tiles", false, 16});
    const Pixels greyPixels = Placed(
        grey.width, grey.height, grey.width, grey.height, 0, 0, {}, [&](uint32_t x, uint32_t y) {
            const auto v =
                static_cast<uint8_t>(255 - (grey.samples[0][size_t{y} * grey.width + x] >> 8));
            return Rgba32{v, v, v, 255};
        });
    EXPECT_TRUE(Decode({"decode", "grey.tif"}).pixels == greyPixels);
}
#endif

// The colour type: grey for the modes that give only greys, alpha only when
// some pixel is not opaque or the image has an alpha plane.
TEST_F(CliTest, PngColourTypeFollowsTheModeAndTheAlpha) {
    const std::string p8 = Write("p8", RandomBytes(8, 14)),
                      pal = Write("pal", RandomBytes(768, 15));
    const std::string f32 =
        Write("f32", FloatBytes({0.1f, 0.5f, 1.0f, 2.0f, 0.0f, -1.0f, 0.7f, 0.3f}));
    const struct {
        std::vector<std::string> arguments;
        uint32_t format;
    } cases[] = {
        {{"--mode", "grey", "--size", "4x2", p8}, PNG_FORMAT_GRAY},
        {{"--mode", "grey", "--size", "4x2", "--alpha", "77", p8}, PNG_FORMAT_GA},
        {{"--mode", "greyfloat", "--size", "4x2", f32}, PNG_FORMAT_GRAY},
        {{"--mode", "bitmap", "--size", "8x8", p8}, PNG_FORMAT_GRAY},
        {{"--mode", "bitmap", "--size", "8x8", "--alpha", "0", p8}, PNG_FORMAT_GA},
        {{"--mode", "rgb", "--size", "4x2", p8, p8, p8}, PNG_FORMAT_RGB},
        {{"--mode", "rgb", "--size", "4x2", "--alpha", "254", p8, p8, p8}, PNG_FORMAT_RGBA},
        {{"--mode", "rgbfloat", "--size", "4x2", f32, f32, f32}, PNG_FORMAT_RGB},
        {{"--mode", "cmyk", "--size", "4x2", p8, p8, p8, p8}, PNG_FORMAT_RGB},
        {{"--mode", "indexed", "--size", "4x2", "--palette", pal, "--alpha", "1", p8},
         PNG_FORMAT_RGBA},
        {{"--mode", "lab", "--size", "2x1", "--canvas", "5x5", "--at", "1,1", p8, p8, p8},
         PNG_FORMAT_RGB},
        {{"--mode", "grey", "--size", "4x2", "--alpha-plane", p8, p8}, PNG_FORMAT_GA},
        {{"--mode", "cmyk", "--size", "4x2", "--alpha-plane", p8, p8, p8, p8, p8}, PNG_FORMAT_RGBA},
    };
    for (const auto &c : cases) {
        std::vector<std::string> arguments{"decode"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        EXPECT_EQ(Decode(arguments).format, c.format) << arguments[2];
    }
}

// The PNG holds the job's pixels: a library that paints (1, 2, 3, 200)
// everywhere is refused where the colour type would drop its colour or its
// alpha, with nothing left, and kept whole where the type holds it.
TEST_F(CliTest, PixelsThatTheColourTypeCannotHoldAreRefused) {
    const std::string v = Write("v", {1, 2, 3, 4});
    const struct {
        const char *mode;
        const char *alpha;
        const char *message;  // empty: the pixels are written
    } cases[] = {
        {"grey", "255", "pixels that are not grey and opaque"},
        {"grey", "77", "pixels that are not grey where"},
        {"rgb", "255", "pixels that are not opaque"},
        {"rgb", "77", ""},
    };
    for (const auto &c : cases) {
        const std::string planes = c.mode == std::string("rgb") ? "3" : "1";
        std::vector<std::string> arguments = {"decode", "--mode",    c.mode,
                                              "--size", "2x2",       "--alpha",
                                              c.alpha,  "--library", ROWDECODE_PAINTING_LIBRARY,
                                              v};
        if (planes == "3") arguments.insert(arguments.end(), {v, v});
        arguments.insert(arguments.end(), {"-o", "out.png"});
        const Outcome outcome = Run(arguments);
        if (*c.message) {
            EXPECT_EQ(outcome.exitCode, 1) << c.mode << " " << c.alpha;
            EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
            EXPECT_EQ(Listing(), (std::set<std::string>{"v"}));
        } else {
            EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
            EXPECT_EQ(ReadPng(Path("out.png")).pixels, Pixels(4, Rgba32{1, 2, 3, 200}));
        }
    }
}

TEST_F(CliTest, VersionPrintsTheProjectVersion) {
    for (const char *option : {"--version", "-V"}) {
        const Outcome outcome = Run({option});
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_EQ(outcome.out, std::string("rowdecode ") + ROWDECODE_VERSION + "\n");
        EXPECT_EQ(outcome.err, "");
    }
}

// On a terminal the progress line is redrawn with \r and reaches 100%;
// --quiet prints nothing. (Off a terminal nothing is printed: every other
// test expects an empty stderr.)
TEST_F(CliTest, ProgressIsDrawnOnATerminalUnlessQuiet) {
    const std::string plane = Write("v", {7});
    for (const bool quiet : {false, true}) {
        const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(terminal, 0);
        ASSERT_EQ(::grantpt(terminal), 0);
        ASSERT_EQ(::unlockpt(terminal), 0);
        const int side = ::open(::ptsname(terminal), O_RDWR | O_NOCTTY);
        ASSERT_GE(side, 0);
        std::vector<std::string> arguments = {
            "decode",  "--mode", "grey",      "--size", "1x1", "--canvas", "20000x6000",
            "--alpha", "128",    "--threads", "1",      plane, "-o",       "out.png"};
        if (quiet) arguments.push_back("--quiet");
        const pid_t pid = Start(arguments, {.err = side});
        ::close(side);
        std::string shown;
        char buffer[4096];
        for (ssize_t got; (got = ::read(terminal, buffer, sizeof buffer)) != 0;) {
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) break;  // EIO: the command has closed its side
            shown.append(buffer, static_cast<size_t>(got));
        }
        ::close(terminal);
        EXPECT_EQ(Wait(pid).exitCode, 0);
        if (quiet) {
            EXPECT_EQ(shown, "");
        } else {
            EXPECT_NE(shown.find("\rrowdecode: "), std::string::npos) << shown;
            EXPECT_NE(shown.find("100%  6000/6000 rows"), std::string::npos) << shown;
            EXPECT_NE(shown.find("MP/s"), std::string::npos) << shown;
        }
    }
}

}  // namespace
}  // namespace rowdecode::testing
