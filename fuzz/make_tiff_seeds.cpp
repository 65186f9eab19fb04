// Writes the seed inputs of the TIFF fuzzer into the directory given as its
// argument, one small file of every kind of page that the command decodes
// and of a few that it refuses, through the TIFF writer of the tests:
//   rowdecode_tiff_fuzz_seeds DIRECTORY
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "tiff_writer.h"

namespace {

using rowdecode::testing::IccProfile;
using rowdecode::testing::TiffImage;
using rowdecode::testing::TiffStorage;
using rowdecode::testing::WriteTiff;

constexpr uint32_t kWidth = 19, kHeight = 9;

struct Seed {
    const char *name;
    uint16_t photometric;
    uint16_t bits;
    int samples;
    uint16_t format = SAMPLEFORMAT_UINT;
    uint16_t extra = 0;
    uint16_t extraType = EXTRASAMPLE_UNASSALPHA;
    TiffStorage storage = {.name = "strips", .rowsPerStrip = 4};
    std::vector<uint32_t> leftOut = {};  // strips or tiles that the file leaves out
};

const TiffStorage kTiles = {
    .name = "tiles", .tileSide = 16, .compression = COMPRESSION_ADOBE_DEFLATE};
const TiffStorage kSeparate = {
    .name = "separate", .separate = true, .rowsPerStrip = 3, .compression = COMPRESSION_LZW};
const TiffStorage kJpeg = {.name = "jpeg", .rowsPerStrip = 16, .compression = COMPRESSION_JPEG};

const Seed kSeeds[] = {
    {"rgb8", PHOTOMETRIC_RGB, 8, 3},
    {"rgb16-tiles", PHOTOMETRIC_RGB, 16, 3, SAMPLEFORMAT_UINT, 0, 0, kTiles},
    {"rgb12", PHOTOMETRIC_RGB, 12, 3},
    {"rgb32-separate", PHOTOMETRIC_RGB, 32, 3, SAMPLEFORMAT_UINT, 0, 0, kSeparate},
    {"rgba8", PHOTOMETRIC_RGB, 8, 4, SAMPLEFORMAT_UINT, 1},
    {"rgba16-associated", PHOTOMETRIC_RGB, 16, 4, SAMPLEFORMAT_UINT, 1, EXTRASAMPLE_ASSOCALPHA,
     kSeparate},
    {"grey1", PHOTOMETRIC_MINISWHITE, 1, 1},
    {"grey1-g4",
     PHOTOMETRIC_MINISWHITE,
     1,
     1,
     SAMPLEFORMAT_UINT,
     0,
     0,
     {.name = "g4", .rowsPerStrip = 4, .compression = COMPRESSION_CCITTFAX4}},
    {"grey2", PHOTOMETRIC_MINISBLACK, 2, 1},
    {"grey4-alpha", PHOTOMETRIC_MINISWHITE, 4, 2, SAMPLEFORMAT_UINT, 1},
    {"grey8-tiles", PHOTOMETRIC_MINISBLACK, 8, 1, SAMPLEFORMAT_UINT, 0, 0, kTiles},
    {"grey12", PHOTOMETRIC_MINISWHITE, 12, 1},
    {"grey16-alpha", PHOTOMETRIC_MINISBLACK, 16, 2, SAMPLEFORMAT_UINT, 1},
    {"grey32", PHOTOMETRIC_MINISBLACK, 32, 1},
    {"palette4", PHOTOMETRIC_PALETTE, 4, 1},
    {"palette8-alpha", PHOTOMETRIC_PALETTE, 8, 2, SAMPLEFORMAT_UINT, 1, EXTRASAMPLE_UNASSALPHA,
     kTiles},
    {"cmyk8", PHOTOMETRIC_SEPARATED, 8, 4},
    {"cmyk16-alpha", PHOTOMETRIC_SEPARATED, 16, 5, SAMPLEFORMAT_UINT, 1, EXTRASAMPLE_ASSOCALPHA},
    {"cielab8", PHOTOMETRIC_CIELAB, 8, 3},
    {"icclab16-alpha", PHOTOMETRIC_ICCLAB, 16, 4, SAMPLEFORMAT_UINT, 1},
    {"float32", PHOTOMETRIC_RGB, 32, 3, SAMPLEFORMAT_IEEEFP},
    {"half-alpha", PHOTOMETRIC_MINISBLACK, 16, 2, SAMPLEFORMAT_IEEEFP, 1},
    {"double", PHOTOMETRIC_RGB, 64, 3, SAMPLEFORMAT_IEEEFP, 0, 0, kTiles},
    {"ycbcr", PHOTOMETRIC_YCBCR, 8, 3},
    {"ycbcr44-one-strip",
     PHOTOMETRIC_YCBCR,
     8,
     3,
     SAMPLEFORMAT_UINT,
     0,
     0,
     {.name = "one-strip", .compression = COMPRESSION_LZW}},
    {"ycbcr-jpeg", PHOTOMETRIC_YCBCR, 8, 3, SAMPLEFORMAT_UINT, 0, 0, kJpeg},
    {"grey-jpeg", PHOTOMETRIC_MINISBLACK, 8, 1, SAMPLEFORMAT_UINT, 0, 0, kJpeg},
    {"rgba8-one-strip",
     PHOTOMETRIC_RGB,
     8,
     4,
     SAMPLEFORMAT_UINT,
     1,
     EXTRASAMPLE_UNASSALPHA,
     {.name = "one-strip", .separate = true, .compression = COMPRESSION_LZW}},
    {"grey16-one-strip",
     PHOTOMETRIC_MINISBLACK,
     16,
     1,
     SAMPLEFORMAT_UINT,
     0,
     0,
     {.name = "one-strip",
      .compression = COMPRESSION_ADOBE_DEFLATE,
      .predictor = PREDICTOR_HORIZONTAL,
      .bigEndian = true}},
    {"signed16", PHOTOMETRIC_MINISBLACK, 16, 1, SAMPLEFORMAT_INT},
    {"rgba-signed8-separate", PHOTOMETRIC_RGB, 8, 4, SAMPLEFORMAT_INT, 1, EXTRASAMPLE_UNASSALPHA,
     kSeparate},
    {"grey3", PHOTOMETRIC_MINISBLACK, 3, 1},
    {"rgb10-separate", PHOTOMETRIC_RGB, 10, 3, SAMPLEFORMAT_UINT, 0, 0, kSeparate},
    {"cmyk1", PHOTOMETRIC_SEPARATED, 1, 4},
    {"palette12-alpha", PHOTOMETRIC_PALETTE, 12, 2, SAMPLEFORMAT_UINT, 1},
    {"float24-tiles", PHOTOMETRIC_RGB, 24, 3, SAMPLEFORMAT_IEEEFP, 0, 0, kTiles},
    {"rgba-untagged", PHOTOMETRIC_RGB, 8, 4},
    {"grey-two-unspecified", PHOTOMETRIC_MINISBLACK, 16, 3, SAMPLEFORMAT_UINT, 2,
     EXTRASAMPLE_UNSPECIFIED, kSeparate},
    {"itulab8", PHOTOMETRIC_ITULAB, 8, 3},
    {"itulab16-tiles", PHOTOMETRIC_ITULAB, 16, 3, SAMPLEFORMAT_UINT, 0, 0, kTiles},
    {"cielab16-signed", PHOTOMETRIC_CIELAB, 16, 3, SAMPLEFORMAT_INT},
    {"cielab-float-alpha", PHOTOMETRIC_CIELAB, 32, 4, SAMPLEFORMAT_IEEEFP, 1,
     EXTRASAMPLE_ASSOCALPHA},
    {"miniswhite-float", PHOTOMETRIC_MINISWHITE, 32, 1, SAMPLEFORMAT_IEEEFP},
    {"rgb8-sparse-tiles", PHOTOMETRIC_RGB, 8, 3, SAMPLEFORMAT_UINT, 0, 0, kTiles, {1}},
    {"grey16-sparse",
     PHOTOMETRIC_MINISBLACK,
     16,
     1,
     SAMPLEFORMAT_UINT,
     0,
     0,
     {.name = "strips", .rowsPerStrip = 4},
     {0, 2}},
    {"complex-refused", PHOTOMETRIC_MINISBLACK, 32, 1, SAMPLEFORMAT_COMPLEXINT},
};

// Seeds of pages that the command turns upright, with a colour profile
// that it keeps: a page of kSeeds with an Orientation and a profile.
struct TaggedSeed {
    const char *name;
    const char *page;  // of kSeeds
    uint16_t orientation;
    char space[5];  // of the profile
};
const TaggedSeed kTaggedSeeds[] = {
    {"rgb8-turned-profile", "rgb8", 6, "RGB "},
    {"grey8-tiles-flipped-profile", "grey8-tiles", 3, "GRAY"},
};

TiffImage Image(const Seed &seed) {
    TiffImage image{.width = kWidth,
                    .height = kHeight,
                    .photometric = seed.photometric,
                    .bitsPerSample = seed.bits,
                    .sampleFormat = seed.format,
                    .extraSamples = seed.extra};
    image.extraType = seed.extraType;
    image.blocksLeftOut = seed.leftOut;
    if (seed.photometric == PHOTOMETRIC_YCBCR)
        image.subsampleX = image.subsampleY =
            std::string_view(seed.name).starts_with("ycbcr44") ? 4 : 2;
    const bool floats = seed.format == SAMPLEFORMAT_IEEEFP;
    const uint64_t mask = seed.bits == 64 ? ~uint64_t{0} : (uint64_t{1} << seed.bits) - 1;
    for (int s = 0; s < seed.samples; ++s) {
        std::vector<uint64_t> samples(kWidth * kHeight);
        for (size_t i = 0; i < samples.size(); ++i) {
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
    if (seed.photometric == PHOTOMETRIC_PALETTE)
        for (size_t i = 0; i < 3 * (size_t{1} << seed.bits); ++i)
            image.colourMap.push_back(static_cast<uint16_t>(i * 7919));
    return image;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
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
    for (const Seed &seed : kSeeds)
        if (!write(seed.name, Image(seed), seed.storage)) return 1;
    for (const TaggedSeed &tagged : kTaggedSeeds)
        for (const Seed &seed : kSeeds)
            if (std::string_view(seed.name) == tagged.page) {
                TiffImage image = Image(seed);
                image.orientation = tagged.orientation;
                image.iccProfile = IccProfile(tagged.space, u"seed profile");
                if (!write(tagged.name, image, seed.storage)) return 1;
            }
    return 0;
}
