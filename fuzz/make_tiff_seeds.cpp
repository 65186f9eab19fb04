// Writes the seed inputs of the TIFF fuzzer into the directory given as its
// argument, one small file of every kind of page that the command decodes
// and of a few that it refuses, through the TIFF writer of the tests:
//   rowdecode_tiff_fuzz_seeds DIRECTORY
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tiff_writer.h"

namespace {

using rowdecode::testing::IccProfile;
using rowdecode::testing::TiffImage;
using rowdecode::testing::TiffStorage;
using rowdecode::testing::WriteTiff;

// The page is small but no multiple of the units it is stored in. Strips of 4 rows come out as 4,
// 4 and 1, a tile of 16 leaves 3 columns to a second tile, and a row of 1-bit samples takes 3
// bytes with 5 bits unused.
constexpr uint32_t kWidth = 19, kHeight = 9;

// One row of the table below. Image turns all of it but the storage and the cut into pixels and
// tags; main hands the storage to the writer and makes the cut on the finished file.
struct Seed {
    // Also the file's name without ".tif", so it must differ from the others or a later seed
    // overwrites an earlier one. TaggedSeed finds its page by it, and Image reads the prefix
    // "ycbcr44" from it.
    const char *name;
    uint16_t photometric;
    uint16_t bits;
    // Counts the extra samples too: CMYK with alpha is 5 samples with extra 1. With 4 samples, RGB
    // and extra 0, as in rgba-untagged, the fourth sample is one that no tag describes.
    int samples;
    uint16_t format = SAMPLEFORMAT_UINT;
    uint16_t extra = 0;
    uint16_t extraType = EXTRASAMPLE_UNASSALPHA;
    TiffStorage storage = {.name = "strips", .rowsPerStrip = 4};
    // Counted from 0. With strips of 4 rows, {0, 2} drops rows 0 to 3 and row 8 and keeps only
    // rows 4 to 7; with tiles of 16, {1} drops columns 16 to 18.
    std::vector<uint32_t> leftOut = {};  // strips or tiles that the file leaves out
    uint32_t cut = 0;  // bytes cut off the end: its directory first, its last block short
};

// These shared layouts must stand above kSeeds, which copies them as it is initialised: objects of
// one source file are set up in the order of their definitions.
const TiffStorage kTiles = {
    .name = "tiles", .tileSide = 16, .compression = COMPRESSION_ADOBE_DEFLATE};
// Three rows a strip divide the 9 rows evenly, so each sample plane has three full strips, nine in
// all for RGB.
const TiffStorage kSeparate = {
    .name = "separate", .separate = true, .rowsPerStrip = 3, .compression = COMPRESSION_LZW};
// 16 rows are one row of JPEG blocks at 2 by 2 subsampling (8 rows times 2). As the page has only
// 9 rows, it is all one strip.
const TiffStorage kJpeg = {.name = "jpeg", .rowsPerStrip = 16, .compression = COMPRESSION_JPEG};
// For seeds with a cut: with the directory at the front, shortening the file takes pixel data and
// leaves the tags readable.
const TiffStorage kDirectoryFirst = {
    .name = "directory-first", .rowsPerStrip = 4, .directoryFirst = true};

const Seed kSeeds[] = {
    {.name = "rgb8", .photometric = PHOTOMETRIC_RGB, .bits = 8, .samples = 3},
    {.name = "rgb16-tiles",
     .photometric = PHOTOMETRIC_RGB,
     .bits = 16,
     .samples = 3,
     .storage = kTiles},
    {.name = "rgb12", .photometric = PHOTOMETRIC_RGB, .bits = 12, .samples = 3},
    {.name = "rgb32-separate",
     .photometric = PHOTOMETRIC_RGB,
     .bits = 32,
     .samples = 3,
     .storage = kSeparate},
    {.name = "rgba8", .photometric = PHOTOMETRIC_RGB, .bits = 8, .samples = 4, .extra = 1},
    {.name = "rgba16-associated",
     .photometric = PHOTOMETRIC_RGB,
     .bits = 16,
     .samples = 4,
     .extra = 1,
     .extraType = EXTRASAMPLE_ASSOCALPHA,
     .storage = kSeparate},
    {.name = "grey1", .photometric = PHOTOMETRIC_MINISWHITE, .bits = 1, .samples = 1},
    {.name = "grey1-g4",
     .photometric = PHOTOMETRIC_MINISWHITE,
     .bits = 1,
     .samples = 1,
     .storage = {.name = "g4", .rowsPerStrip = 4, .compression = COMPRESSION_CCITTFAX4}},
    {.name = "grey2", .photometric = PHOTOMETRIC_MINISBLACK, .bits = 2, .samples = 1},
    {.name = "grey4-alpha",
     .photometric = PHOTOMETRIC_MINISWHITE,
     .bits = 4,
     .samples = 2,
     .extra = 1},
    {.name = "grey8-tiles",
     .photometric = PHOTOMETRIC_MINISBLACK,
     .bits = 8,
     .samples = 1,
     .storage = kTiles},
    {.name = "grey12", .photometric = PHOTOMETRIC_MINISWHITE, .bits = 12, .samples = 1},
    {.name = "grey16-alpha",
     .photometric = PHOTOMETRIC_MINISBLACK,
     .bits = 16,
     .samples = 2,
     .extra = 1},
    {.name = "grey32", .photometric = PHOTOMETRIC_MINISBLACK, .bits = 32, .samples = 1},
    {.name = "palette4", .photometric = PHOTOMETRIC_PALETTE, .bits = 4, .samples = 1},
    {.name = "palette8-alpha",
     .photometric = PHOTOMETRIC_PALETTE,
     .bits = 8,
     .samples = 2,
     .extra = 1,
     .storage = kTiles},
    {.name = "cmyk8", .photometric = PHOTOMETRIC_SEPARATED, .bits = 8, .samples = 4},
    {.name = "cmyk16-alpha",
     .photometric = PHOTOMETRIC_SEPARATED,
     .bits = 16,
     .samples = 5,
     .extra = 1,
     .extraType = EXTRASAMPLE_ASSOCALPHA},
    {.name = "cielab8", .photometric = PHOTOMETRIC_CIELAB, .bits = 8, .samples = 3},
    {.name = "icclab16-alpha",
     .photometric = PHOTOMETRIC_ICCLAB,
     .bits = 16,
     .samples = 4,
     .extra = 1},
    {.name = "float32",
     .photometric = PHOTOMETRIC_RGB,
     .bits = 32,
     .samples = 3,
     .format = SAMPLEFORMAT_IEEEFP},
    {.name = "half-alpha",
     .photometric = PHOTOMETRIC_MINISBLACK,
     .bits = 16,
     .samples = 2,
     .format = SAMPLEFORMAT_IEEEFP,
     .extra = 1},
    {.name = "double",
     .photometric = PHOTOMETRIC_RGB,
     .bits = 64,
     .samples = 3,
     .format = SAMPLEFORMAT_IEEEFP,
     .storage = kTiles},
    {.name = "ycbcr", .photometric = PHOTOMETRIC_YCBCR, .bits = 8, .samples = 3},
    {.name = "ycbcr44-one-strip",
     .photometric = PHOTOMETRIC_YCBCR,
     .bits = 8,
     .samples = 3,
     .storage = {.name = "one-strip", .compression = COMPRESSION_LZW}},
    {.name = "ycbcr-jpeg",
     .photometric = PHOTOMETRIC_YCBCR,
     .bits = 8,
     .samples = 3,
     .storage = kJpeg},
    {.name = "grey-jpeg",
     .photometric = PHOTOMETRIC_MINISBLACK,
     .bits = 8,
     .samples = 1,
     .storage = kJpeg},
    {.name = "rgba8-one-strip",
     .photometric = PHOTOMETRIC_RGB,
     .bits = 8,
     .samples = 4,
     .extra = 1,
     .storage = {.name = "one-strip", .separate = true, .compression = COMPRESSION_LZW}},
    {.name = "grey16-one-strip",
     .photometric = PHOTOMETRIC_MINISBLACK,
     .bits = 16,
     .samples = 1,
     .storage = {.name = "one-strip",
                 .compression = COMPRESSION_ADOBE_DEFLATE,
                 .predictor = PREDICTOR_HORIZONTAL,
                 .bigEndian = true}},
    {.name = "signed16",
     .photometric = PHOTOMETRIC_MINISBLACK,
     .bits = 16,
     .samples = 1,
     .format = SAMPLEFORMAT_INT},
    {.name = "rgba-signed8-separate",
     .photometric = PHOTOMETRIC_RGB,
     .bits = 8,
     .samples = 4,
     .format = SAMPLEFORMAT_INT,
     .extra = 1,
     .storage = kSeparate},
    {.name = "grey3", .photometric = PHOTOMETRIC_MINISBLACK, .bits = 3, .samples = 1},
    {.name = "rgb10-separate",
     .photometric = PHOTOMETRIC_RGB,
     .bits = 10,
     .samples = 3,
     .storage = kSeparate},
    {.name = "cmyk1", .photometric = PHOTOMETRIC_SEPARATED, .bits = 1, .samples = 4},
    {.name = "palette12-alpha",
     .photometric = PHOTOMETRIC_PALETTE,
     .bits = 12,
     .samples = 2,
     .extra = 1},
    {.name = "float24-tiles",
     .photometric = PHOTOMETRIC_RGB,
     .bits = 24,
     .samples = 3,
     .format = SAMPLEFORMAT_IEEEFP,
     .storage = kTiles},
    {.name = "rgba-untagged", .photometric = PHOTOMETRIC_RGB, .bits = 8, .samples = 4},
    {.name = "grey-two-unspecified",
     .photometric = PHOTOMETRIC_MINISBLACK,
     .bits = 16,
     .samples = 3,
     .extra = 2,
     .extraType = EXTRASAMPLE_UNSPECIFIED,
     .storage = kSeparate},
    {.name = "itulab8", .photometric = PHOTOMETRIC_ITULAB, .bits = 8, .samples = 3},
    {.name = "itulab16-tiles",
     .photometric = PHOTOMETRIC_ITULAB,
     .bits = 16,
     .samples = 3,
     .storage = kTiles},
    {.name = "cielab16-signed",
     .photometric = PHOTOMETRIC_CIELAB,
     .bits = 16,
     .samples = 3,
     .format = SAMPLEFORMAT_INT},
    {.name = "cielab-float-alpha",
     .photometric = PHOTOMETRIC_CIELAB,
     .bits = 32,
     .samples = 4,
     .format = SAMPLEFORMAT_IEEEFP,
     .extra = 1,
     .extraType = EXTRASAMPLE_ASSOCALPHA},
    {.name = "miniswhite-float",
     .photometric = PHOTOMETRIC_MINISWHITE,
     .bits = 32,
     .samples = 1,
     .format = SAMPLEFORMAT_IEEEFP},
    {.name = "rgb8-sparse-tiles",
     .photometric = PHOTOMETRIC_RGB,
     .bits = 8,
     .samples = 3,
     .storage = kTiles,
     .leftOut = {1}},
    {.name = "grey16-sparse",
     .photometric = PHOTOMETRIC_MINISBLACK,
     .bits = 16,
     .samples = 1,
     .storage = {.name = "strips", .rowsPerStrip = 4},
     .leftOut = {0, 2}},
    {.name = "complex-refused",
     .photometric = PHOTOMETRIC_MINISBLACK,
     .bits = 32,
     .samples = 1,
     .format = SAMPLEFORMAT_COMPLEXINT},
    {.name = "rgb8-cut-short",
     .photometric = PHOTOMETRIC_RGB,
     .bits = 8,
     .samples = 3,
     .storage = kDirectoryFirst,
     .cut = 20},
    {.name = "grey16-tiles-cut-short",
     .photometric = PHOTOMETRIC_MINISBLACK,
     .bits = 16,
     .samples = 1,
     .storage = {.name = "tiles", .tileSide = 16, .bigEndian = true, .directoryFirst = true},
     .cut = 101},
};

// Seeds of pages that the command turns upright, with a colour profile
// that it keeps: a page of kSeeds with an Orientation and a profile.
struct TaggedSeed {
    const char *name;
    // Compared with Seed::name as text. A name that matches no seed writes no file and reports
    // nothing, so renaming a page in kSeeds means changing it here too.
    const char *page;  // of kSeeds
    // The TIFF tag's value: 6 asks for a quarter turn, so the 19 by 9 page stands 9 wide and 19
    // high, and 3 asks for a half turn, which keeps its size.
    uint16_t orientation;
    // An ICC colour space signature of four characters, padded with a blank where shorter ("RGB
    // "), plus the terminating zero. It has to suit the photometric of the page.
    char space[5];  // of the profile
};
const TaggedSeed kTaggedSeeds[] = {
    {"rgb8-turned-profile", "rgb8", 6, "RGB "},
    {"grey8-tiles-flipped-profile", "grey8-tiles", 3, "GRAY"},
};

// Builds the page from the seed alone, with no randomness, so each run gives the same samples.
// They are made one plane per sample, whatever the storage, since the layout reaches the writer
// separately.
TiffImage Image(const Seed &seed) {
    TiffImage image{.width = kWidth,
                    .height = kHeight,
                    .photometric = seed.photometric,
                    .bitsPerSample = seed.bits,
                    .sampleFormat = seed.format,
                    .extraSamples = seed.extra};
    image.extraType = seed.extraType;
    image.blocksLeftOut = seed.leftOut;
    // The seed has no field for chroma subsampling, so the name chooses it: 4 by 4 for names that
    // begin with ycbcr44, 2 by 2 for the other YCbCr pages.
    if (seed.photometric == PHOTOMETRIC_YCBCR)
        image.subsampleX = image.subsampleY =
            std::string_view(seed.name).starts_with("ycbcr44") ? 4 : 2;
    // Samples are held as raw bits in 64-bit integers. Float pages need patterns of their own,
    // since the repeated bytes used for whole numbers can be no number at all: 255 in all four
    // bytes of a 32-bit float is a NaN.
    const bool floats = seed.format == SAMPLEFORMAT_IEEEFP;
    // Shifting a 64-bit value by 64 is undefined in C++, so the full mask for 64 bits is a case of
    // its own.
    const uint64_t mask = seed.bits == 64 ? ~uint64_t{0} : (uint64_t{1} << seed.bits) - 1;
    for (int s = 0; s < seed.samples; ++s) {
        std::vector<uint64_t> samples(kWidth * kHeight);
        for (size_t i = 0; i < samples.size(); ++i) {
            // 37 is odd, so the ramp repeats only after 256 pixels and the 171 pixels of a plane
            // all differ before masking; 101 sets the planes apart. Pixel 5 of plane 0 gives 185
            // (0xB9), which the lines below make 0xB9B9 at 16 bits, 0x9B9 at 12 and 9 at 4.
            const uint64_t ramp = (i * 37 + static_cast<uint64_t>(s) * 101) % 256;
            // Floats from 0 to 1.2 as their bits; whole samples spread over their range.
            samples[i] = floats ? (seed.bits == 16   ? 0x3000 + ramp * 16
                                   : seed.bits == 24 ? 0x3E0000 + (ramp << 8)
                                   : seed.bits == 32 ? 0x3E000000 + (ramp << 16)
                                                     : 0x3FC0000000000000 + (ramp << 44))
                                : (ramp * 0x0101010101010101) & mask;
        }
        image.samples.push_back(samples);
    }
    // Three colours for each index that the bits can express, 768 entries at 8 bits; the mask
    // above keeps each index inside the table. The cast wraps at 65536, so entry 9 is 71271 -
    // 65536 = 5735, which scatters the colours.
    if (seed.photometric == PHOTOMETRIC_PALETTE)
        for (size_t i = 0; i < 3 * (size_t{1} << seed.bits); ++i)
            image.colourMap.push_back(static_cast<uint16_t>(i * 7919));
    return image;
}

}  // namespace

// Stops at the first file that cannot be written, with status 1, and leaves those already written
// in place; a wrong argument count gives 2. It doesn't create the directory itself.
int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    // Turns the writer's exception into a message with the path and a false result, which both
    // loops below take as the signal to stop.
    const auto write = [&](const char *name, const TiffImage &image, const TiffStorage &storage) {
        const std::string path = std::string(argv[1]) + "/" + name + ".tif";
        try {
            WriteTiff(path, {image}, storage);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), e.what());
            return false;
        }
        return true;
    };
    for (const Seed &seed : kSeeds) {
        if (!write(seed.name, Image(seed), seed.storage)) return 1;
        // 0 leaves the file whole. The cut comes after the write because the writer only makes
        // complete files.
        if (seed.cut) {
            const std::string path = std::string(argv[1]) + "/" + seed.name + ".tif";
            // The subtraction is unsigned, so the cut has to stay below the size of the file or
            // the new size would wrap to a huge one.
            std::filesystem::resize_file(path, std::filesystem::file_size(path) - seed.cut);
        }
    }
    for (const TaggedSeed &tagged : kTaggedSeeds)
        for (const Seed &seed : kSeeds)
            if (std::string_view(seed.name) == tagged.page) {
                // A fresh image, so the tags set here don't touch the plain seed, and its file
                // keeps its own name. The seed's storage is used again but its cut is not applied.
                TiffImage image = Image(seed);
                image.orientation = tagged.orientation;
                image.iccProfile = IccProfile(tagged.space, u"seed profile");
                if (!write(tagged.name, image, seed.storage)) return 1;
            }
    return 0;
}
