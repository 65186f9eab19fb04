// The decode command on TIFF images that the tests write through libtiff, as
// a user runs it: a few kinds and layouts, pages, the options it shares with
// raw planes, what it says on stderr of what it takes, and the kinds and
// files it refuses, with its exit code and message.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <span>
#include <string>
#include <utility>

#include "cli_fixture.h"
#include "tiff_kind_cases.h"

namespace rowdecode::testing {
namespace {

using Pixels = std::vector<Rgba32>;

// A few kinds and layouts through the command itself, as a user runs it, a
// strip image, a tiled one, ones with alpha, separate planes and big-endian
// bytes: the pixels of the kinds' rules, as in this process.
TEST_F(CliTest, TiffKindsDecodeThroughTheCommand) {
    const std::span<const TiffStorage> storages = TiffStorages();
    const std::pair<const char *, size_t> cases[] = {
        {"Rgb8", 0},          {"MinIsBlack16", 2}, {"Rgb16AssociatedAlpha", 1},
        {"Palette4Alpha", 3}, {"CieLab8", 4},
    };
    for (const auto &[name, storage] : cases) {
        SCOPED_TRACE(std::string(name) + " " + storages[storage].name);
        const TiffKindCase &kind = FindKindCase(name);
        const TiffImage page = MakePage(kind);
        WriteTiff(Path("in.tif"), {page}, storages[storage]);
        const Png png = Decode({"decode", "--alpha", std::to_string(kAlpha), "in.tif"});
        EXPECT_EQ(png.width, kWidth);
        EXPECT_EQ(png.height, kHeight);
        EXPECT_EQ(png.pixels, KindPixels(kind, page));
    }
}

// A colour map written with 8-bit values, all below 256, is taken as such,
// with a warning; one entry of 256 or more makes it a map of 16-bit values.
TEST_F(CliTest, TiffColourMapOfEightBitValuesIsTakenAsItIsWithAWarning) {
    std::mt19937 random(4);
    TiffImage image = PalettePage(random, 4);
    for (uint16_t &entry : image.colourMap) entry = static_cast<uint16_t>(entry % 256);
    WriteTiff(Path("in.tif"), {image}, TiffStorages()[0]);
    const Outcome outcome = Run({"decode", "in.tif", "-o", "out.png"});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(
        outcome.err,
        "rowdecode: warning: TIFF image 'in.tif' page 1: every colour map entry is below 256, so "
        "the map is taken as one of 8-bit values\n");
    Pixels expected;
    for (size_t i = 0; i < kPixels; ++i) {
        const size_t k = image.samples[0][i];
        expected.push_back({static_cast<uint8_t>(image.colourMap[k]),
                            static_cast<uint8_t>(image.colourMap[16 + k]),
                            static_cast<uint8_t>(image.colourMap[32 + k]), 255});
    }
    EXPECT_EQ(ReadPng(Path("out.png")).pixels, expected);

    image.colourMap[47] = 256;
    WriteTiff(Path("in.tif"), {image}, TiffStorages()[0]);
    EXPECT_EQ(Decode({"decode", "in.tif"}).pixels,
              KindPixels(FindKindCase("Palette4"), image, 255));
}

TEST_F(CliTest, TiffPagesAreChosenWithPageCountingFromOne) {
    const TiffKindCase *kinds[] = {&FindKindCase("MinIsBlack8"), &FindKindCase("Rgb16"),
                                   &FindKindCase("Palette2")};
    std::vector<TiffImage> pages;
    for (const TiffKindCase *kind : kinds) pages.push_back(MakePage(*kind));
    WriteTiff(Path("pages.tif"), pages, TiffStorages()[2]);
    for (size_t p = 0; p < pages.size(); ++p) {
        SCOPED_TRACE("page " + std::to_string(p + 1));
        const Pixels expected = KindPixels(*kinds[p], pages[p], 255);
        EXPECT_EQ(Decode({"decode", "pages.tif", "--page", std::to_string(p + 1)}).pixels,
                  expected);
        if (p == 0) {
            EXPECT_EQ(Decode({"decode", "pages.tif"}).pixels, expected);
        }
    }
}

// The placement, alpha and thread options work on a TIFF image as on raw
// planes: the same pixels from a TIFF file and from its planes.
TEST_F(CliTest, TiffTakesTheCanvasAlphaAndThreadOptionsOfRawPlanes) {
    std::mt19937 random(9);
    const TiffImage image = RandomPage(random, PHOTOMETRIC_RGB, 8, 3, 1);
    WriteTiff(Path("in.tif"), {image}, TiffStorages()[3]);
    std::vector<uint8_t> planes[4];
    for (int p = 0; p < 4; ++p)
        for (uint64_t s : image.samples[p]) planes[p].push_back(static_cast<uint8_t>(s));
    const std::vector<std::string> placement = {"--canvas", "40x30",   "--at",
                                                "3,9",      "--alpha", "17"};
    const auto with = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.end(), placement.begin(), placement.end());
        return Decode(arguments);
    };
    const Png raw = with({"decode", "--mode", "rgb", "--size", "37x21", Write("r", planes[0]),
                          Write("g", planes[1]), Write("b", planes[2]), "--alpha-plane",
                          Write("a", planes[3])});
    EXPECT_EQ(with({"decode", "in.tif", "--threads", "1"}).pixels, raw.pixels);
    EXPECT_EQ(with({"decode", "--threads", "16", "--batch", "1", "--library", ROWDECODE_LIBRARY,
                    "in.tif"})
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
    const TiffImage image =
        RandomPage(random, PHOTOMETRIC_RGB, 8, 3, 1, SAMPLEFORMAT_UINT, EXTRASAMPLE_UNSPECIFIED);
    WriteTiff(Path("in.tif"), {image}, TiffStorages()[0]);
    Pixels alpha, opaque;
    for (size_t i = 0; i < kPixels; ++i) {
        const auto sample = [&](size_t s) { return static_cast<uint8_t>(image.samples[s][i]); };
        alpha.push_back({sample(0), sample(1), sample(2), sample(3)});
        opaque.push_back({sample(0), sample(1), sample(2), 255});
    }
    const Outcome taken = Run({"decode", "in.tif", "-o", "alpha.png"});
    ASSERT_EQ(taken.exitCode, 0) << taken.err;
    EXPECT_EQ(
        taken.err,
        "rowdecode: warning: TIFF image 'in.tif' page 1: its extra sample, of unspecified meaning, "
        "is taken as unassociated alpha (--extra-samples ignore leaves it out)\n");
    EXPECT_EQ(ReadPng(Path("alpha.png")).pixels, alpha);
    EXPECT_EQ(Decode({"decode", "--extra-samples", "ignore", "in.tif"}).pixels, opaque);
    const Outcome raw = Run({"decode", "--mode", "grey", "--size", "1x1", "--extra-samples",
                             "alpha", Write("grey", {7}), "-o", "raw.png"});
    EXPECT_EQ(raw.exitCode, 2);
    EXPECT_EQ(
        raw.err.rfind("rowdecode: --extra-samples is for a TIFF image, not raw plane files\n", 0),
        0u)
        << raw.err;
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
        {"run.sh",
         "#!/bin/sh\necho hello\n",
         {"--page", "2"},
         "it begins like text: \"#!/bin/sh\""},
        {"empty.tif", "", {}, "it is empty"},
        {"noise.tif",
         "\x01\x02\x03\x04\xF0\xF1\xF2\xF3\xF4",
         {},
         "it begins with the bytes 01 02 03 04 F0 F1 F2 F3, like no image that rowdecode reads"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Write(c.name, std::vector<uint8_t>(c.bytes.begin(), c.bytes.end()));
        std::vector<std::string> arguments = {"decode", c.name, "-o", "out.png"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const Outcome outcome = Run(arguments);
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_EQ(outcome.err, "rowdecode: '" + std::string(c.name) +
                                   "' is not a TIFF image: " + c.message + "\n");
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
    std::vector<std::string> arguments;                  // after "decode in.tif"
    std::string message;  // expected in stderr after "TIFF image '<dir>/in.tif' "
};

void PrintTo(const Refusal &c, std::ostream *os) { *os << c.name; }

// A 4x2 page with samples of the given kind, written in strips.
std::function<void(const std::string &)> Page(uint16_t photometric, uint16_t bits, uint16_t samples,
                                              uint16_t format = SAMPLEFORMAT_UINT,
                                              uint16_t extra = 0, uint16_t inkSet = INKSET_CMYK) {
    return [=](const std::string &path) {
        TiffImage image{.width = 4,
                        .height = 2,
                        .photometric = photometric,
                        .bitsPerSample = bits,
                        .sampleFormat = format,
                        .extraSamples = extra,
                        .inkSet = inkSet};
        image.samples.assign(samples, Samples(8, 1));
        if (photometric == PHOTOMETRIC_PALETTE) image.colourMap.assign(3 * (size_t{1} << bits), 0);
        WriteTiff(path, {image}, {.name = "Strips", .rowsPerStrip = 1});
    };
}

// A page with its tags but no image data.
std::function<void(const std::string &)> Empty(uint32_t width, uint32_t height,
                                               uint16_t photometric, uint16_t samples,
                                               uint32_t tileSide = 0) {
    return [=](const std::string &path) {
        TiffImage image{.width = width, .height = height, .photometric = photometric};
        image.samples.assign(samples, Samples());
        WriteTiff(path, {image}, {.name = "Empty", .tileSide = tileSide});
    };
}

// A good grey page of side x side pixels in one strip (its directory
// before it, or after it as libtiff writes), then its bytes changed.
std::function<void(const std::string &)> Damaged(uint16_t compression,
                                                 std::function<void(std::vector<uint8_t> &)> damage,
                                                 uint32_t side = 16, bool directoryFirst = false) {
    return [=](const std::string &path) {
        std::mt19937 random(3);
        TiffImage image{.width = side, .height = side, .photometric = PHOTOMETRIC_MINISBLACK};
        image.samples.push_back(Samples(size_t{side} * side));
        for (uint64_t &s : image.samples[0]) s = random() % 256;
        WriteTiff(
            path, {image},
            {.name = "OneStrip", .compression = compression, .directoryFirst = directoryFirst});
        std::vector<uint8_t> bytes;
        {
            std::ifstream in(path, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        damage(bytes);
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char *>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    };
}

uint32_t Word(const std::vector<uint8_t> &b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t{b[at + 3]} << 24;
}
void SetWord(std::vector<uint8_t> &b, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The inline value of tag `tag` (a SHORT or a LONG) in the first directory
// of a little-endian file, or 0 where it has none.
uint32_t TagValue(const std::vector<uint8_t> &bytes, uint16_t tag) {
    const uint32_t directory = Word(bytes, 4);
    const size_t entries = bytes[directory] | bytes[directory + 1] << 8;
    for (size_t e = 0; e < entries; ++e) {
        const size_t at = directory + 2 + 12 * e;
        if ((bytes[at] | bytes[at + 1] << 8) == tag)
            return bytes[at + 2] == TIFF_SHORT ? bytes[at + 8] | bytes[at + 9] << 8
                                               : Word(bytes, at + 8);
    }
    return 0;
}

// The inline value of tag `tag` (a SHORT or a LONG) in the first directory
// of a little-endian file, set to `value`.
void SetTag(std::vector<uint8_t> &bytes, uint16_t tag, uint32_t value) {
    const uint32_t directory = Word(bytes, 4);
    const size_t entries = bytes[directory] | bytes[directory + 1] << 8;
    for (size_t e = 0; e < entries; ++e) {
        const size_t at = directory + 2 + 12 * e;
        if ((bytes[at] | bytes[at + 1] << 8) != tag) continue;
        if (bytes[at + 2] == TIFF_SHORT)
            bytes[at + 8] = static_cast<uint8_t>(value),
                       bytes[at + 9] = static_cast<uint8_t>(value >> 8);
        else
            SetWord(bytes, at + 8, value);
    }
}

const Refusal kRefusals[] = {
    {"SixtyFourBitGrey",
     Page(PHOTOMETRIC_MINISBLACK, 64, 1),
     {},
     "page 1 holds 64-bit unsigned min-is-black grey, 1 sample per pixel, which rowdecode does not decode"},
    {"SixteenBitYCbCr",
     Page(PHOTOMETRIC_YCBCR, 16, 3),
     {},
     "page 1 holds 16-bit unsigned YCbCr, 3 samples per pixel"},
    {"ComplexGrey",
     Page(PHOTOMETRIC_MINISBLACK, 32, 1, SAMPLEFORMAT_COMPLEXINT),
     {},
     "page 1 holds 32-bit complex integer min-is-black grey"},
    {"EightBitFloat",
     Page(PHOTOMETRIC_RGB, 8, 3, SAMPLEFORMAT_IEEEFP),
     {},
     "page 1 holds 8-bit floating-point RGB, 3 samples per pixel"},
    {"TransparencyMask",
     Page(PHOTOMETRIC_MASK, 1, 1),
     {},
     "page 1 holds 1-bit unsigned transparency mask"},
    {"SignedCmyk",
     Page(PHOTOMETRIC_SEPARATED, 8, 4, SAMPLEFORMAT_INT),
     {},
     "page 1 holds 8-bit signed CMYK separated with 4 inks"},
    {"OtherInks",
     Page(PHOTOMETRIC_SEPARATED, 8, 4, SAMPLEFORMAT_UINT, 0, INKSET_MULTIINK),
     {},
     "page 1 holds 8-bit unsigned non-CMYK separated with 4 inks, 4 samples per pixel"},
    {"TwoInks",
     Page(PHOTOMETRIC_SEPARATED, 8, 2),
     {},
     "page 1 holds 8-bit unsigned CMYK separated with 2 inks, 2 samples per pixel"},
    {"SeventeenBitPalette",
     Page(PHOTOMETRIC_PALETTE, 17, 1),
     {},
     "page 1 holds 17-bit unsigned palette"},
    {"RgbOfOneColourSample",
     Page(PHOTOMETRIC_RGB, 8, 2, SAMPLEFORMAT_UINT, 1),
     {},
     "page 1 holds 8-bit unsigned RGB, 2 samples per pixel (1 extra)"},
    {"PagePastTheEnd",
     Page(PHOTOMETRIC_MINISBLACK, 8, 1),
     {"--page", "2"},
     "has 1 page; there is no page 2"},
    {"PlaneBeyond32Bits",
     Empty(50000, 50000, PHOTOMETRIC_MINISBLACK, 1),
     {},
     "page 1: the 50000x50000 grey image with 1-byte samples needs 2500000000 bytes per plane, beyond the "
     "job's 32-bit indices"},
    {"HugeTile",
     Empty(16, 16, PHOTOMETRIC_RGB, 3, 65536),
     {},
     "page 1 has tiles of 65536x65536 pixels, beyond 2147483647 bytes each"},
    {"Truncated",
     Damaged(COMPRESSION_NONE, [](auto &bytes) { bytes.resize(bytes.size() / 2); }),
     {},
     "cannot be read (libtiff: "},
    {"HeaderOnly",
     Damaged(COMPRESSION_NONE, [](auto &bytes) { bytes.resize(8); }),
     {},
     "cannot be read (libtiff: "},
    {"CompressedStripCutShort",
     Damaged(
         COMPRESSION_ADOBE_DEFLATE, [](auto &bytes) { bytes.resize(bytes.size() - 40); }, 16, true),
     {},
     "page 1: strip 1 cannot be decoded (libtiff: "},
    {"CompressionThatLibtiffLacks",
     Damaged(COMPRESSION_NONE, [](auto &bytes) { SetTag(bytes, TIFFTAG_COMPRESSION, 34712); }),
     {},
     "page 1 is compressed with JPEG 2000, which is not built into the libtiff that rowdecode uses\n"},
    {"TwelveBitJpeg",
     Damaged(COMPRESSION_JPEG, [](auto &bytes) { SetTag(bytes, TIFFTAG_BITSPERSAMPLE, 12); }),
     {},
     "page 1: strip 1 cannot be decoded: 12-bit JPEG, which the libtiff that rowdecode uses may not be built for "
     "(libtiff: "},
    {"RefusalWithoutLibtiffsWarnings",
     Page(PHOTOMETRIC_MINISBLACK, 64, 2),
     {},
     "page 1 holds 64-bit unsigned min-is-black grey, 2 samples per pixel (1 extra), which rowdecode does not decode "
     "(see rowdecode --help)\n"},
    {"CorruptDeflate",
     Damaged(COMPRESSION_ADOBE_DEFLATE,
             [](auto &bytes) { std::fill_n(bytes.begin() + 8, 40, uint8_t{0xFF}); }),
     {},
     "page 1: strip 1 cannot be decoded (libtiff: "},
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
    EXPECT_NE(outcome.err.find(wanted), std::string::npos)
        << "stderr: " << outcome.err << "\nwanted: " << wanted;
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1)
        << "one line: " << outcome.err;
    EXPECT_EQ(Listing(), std::set<std::string>{"in.tif"});
}

INSTANTIATE_TEST_SUITE_P(Cli, TiffRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- A last uncompressed strip or tile that the end of the file cuts
// short: what the file holds of it is decoded, the pixels of its missing
// bytes are black (their alpha as decoded), with a warning that names the
// block and the bytes missing.

struct CutPage {
    TiffImage image;
    Pixels pixels;  // the whole page's
};

CutPage KindPage(const char *name) {
    const TiffKindCase &kind = FindKindCase(name);
    TiffImage image = MakePage(kind);
    Pixels pixels = KindPixels(kind, image, 255);
    return {std::move(image), std::move(pixels)};
}

// A page in one strip taller than a band, which is read a row at a time.
CutPage TallPage() {
    const auto grey = [](uint32_t x, uint32_t y) { return (x * 7 + y * 3) & 255; };
    CutPage page{
        {.width = 2100,
         .height = 1100,
         .samples = std::vector<Samples>(1),
         .sampleAt = [=](size_t, uint32_t x, uint32_t y) -> uint64_t { return grey(x, y); }},
        {}};
    for (uint32_t y = 0; y < page.image.height; ++y)
        for (uint32_t x = 0; x < page.image.width; ++x) {
            const auto v = static_cast<uint8_t>(grey(x, y));
            page.pixels.push_back({v, v, v, 255});
        }
    return page;
}

struct CutShort {
    const char *name;
    std::function<CutPage()> page;
    TiffStorage storage;     // uncompressed; written with its directory first
    uint32_t cut;            // bytes cut off the end of the file
    bool countHeld = false;  // the strip's byte count then says what the file holds
};

void PrintTo(const CutShort &c, std::ostream *os) { *os << c.name; }

// The last block of a page stored so, and which of the page's pixels lose
// bytes when the block loses its last `cut` bytes: a pixel's bytes are those
// that its bits lie in.
struct LastBlock {
    uint32_t number;  // counted from 1
    uint64_t bytes;
    std::vector<bool> lost;
};
LastBlock LastBlockOf(const TiffImage &image, const TiffStorage &storage, uint32_t cut) {
    const uint32_t samples = static_cast<uint32_t>(image.samples.size());
    const uint32_t bits = (storage.separate ? 1 : samples) * image.bitsPerSample;
    const bool tiled = storage.tileSide != 0;
    const uint32_t across = tiled ? storage.tileSide : image.width;
    const uint32_t down = tiled                  ? storage.tileSide
                          : storage.rowsPerStrip ? storage.rowsPerStrip
                                                 : image.height;
    const uint32_t columns = tiled ? (image.width + across - 1) / across : 1;
    const uint32_t perPlane = columns * ((image.height + down - 1) / down);
    const uint32_t x0 = (columns - 1) * across, y0 = (image.height - 1) / down * down;
    const uint32_t rows = tiled ? down : image.height - y0;
    const uint64_t rowBytes = (uint64_t{across} * bits + 7) / 8;
    LastBlock last{perPlane * (storage.separate ? samples : 1), rows * rowBytes,
                   std::vector<bool>(size_t{image.width} * image.height)};
    const uint64_t held = last.bytes - cut;
    for (uint32_t r = 0; r < rows && y0 + r < image.height; ++r)
        for (uint32_t c = 0; c < across && x0 + c < image.width; ++c)
            last.lost[size_t{y0 + r} * image.width + x0 + c] =
                r * rowBytes + (uint64_t{c + 1} * bits - 1) / 8 >= held;
    return last;
}

// The byte count of a one-strip little-endian file set to what the file
// holds of the strip.
void CountWhatIsHeld(const std::string &path) {
    const std::string bytes = Slurp(path);
    std::vector<uint8_t> file(bytes.begin(), bytes.end());
    SetTag(file, TIFFTAG_STRIPBYTECOUNTS,
           static_cast<uint32_t>(file.size() - TagValue(file, TIFFTAG_STRIPOFFSETS)));
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char *>(file.data()),
               static_cast<std::streamsize>(file.size()));
}

const TiffStorage kOneStrip{.name = "OneStrip", .directoryFirst = true};
const TiffStorage kStrips{.name = "Strips", .rowsPerStrip = 4, .directoryFirst = true};
const TiffStorage kTiles{.name = "Tiles", .tileSide = 16, .directoryFirst = true};

const CutShort kCutShort[] = {
    {"OneStrip", [] { return KindPage("MinIsBlack8"); }, kOneStrip, 11},
    {"OneStripCountingWhatItHolds", [] { return KindPage("MinIsBlack8"); }, kOneStrip, 11, true},
    {"LastStripOfRgbInPartOfARow", [] { return KindPage("Rgb8"); }, kStrips, 50},
    {"LastTileOfRgb", [] { return KindPage("Rgb8"); }, kTiles, 600},
    {"LastStripOfTheLastPlane",
     [] { return KindPage("Rgb8"); },
     {.name = "SeparateStrips", .separate = true, .rowsPerStrip = 5, .directoryFirst = true},
     30},
    {"BigEndianSixteenBitInPartOfASample",
     [] { return KindPage("MinIsBlack16"); },
     {.name = "BigEndianStrips", .rowsPerStrip = 4, .bigEndian = true, .directoryFirst = true},
     3},
    {"MinIsWhiteBlackNotWhite", [] { return KindPage("MinIsWhite8"); }, kStrips, 20},
    {"BitsInPartOfAByte", [] { return KindPage("BitmapMinIsBlack"); }, kStrips, 2},
    {"CmykInkBlackNotWhite", [] { return KindPage("Cmyk8"); }, kTiles, 900},
    {"StripTallerThanABand", TallPage, kOneStrip, 70000},
};

class TiffCutShortTest : public CliTest, public ::testing::WithParamInterface<CutShort> {};

TEST_P(TiffCutShortTest, DecodesWhatIsHeldAndTheRestBlack) {
    const CutShort &c = GetParam();
    const CutPage page = c.page();
    WriteTiff(Path("in.tif"), {page.image}, c.storage);
    std::filesystem::resize_file(Path("in.tif"),
                                 std::filesystem::file_size(Path("in.tif")) - c.cut);
    if (c.countHeld) CountWhatIsHeld(Path("in.tif"));
    const LastBlock last = LastBlockOf(page.image, c.storage, c.cut);

    const Outcome outcome = Run({"decode", "in.tif", "-o", "out.png"});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "rowdecode: warning: TIFF image 'in.tif' page 1: " +
                               std::string(c.storage.tileSide ? "tile " : "strip ") +
                               std::to_string(last.number) +
                               " is cut short by the end of the file: " + std::to_string(c.cut) +
                               " of its " + std::to_string(last.bytes) +
                               " bytes are missing, and the pixels of those bytes are black\n");
    Pixels expected = page.pixels;
    for (size_t i = 0; i < expected.size(); ++i)
        if (last.lost[i]) expected[i] = {0, 0, 0, 255};
    EXPECT_GT(std::count(last.lost.begin(), last.lost.end(), true), 0);
    EXPECT_TRUE(ReadPng(Path("out.png")).pixels == expected);
}

INSTANTIATE_TEST_SUITE_P(Cli, TiffCutShortTest, ::testing::ValuesIn(kCutShort),
                         [](const auto &info) { return std::string(info.param.name); });

// A detector's picture whose one strip is 11 bytes short: vips' rendering
// of the whole file, but for the pixels of the missing bytes, which are
// black. (vips' own rendering of the cut file is no reference: it fails the
// part of some 8 KiB that holds the end, and then either fails the whole
// run or, as its threads happen to run, shows that part black.)
TEST_F(CliTest, CutShortStripShowsWhatVipsShowsOfTheWholeFile) {
#ifndef ROWDECODE_VIPS
    GTEST_SKIP() << "vips was not found when the tests were built";
#else
    const TiffImage image{.width = 1000,
                          .height = 100,
                          .samples = std::vector<Samples>(1),
                          .sampleAt = [](size_t, uint32_t x, uint32_t y) -> uint64_t {
                              return (x * 7 + y * 3) & 255;
                          }};
    WriteTiff(Path("det.tif"), {image}, kOneStrip);
    const std::string vips =
        std::string(ROWDECODE_VIPS) + " copy '" + Path("det.tif") + "' '" + Path("vips.png") + "'";
    ASSERT_EQ(std::system(vips.c_str()), 0) << vips;
    std::filesystem::resize_file(Path("det.tif"), std::filesystem::file_size(Path("det.tif")) - 11);
    const Outcome outcome = Run({"decode", "det.tif", "-o", "out.png"});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    Pixels expected = ReadPng(Path("vips.png")).pixels;
    ASSERT_EQ(expected.size(), size_t{1000} * 100);
    std::fill(expected.end() - 11, expected.end(), Rgba32{0, 0, 0, 255});
    EXPECT_TRUE(ReadPng(Path("out.png")).pixels == expected);
#endif
}

}  // namespace
}  // namespace rowdecode::testing
