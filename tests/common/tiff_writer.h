// TIFF files written through libtiff for the tests, in any storage layout,
// and read back through libtiff's own RGBA reading.
#pragma once

#include <rowdecode.h>
#include <tiffio.h>

#include <cstddef>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace rowdecode::testing {

// One page: its tags and its samples.
struct TiffImage {
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    uint16_t bitsPerSample = 8;
    uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    uint16_t extraSamples = 0;                    // the last samples of a pixel
    uint16_t extraType = EXTRASAMPLE_UNASSALPHA;  // what every extra sample is tagged
    std::vector<uint16_t> extraTypes{};           // or, when given, each of them
    // YCbCr: chroma samples per luma sample across and down. Subsampled
    // data is written as TIFF stores it, each block of luma with the chroma
    // of its top-left pixel; with JPEG the samples are RGB, which libtiff's
    // JPEG codec converts itself.
    uint16_t subsampleX = 1, subsampleY = 1;
    uint16_t inkSet = INKSET_CMYK;
    std::vector<uint16_t> colourMap{};      // palette: 2^bits red entries, then green, then blue
    std::vector<uint8_t> iccProfile{};      // written when not empty
    uint16_t orientation = 0;               // written when not 0
    std::vector<uint32_t> blocksLeftOut{};  // strips or tiles not written: offset and byte count 0
    std::vector<float> decode{};            // the Decode tag's ranges, written when not empty
    // One vector per sample of a pixel, width * height values each, row after
    // row; float samples as their bits. When they are empty the image data is
    // one raw byte: the directory of an image far larger than its file.
    std::vector<std::vector<uint64_t>> samples{};
    // Or, for an image too large to hold them so, empty vectors, one per
    // sample of a pixel, and the value of sample s of pixel (x, y).
    std::function<uint64_t(size_t s, uint32_t x, uint32_t y)> sampleAt{};
    // The resolution, written when xResolution is not 0, and ASCII tags
    // (ImageDescription, Artist, ...), each with its bytes as they are.
    float xResolution = 0, yResolution = 0;
    uint16_t resolutionUnit = RESUNIT_INCH;
    std::vector<std::pair<uint32_t, std::string>> text{};
};

// How the pages are stored.
struct TiffStorage {
    const char *name;
    bool separate = false;      // one plane per sample, else samples interleaved
    uint32_t tileSide = 0;      // square tiles of this side, else strips
    uint32_t rowsPerStrip = 0;  // 0: the whole image in one strip
    uint16_t compression = COMPRESSION_NONE;
    uint16_t predictor = PREDICTOR_NONE;
    bool bigEndian = false;
    // The directory laid before the image data, so that the last block ends
    // the file (one page only).
    bool directoryFirst = false;
};

// A small ICC profile that PNG readers take, for the pages' iccProfile: a
// display profile of the colour space `space` ("RGB " or "GRAY"), connected
// through XYZ, with a 'desc' tag of `description` (none when it is empty):
// as ICC version 2's text of bytes (each character's low byte), or with
// `version` 4 as UTF-16.
std::vector<uint8_t> IccProfile(const char (&space)[5], const std::u16string &description = u"",
                                int version = 2);

// Writes the pages through libtiff; throws std::runtime_error where libtiff
// refuses.
void WriteTiff(const std::string &path, const std::vector<TiffImage> &pages,
               const TiffStorage &storage);

// The first page as libtiff's RGBA reading gives it, rows from the top;
// throws std::runtime_error where libtiff refuses.
std::vector<Rgba32> LibtiffRgba(const std::string &path);

}  // namespace rowdecode::testing
