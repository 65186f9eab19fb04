// The PNG writer through the command: the PNG's colour type follows the
// mode and the alpha, and holds the job's pixels or refuses them; and in
// this process: every compression level gives the same pixels back.
#include <png.h>

#include <cstdio>
#include <random>

#include "cli_fixture.h"
#include "writers/png_deflate.h"
#include "writers/png_writer.h"

namespace rowdecode::testing {
namespace {

using Bytes = std::vector<uint8_t>;
using Pixels = std::vector<Rgba32>;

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
        {{"--mode", "lab", "--size", "4x2", "--canvas", "5x5", "--at", "1,1", p8, p8, p8},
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

// An image of photo-like rows (smooth ramps with noise) above graphic ones
// (a tile of noise repeated, so that LZ77 reaches back into the piece
// before and into the Write before).
Pixels PhotoAboveGraphic(int32_t width, int32_t height, bool alpha) {
    std::mt19937 random(7);
    Pixels tile(37 * 23);
    for (Rgba32 &p : tile)
        p = {static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
             static_cast<uint8_t>(random()), 255};
    Pixels pixels;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const auto noise = [&] { return static_cast<int>(random() % 9); };
            Rgba32 p = tile[static_cast<size_t>(y % 23 * 37 + x % 37)];
            if (y < height / 2)
                p = {static_cast<uint8_t>(x / 3 + noise()), static_cast<uint8_t>(y / 2 + noise()),
                     static_cast<uint8_t>((x + y) / 5 + noise()), 255};
            if (alpha) p.a = static_cast<uint8_t>(x ^ y);
            pixels.push_back(p);
        }
    return pixels;
}

// Every level, from stored to the smallest, gives back the pixels written,
// as libpng reads them, whichever engine each piece took. The rows come in
// two Writes, as bands do: the second of two pieces, a photographic one and
// a graphic one that goes on from it.
TEST_F(CliTest, EveryCompressionLevelKeepsThePixels) {
    constexpr int32_t kWidth = 301, kHeight = 400, kFirstWrite = 50;
    cli::TaskPool pool(3);
    for (const bool alpha : {false, true}) {
        const Pixels pixels = PhotoAboveGraphic(kWidth, kHeight, alpha);
        for (int level = cli::kMinPngLevel; level <= cli::kMaxPngLevel; ++level) {
            const std::string path = Path("level.png");
            FILE *const file = std::fopen(path.c_str(), "wb");
            ASSERT_NE(file, nullptr);
            {
                cli::PngWriter writer(file, path, kWidth, kHeight,
                                      alpha ? cli::PngColour::Rgba : cli::PngColour::Rgb, pool, {},
                                      level);
                writer.Write(pixels.data(), kFirstWrite, kWidth);
                writer.Write(&pixels[size_t{kFirstWrite} * kWidth], kHeight - kFirstWrite, kWidth);
                writer.Finish();
            }
            ASSERT_EQ(std::fclose(file), 0);
            const Png png = ReadPng(path);
            EXPECT_EQ(png.format, alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB);
            EXPECT_TRUE(png.pixels == pixels)
                << (alpha ? "with alpha" : "opaque") << ", level " << level;
        }
    }
}

// The trial tells noisy residuals from rows that repeat: a tile of the
// same noise over and over.
TEST(PngDeflateTest, TheTrialTellsPhotographsFromGraphics) {
    std::mt19937 random(3);
    std::vector<uint8_t> residuals(64 * 1024), tiles(64 * 1024);
    for (uint8_t &byte : residuals) byte = static_cast<uint8_t>(random() % 7 - 3);
    for (size_t i = 0; i < tiles.size(); ++i) tiles[i] = residuals[i % 999];
    EXPECT_TRUE(cli::LooksPhotographic(residuals, {}));
    EXPECT_FALSE(cli::LooksPhotographic(tiles, {}));
}

}  // namespace
}  // namespace rowdecode::testing
