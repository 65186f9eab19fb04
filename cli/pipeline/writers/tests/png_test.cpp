// The PNG writer through the command: the PNG's colour type follows the
// mode and the alpha, and holds the job's pixels or refuses them.
#include <png.h>

#include "cli_fixture.h"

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

}  // namespace
}  // namespace rowdecode::testing
