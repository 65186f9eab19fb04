// Every format that the command writes, read back by a reader of its own
// (libtiff, libjpeg, a netpbm parser of the tests'), holds the pixels of
// the PNG of the same decode: exactly, or laid over the background where it
// holds no alpha, or for JPEG within 40 dB of PSNR at quality 95; the
// format follows the output's name or --format; TIFF reaches outputs that
// cannot seek; --compression sets the zlib level.
#include <fcntl.h>
#include <png.h>
#include <tiffio.h>
#include <unistd.h>

#include <cmath>
#include <functional>

#include "cli_fixture.h"
#include "read_back.h"
#include "writers/png_deflate.h"

namespace rowdecode::testing {
namespace {

using Bytes = std::vector<uint8_t>;
using Pixels = std::vector<Rgba32>;

constexpr uint32_t kW = 301, kH = 703;  // odd sides: partial JPEG blocks, several TIFF strips

// A plane like a photograph: smooth shading with a little grain.
Bytes PhotoPlane(int channel) {
    Bytes plane(size_t{kW} * kH);
    uint32_t grain = 12345u + static_cast<uint32_t>(channel);
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x) {
            grain = grain * 1664525u + 1013904223u;
            const double v = 128 + 70 * std::sin(x / 37.0 + channel) * std::cos(y / 53.0) +
                             30 * std::sin((x + y) / 91.0) + static_cast<int>(grain >> 29) - 4;
            plane[size_t{y} * kW + x] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
        }
    return plane;
}

// Each channel c * a + b * (255 - a), over 255 to the nearest: what a
// format without alpha holds of a pixel with it.
Rgba32 Over(Rgba32 p, Rgba32 b) {
    const auto over = [&](int c, int bc) {
        return static_cast<uint8_t>((c * p.a + bc * (255 - p.a) + 127) / 255);
    };
    return {over(p.r, b.r), over(p.g, b.g), over(p.b, b.b), 255};
}

double Psnr(const Pixels &a, const Pixels &b) {
    double squares = 0;
    for (size_t i = 0; i < a.size(); ++i)
        for (const auto &[x, y] :
             {std::pair(a[i].r, b[i].r), std::pair(a[i].g, b[i].g), std::pair(a[i].b, b[i].b)})
            squares += (x - y) * (x - y);
    const double mean = squares / (3.0 * static_cast<double>(a.size()));
    return mean == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / mean);
}

class FormatTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        for (int c = 0; c < 3; ++c) Write("p" + std::to_string(c), PhotoPlane(c));
        Bytes alpha(size_t{kW} * kH);
        for (size_t i = 0; i < alpha.size(); ++i)
            alpha[i] = static_cast<uint8_t>(i % kW * 255 / (kW - 1));
        Write("alpha", alpha);
    }
    // The decode of one of the four forms into `output`, with `more`.
    Outcome Decode(const std::string &form, const std::string &output,
                   std::vector<std::string> more = {}) const {
        const bool grey = form.starts_with("grey");
        std::vector<std::string> arguments = {"decode", "--mode", grey ? "grey" : "rgb", "--size",
                                              std::to_string(kW) + "x" + std::to_string(kH)};
        if (form.ends_with("alpha"))
            arguments.insert(arguments.end(), {"--alpha-plane", Path("alpha")});
        arguments.insert(arguments.end(), more.begin(), more.end());
        for (int c = 0; c < (grey ? 1 : 3); ++c) arguments.push_back(Path("p" + std::to_string(c)));
        arguments.insert(arguments.end(), {"-o", output});
        return Run(arguments);
    }
};

TEST_F(FormatTest, EveryFormatHoldsThePixelsOfThePng) {
    const struct {
        const char *suffix;
        std::function<ReadBack(const std::string &)> read;
        bool grey, alpha, colour, lossy;
    } formats[] = {
        {"tif", ReadTiff, true, true, true, false},
        {"pam", ReadNetpbm, true, true, true, false},
        {"ppm", ReadNetpbm, false, false, true, false},
        {"pgm", ReadNetpbm, true, false, false, false},
        {"jpg", ReadJpeg, true, false, true, true},
    };
    const Rgba32 white{255, 255, 255, 255};
    for (const std::string form : {"rgb", "rgbalpha", "grey", "greyalpha"}) {
        const bool grey = form.starts_with("grey"), alpha = form.ends_with("alpha");
        ASSERT_EQ(Decode(form, "ref.png").exitCode, 0) << form;
        const Png png = ReadPng(Path("ref.png"));
        for (const auto &format : formats) {
            if (grey ? false : !format.colour) continue;  // PGM of colour: refused elsewhere
            SCOPED_TRACE(form + " as " + format.suffix);
            const std::string name = std::string("out.") + format.suffix;
            const Outcome outcome =
                Decode(form, name,
                       format.lossy ? std::vector<std::string>{"--quality", "95"}
                                    : std::vector<std::string>{});
            ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
            // A note says that the alpha is laid over white, and nothing else is said.
            EXPECT_EQ(outcome.err.find("its alpha is laid over the background 255,255,255") !=
                          std::string::npos,
                      alpha && !format.alpha)
                << outcome.err;
            const ReadBack image = format.read(Path(name));
            EXPECT_EQ(image.width, kW);
            EXPECT_EQ(image.height, kH);
            EXPECT_EQ(image.channels,
                      (grey && format.grey ? 1 : 3) + (alpha && format.alpha ? 1 : 0));
            Pixels expected = png.pixels;
            if (!format.alpha)
                for (Rgba32 &p : expected) p = Over(p, white);
            if (format.lossy)
                EXPECT_GE(Psnr(image.pixels, expected), 40.0);
            else
                EXPECT_TRUE(image.pixels == expected);
        }
    }
}

// The background is any colour; over one that is not grey a grey image
// becomes RGB.
TEST_F(FormatTest, AlphaIsLaidOverTheBackgroundGiven) {
    const Rgba32 background{10, 200, 30, 255};
    ASSERT_EQ(Decode("greyalpha", "ref.png").exitCode, 0);
    Pixels expected = ReadPng(Path("ref.png")).pixels;
    for (Rgba32 &p : expected) p = Over(p, background);
    ASSERT_EQ(Decode("greyalpha", "out.ppm", {"--background", "10,200,30"}).exitCode, 0);
    EXPECT_TRUE(ReadNetpbm(Path("out.ppm")).pixels == expected);
    ASSERT_EQ(
        Decode("greyalpha", "out.jpg", {"--background", "10,200,30", "--quality", "95"}).exitCode,
        0);
    const ReadBack jpeg = ReadJpeg(Path("out.jpg"));
    EXPECT_EQ(jpeg.channels, 3);
    EXPECT_GE(Psnr(jpeg.pixels, expected), 40.0);
}

// The name's suffix in any case says the format, --format overrides it, and
// stdout takes any format that --format names.
TEST_F(FormatTest, FormatFollowsTheNameOrFormatOption) {
    const struct {
        const char *output;
        std::vector<std::string> more;
        std::string magic;
    } cases[] = {
        {"out.TIF", {}, std::string("II*\0", 4)}, {"out.Tiff", {}, std::string("II*\0", 4)},
        {"out.JPEG", {}, "\xFF\xD8\xFF"},         {"out.png", {"--format", "jpg"}, "\xFF\xD8\xFF"},
        {"out", {"--format", "PNG"}, "\x89PNG"},  {"out.pgm", {"--format", "pam"}, "P7\nWIDTH"},
        {"-", {"--format", "ppm"}, "P6\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.output);
        const Outcome outcome = Decode("grey", c.output, c.more);
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        const std::string bytes =
            std::string(c.output) == "-" ? outcome.out : Slurp(Path(c.output));
        EXPECT_EQ(bytes.substr(0, c.magic.size()), c.magic);
    }
}

// libtiff seeks as it writes: stdout as a file, as a file opened to append
// and as a pipe gets the TIFF that a file of its own gets, byte for byte.
TEST_F(FormatTest, TiffReachesOutputsThatCannotSeek) {
    ASSERT_EQ(Decode("rgbalpha", "out.tif").exitCode, 0);
    const std::string tiff = Slurp(Path("out.tif"));
    const Outcome toFile = Decode("rgbalpha", "-", {"--format", "tiff"});
    ASSERT_EQ(toFile.exitCode, 0) << toFile.err;
    EXPECT_TRUE(toFile.out == tiff);

    const int appended = ::open(Path("appended").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ASSERT_GE(appended, 0);
    ASSERT_EQ(::write(appended, "head", 4), 4);
    Child child;
    child.out = appended;
    std::vector<std::string> arguments = {
        "decode",   "--mode", "grey",     "--size", std::to_string(kW) + "x" + std::to_string(kH),
        "--format", "tiff",   Path("p0"), "-o",     "-"};
    ASSERT_EQ(Run(arguments, child).exitCode, 0);
    ::close(appended);
    ASSERT_EQ(Decode("grey", "grey.tif").exitCode, 0);
    EXPECT_TRUE(Slurp(Path("appended")) == "head" + Slurp(Path("grey.tif")));

    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    ::fcntl(pipe[0], F_SETPIPE_SZ, 1 << 20);
    child.out = pipe[1];
    const pid_t pid = Start(arguments, child);
    ::close(pipe[1]);
    std::string piped;
    char buffer[65536];
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
        piped.append(buffer, static_cast<size_t>(n));
    ::close(pipe[0]);
    EXPECT_EQ(Wait(pid).exitCode, 0);
    EXPECT_TRUE(piped == Slurp(Path("grey.tif")));
}

// --compression sets the level: PNG's default is kDefaultPngLevel, byte for
// byte, every level keeps the pixels, 0 stores them and 9 is no larger than
// the default (the same where the default's engine is already the smallest
// level's); TIFF's 0 stores the strips uncompressed.
TEST_F(FormatTest, CompressionSetsTheLevelAndKeepsThePixels) {
    ASSERT_EQ(Decode("rgb", "default.png").exitCode, 0);
    const std::string defaultLevel = std::to_string(cli::kDefaultPngLevel);
    ASSERT_EQ(Decode("rgb", "given.png", {"--compression", defaultLevel}).exitCode, 0);
    EXPECT_TRUE(Slurp(Path("default.png")) == Slurp(Path("given.png")));
    const Pixels pixels = ReadPng(Path("default.png")).pixels;
    const size_t defaultBytes = Slurp(Path("default.png")).size();
    for (const char *level : {"0", "1", "9"}) {
        SCOPED_TRACE(level);
        ASSERT_EQ(Decode("rgb", "out.png", {"--compression", level}).exitCode, 0);
        EXPECT_TRUE(ReadPng(Path("out.png")).pixels == pixels);
        const size_t bytes = Slurp(Path("out.png")).size();
        if (level[0] == '0') {
            EXPECT_GT(bytes, defaultBytes);
        } else if (level[0] == '9') {
            EXPECT_LE(bytes, defaultBytes);
        }
        ASSERT_EQ(Decode("rgb", "out.tif", {"--compression", level}).exitCode, 0);
        EXPECT_TRUE(ReadTiff(Path("out.tif")).pixels == pixels);
        TIFF *tiff = TIFFOpen(Path("out.tif").c_str(), "r");
        ASSERT_NE(tiff, nullptr);
        uint16_t compression = 0;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
        TIFFClose(tiff);
        EXPECT_EQ(compression, level[0] == '0' ? COMPRESSION_NONE : COMPRESSION_ADOBE_DEFLATE);
    }
}

}  // namespace
}  // namespace rowdecode::testing
