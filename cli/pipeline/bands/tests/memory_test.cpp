// What the command's memory follows: the width of the image and not its
// strips, and the address space it is given.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "cli_fixture.h"
#ifdef ROWDECODE_HAVE_TIFF
#include "tiff_writer.h"
#endif

namespace rowdecode::testing {
namespace {

// Whether the command runs here as it would for a user: not under a
// sanitizer, whose shadow memory takes terabytes of address space (and
// whose quarantine of freed memory makes a peak grow with the work done),
// nor under an emulator, whose own mappings count against the limit.
bool AddressSpaceIsTheCommandsOwn() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
    return false;
#endif
#endif
    return std::string_view(ROWDECODE_CLI_EMULATOR).empty();
}

// A decode that needs some 50 MB runs within 300000 KiB of address space
// (ulimit -v 300000) on four threads, where every thread of the command's
// own had a stack of 8 MiB and a malloc arena of 64 MiB. With more threads
// asked for than the job system can start, it completes on those it has.
TEST_F(CliTest, DecodeRunsWithinALimitOnTheAddressSpace) {
    if (!AddressSpaceIsTheCommandsOwn())
        GTEST_SKIP() << "the address space is not the command's own here";
    const std::vector<std::string> planes = {Write("r", RandomBytes(2000 * 3000, 31)),
                                             Write("g", RandomBytes(2000 * 3000, 32)),
                                             Write("b", RandomBytes(2000 * 3000, 33))};
    const auto decode = [&](const char *threads, const char *output, bool limited) {
        std::vector<std::string> arguments = {"decode",    "--mode", "rgb", "--size", "2000x3000",
                                              "--threads", threads,  "-o",  output};
        arguments.insert(arguments.end(), planes.begin(), planes.end());
        rlimit before{};
        ::getrlimit(RLIMIT_AS, &before);
        const rlimit lowered{rlim_t{300000} << 10, before.rlim_max};
        if (limited) ::setrlimit(RLIMIT_AS, &lowered);
        const pid_t pid = Start(arguments);
        ::setrlimit(RLIMIT_AS, &before);
        return Wait(pid);
    };
    ASSERT_EQ(decode("4", "free.png", false).exitCode, 0);
    const Outcome limited = decode("4", "limited.png", true);
    EXPECT_EQ(limited.exitCode, 0) << limited.err;
    EXPECT_TRUE(Slurp(Path("limited.png")) == Slurp(Path("free.png")));

    // Where the job system cannot start all 64 workers' threads, the run
    // goes on with fewer and says so.
    const Outcome many = decode("64", "many.png", true);
    EXPECT_EQ(many.exitCode, 0) << many.err;
    EXPECT_TRUE(Slurp(Path("many.png")) == Slurp(Path("free.png")));
    if (!many.err.empty()) {
        EXPECT_NE(many.err.find("too little memory or address space is left for the job's threads"),
                  std::string::npos)
            << many.err;
    }
}

// Every writer streams: a picture four times as tall (and eight bands high)
// peaks within 1.25 times the memory of the shorter one, in every format;
// also a TIFF whose output cannot seek, which goes through a temporary file.
// The planes are written by a child process, so that the test's own peak,
// which the command inherits, stays small.
TEST_F(CliTest, EveryFormatPeaksByTheWidth) {
    if (!AddressSpaceIsTheCommandsOwn())
        GTEST_SKIP() << "the memory is not the command's own here";
    constexpr uint32_t kW = 512, kShort = 8192, kTall = 4 * kShort;
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<uint8_t> row(kW);
        for (int c = 0; c < 3; ++c) {
            std::ofstream plane(Path("p" + std::to_string(c)), std::ios::binary);
            for (uint32_t y = 0; y < kTall; ++y) {
                for (uint32_t x = 0; x < kW; ++x)
                    row[x] = static_cast<uint8_t>((x + y) / 3 + 70 * c + (x * 7 + y) % 11);
                plane.write(reinterpret_cast<const char *>(row.data()), kW);
            }
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const auto decode = [&](uint32_t height, const std::string &output, const char *format) {
        const Outcome outcome = Run({"decode", "--mode", "rgb", "--size",
                                     std::to_string(kW) + "x" + std::to_string(height), "--format",
                                     format, Path("p0"), Path("p1"), Path("p2"), "-o", output});
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        return outcome.peakKilobytes;
    };
    const std::pair<const char *, const char *> formats[] = {
        {"png", "out"}, {"jpeg", "out"}, {"pam", "out"}, {"ppm", "out"},
#ifdef ROWDECODE_HAVE_TIFF
        {"tiff", "out"}, {"tiff", "/dev/null"},
#endif
    };
    for (const auto &[format, output] : formats) {
        SCOPED_TRACE(std::string(format) + " to " + output);
        const long low = decode(kShort, output, format), tall = decode(kTall, output, format);
        EXPECT_LT(static_cast<double>(tall) / static_cast<double>(low), 1.25)
            << tall << " KiB against " << low << " KiB";
    }
}

#ifdef ROWDECODE_HAVE_TIFF
// Writes the file in a child process of its own. A process's peak memory
// survives exec (Linux keeps the larger of the old and the new), so a
// command that the test starts counts the test's own peak as its own: the
// test keeps that small by leaving large pictures to other processes.
void WriteTiffApart(const std::string &path, const TiffImage &image, const TiffStorage &storage) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        WriteTiff(path, {image}, storage);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A picture in one strip peaks within 1.25 times the memory of the same
// picture in strips of 128 rows, and gives the same pixels: a photograph-like
// one in LZW, taller than four bands, as RGB and as YCbCr in blocks of 2x2,
// and a deflate bomb whose strip of 16 MB of zeros takes 16 KB in the file.
TEST_F(CliTest, OneStripPeaksAsLowAsStripsOf128Rows) {
    struct Picture {
        const char *name;
        TiffImage image;
        uint16_t compression;
    };
    const Picture pictures[] = {
        {"photo",
         {.width = 1000,
          .height = 8000,
          .photometric = PHOTOMETRIC_RGB,
          .samples = std::vector<std::vector<uint64_t>>(3),
          .sampleAt = [](size_t s, uint32_t x, uint32_t y) -> uint64_t {
              return (x / 4 + y / 16 + 80 * s + (x * 7 + y * 13) % 5) & 255;
          }},
         COMPRESSION_LZW},
        {"ycbcr",
         {.width = 1000,
          .height = 8000,
          .photometric = PHOTOMETRIC_YCBCR,
          .subsampleX = 2,
          .subsampleY = 2,
          .samples = std::vector<std::vector<uint64_t>>(3),
          .sampleAt = [](size_t s, uint32_t x, uint32_t y) -> uint64_t {
              return (x / 4 + y / 16 + 80 * s + (x * 7 + y * 13) % 5) & 255;
          }},
         COMPRESSION_LZW},
        {"bomb",
         {.width = 4000,
          .height = 4000,
          .photometric = PHOTOMETRIC_MINISBLACK,
          .samples = std::vector<std::vector<uint64_t>>(1),
          .sampleAt = [](size_t, uint32_t, uint32_t) -> uint64_t { return 0; }},
         COMPRESSION_ADOBE_DEFLATE},
    };
    // Every run first, while the test itself holds no picture.
    for (const Picture &picture : pictures) {
        SCOPED_TRACE(picture.name);
        const std::string name = picture.name;
        WriteTiffApart(Path(name + "-one.tif"), picture.image,
                       {.name = "OneStrip", .compression = picture.compression});
        WriteTiffApart(Path(name + "-strips.tif"), picture.image,
                       {.name = "Strips", .rowsPerStrip = 128, .compression = picture.compression});
        const Outcome one = Run({"decode", name + "-one.tif", "-o", name + "-one.png"});
        const Outcome strips = Run({"decode", name + "-strips.tif", "-o", name + "-strips.png"});
        ASSERT_EQ(one.exitCode, 0) << one.err;
        ASSERT_EQ(strips.exitCode, 0) << strips.err;
        EXPECT_LT(
            static_cast<double>(one.peakKilobytes) / static_cast<double>(strips.peakKilobytes),
            1.25)
            << one.peakKilobytes << " KiB against " << strips.peakKilobytes << " KiB";
    }
    for (const Picture &picture : pictures) {
        const std::string name = picture.name;
        EXPECT_TRUE(ReadPng(Path(name + "-one.png")).pixels ==
                    ReadPng(Path(name + "-strips.png")).pixels)
            << name;
    }
}

// Strips taller than a band (2100 pixels wide: bands of 992 rows) are read a
// row at a time, for each layout and kind that reads them so: samples in
// separate planes with alpha, each plane through a reader of its own;
// big-endian 16-bit samples; bits in CCITT group 4; YCbCr that libjpeg
// converts.
TEST_F(CliTest, StripsTallerThanABandGiveTheWholeImage) {
    constexpr uint32_t kW = 2100, kH = 2000;
    const auto wave = [](size_t s, uint32_t x, uint32_t y) -> uint64_t {
        return (x / 3 + y / 5 + 70 * s + (x * 7 + y * 3) % 4) & 255;
    };
    struct Case {
        const char *name;
        TiffImage image;
        TiffStorage storage;
        std::function<Rgba32(uint32_t x, uint32_t y)>
            pixel;  // none: as libtiff's RGBA reading gives it
    };
    const Case cases[] = {
        {"SeparateRgbaLzw",
         {.width = kW,
          .height = kH,
          .photometric = PHOTOMETRIC_RGB,
          .extraSamples = 1,
          .samples = std::vector<std::vector<uint64_t>>(4),
          .sampleAt = wave},
         {.name = "OneStrip", .separate = true, .compression = COMPRESSION_LZW},
         [&](uint32_t x, uint32_t y) {
             return Rgba32{static_cast<uint8_t>(wave(0, x, y)), static_cast<uint8_t>(wave(1, x, y)),
                           static_cast<uint8_t>(wave(2, x, y)),
                           static_cast<uint8_t>(wave(3, x, y))};
         }},
        {"BigEndianGrey16",
         {.width = kW,
          .height = kH,
          .bitsPerSample = 16,
          .samples = std::vector<std::vector<uint64_t>>(1),
          .sampleAt = [&](size_t, uint32_t x,
                          uint32_t y) { return wave(0, x, y) << 8 | (x & 255); }},
         {.name = "OneStrip", .compression = COMPRESSION_LZW, .bigEndian = true},
         [&](uint32_t x, uint32_t y) {
             const auto v = static_cast<uint8_t>(wave(0, x, y));
             return Rgba32{v, v, v, 255};
         }},
        {"BitsGroup4",
         {.width = kW,
          .height = kH,
          .photometric = PHOTOMETRIC_MINISWHITE,
          .bitsPerSample = 1,
          .samples = std::vector<std::vector<uint64_t>>(1),
          .sampleAt = [](size_t, uint32_t x, uint32_t y) -> uint64_t {
              return (x / 7 + y / 11) % 3 == 0;
          }},
         {.name = "OneStrip", .compression = COMPRESSION_CCITTFAX4},
         [](uint32_t x, uint32_t y) {
             const uint8_t v = (x / 7 + y / 11) % 3 == 0 ? 0 : 255;
             return Rgba32{v, v, v, 255};
         }},
        {"JpegYCbCr",
         {.width = kW,
          .height = kH,
          .photometric = PHOTOMETRIC_YCBCR,
          .subsampleX = 2,
          .subsampleY = 2,
          .samples = std::vector<std::vector<uint64_t>>(3),
          .sampleAt = wave},
         {.name = "OneStrip", .compression = COMPRESSION_JPEG},
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WriteTiff(Path("tall.tif"), {c.image}, c.storage);
        std::vector<Rgba32> expected;
        if (c.pixel)
            for (uint32_t y = 0; y < kH; ++y)
                for (uint32_t x = 0; x < kW; ++x) expected.push_back(c.pixel(x, y));
        else
            expected = LibtiffRgba(Path("tall.tif"));
        EXPECT_TRUE(Decode({"decode", "tall.tif"}).pixels == expected);
    }
}

// A tall strip whose data breaks off in the middle is refused, naming the
// row where decoding failed, with nothing written.
TEST_F(CliTest, TallStripThatCannotBeDecodedFailsAtItsRow) {
    const TiffImage image{
        .width = 2100,
        .height = 2000,
        .samples = std::vector<std::vector<uint64_t>>(1),
        .sampleAt = [](size_t, uint32_t x, uint32_t y) -> uint64_t { return (x ^ y) & 255; }};
    WriteTiff(Path("tall.tif"), {image},
              {.name = "OneStrip", .compression = COMPRESSION_ADOBE_DEFLATE});
    std::string bytes = Slurp(Path("tall.tif"));
    bytes.replace(bytes.size() / 2, 64, 64, '\xFF');
    std::ofstream(Path("tall.tif"), std::ios::binary | std::ios::trunc) << bytes;
    const Outcome outcome = Run({"decode", "tall.tif", "-o", "out.png"});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_NE(outcome.err.find(
                  "rowdecode: TIFF image 'tall.tif' page 1: strip 1 cannot be decoded at row "),
              std::string::npos)
        << outcome.err;
    EXPECT_EQ(Listing(), std::set<std::string>{"tall.tif"});
}

// A quarter turn of a tall picture peaks within twice the memory of the
// same picture decoded as stored, whose peak follows its width (some 27 MB):
// the turn goes through a temporary file, in groups of rows, where the
// picture's RGBA alone would take 72 MB. The turned PNG is the stored
// picture turned.
TEST_F(CliTest, QuarterTurnPeaksAsLowAsNoTurn) {
    constexpr uint32_t kW = 600, kH = 30000;
    const auto grey = [](uint32_t x, uint32_t y) -> uint64_t {
        return (x / 3 + y / 7 + (x * 5 + y) % 3) & 255;
    };
    const TiffImage image{.width = kW,
                          .height = kH,
                          .orientation = 6,
                          .samples = std::vector<std::vector<uint64_t>>(1),
                          .sampleAt = [&](size_t, uint32_t x, uint32_t y) { return grey(x, y); }};
    WriteTiffApart(Path("tall.tif"), image,
                   {.name = "Strips", .rowsPerStrip = 64, .compression = COMPRESSION_LZW});
    const Outcome stored = Run({"decode", "tall.tif", "-o", "stored.png"});
    const Outcome turned = Run({"decode", "--auto-orient", "tall.tif", "-o", "turned.png"});
    ASSERT_EQ(stored.exitCode, 0) << stored.err;
    ASSERT_EQ(turned.exitCode, 0) << turned.err;
    EXPECT_LT(static_cast<double>(turned.peakKilobytes) / static_cast<double>(stored.peakKilobytes),
              2.0)
        << turned.peakKilobytes << " KiB against " << stored.peakKilobytes << " KiB";
    const Png upright = ReadPng(Path("turned.png"));
    ASSERT_EQ(upright.width, kH);
    ASSERT_EQ(upright.height, kW);
    bool same = true;
    for (uint32_t y = 0; y < kH && same; ++y)
        for (uint32_t x = 0; x < kW; ++x) {
            const auto v = static_cast<uint8_t>(grey(x, y));
            same = same && upright.At(kH - 1 - y, x) == Rgba32{v, v, v, 255};
        }
    EXPECT_TRUE(same);
}
#endif

}  // namespace
}  // namespace rowdecode::testing
