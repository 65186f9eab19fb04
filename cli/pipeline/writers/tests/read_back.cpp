/*
 * Turns TIFF, JPEG and netpbm files into one RGBA form that tests can compare pixel by pixel. Each
 * reader takes the size, channel count and samples from its format and passes them as packed,
 * interleaved bytes to FromChannels. Trouble is recorded as a gtest failure instead of thrown: a
 * file that cannot be opened or parsed gives an empty ReadBack, so callers still get a value.
 */
#include "read_back.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
// clang-format off
#include <jpeglib.h>
// clang-format on

namespace rowdecode::testing {

// `bytes` must hold width * height * channels bytes without row padding. An even channel count
// means that the last one is alpha: with 2 channels, {40, 128} becomes r = g = b = 40, a = 128.
ReadBack FromChannels(uint32_t width, uint32_t height, int channels, const uint8_t *bytes) {
    ReadBack image{width, height, channels, std::vector<Rgba32>(size_t{width} * height)};
    for (Rgba32 &p : image.pixels) {
        const bool grey = channels <= 2, alpha = channels % 2 == 0;
        p.r = bytes[0];
        p.g = grey ? bytes[0] : bytes[1];
        p.b = grey ? bytes[0] : bytes[2];
        p.a = alpha ? bytes[channels - 1] : 255;
        bytes += channels;
    }
    return image;
}

ReadBack ReadTiff(const std::string &path) {
    TIFF *tiff = TIFFOpen(path.c_str(), "r");
    if (!tiff) {
        ADD_FAILURE() << path << ": libtiff cannot open it";
        return {};
    }
    uint32_t width = 0, height = 0;
    uint16_t bits = 0, samples = 0, planar = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    // Files may omit these three tags; the Defaulted getter then supplies the TIFF defaults, such
    // as 1 bit per sample.
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    EXPECT_EQ(bits, 8) << path;
    EXPECT_EQ(planar, PLANARCONFIG_CONTIG) << path;
    // A row is width * samples bytes, which matches libtiff's scanline only for 8-bit contiguous
    // samples.
    std::vector<uint8_t> bytes(size_t{width} * height * samples);
    for (uint32_t y = 0; y < height; ++y)
        if (TIFFReadScanline(tiff, &bytes[size_t{y} * width * samples], y, 0) < 0) {
            // Rows from here on stay zero, and the image still has its full size.
            ADD_FAILURE() << path << ": libtiff cannot read row " << y;
            break;
        }
    TIFFClose(tiff);
    return FromChannels(width, height, samples, bytes.data());
}

namespace {

struct JpegError {
    // Must stay the first member: JumpOut casts libjpeg's pointer to it back to the whole
    // JpegError.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// libjpeg's own error_exit ends the process, which would take the other tests with it.
void JumpOut(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegError *>(cinfo->err)->jump, 1);
}

}  // namespace

ReadBack ReadJpeg(const std::string &path) {
    FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) {
        ADD_FAILURE() << path << ": cannot open it";
        return {};
    }
    jpeg_decompress_struct cinfo{};
    JpegError error{};
    cinfo.err = jpeg_std_error(&error.pub);
    // Set after jpeg_std_error, which fills in every handler and would overwrite it.
    error.pub.error_exit = JumpOut;
    static std::vector<uint8_t> bytes;  // outside the frames that libjpeg may jump out of
    // Being static, it still holds the previous call's samples.
    bytes.clear();
    // Armed before jpeg_create_decompress, which can itself fail; destroying the zeroed cinfo is
    // then harmless.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&cinfo);
        std::fclose(file);
        ADD_FAILURE() << path << ": libjpeg cannot read it";
        return {};
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    // The output sizes are known only once jpeg_start_decompress has run.
    const size_t rowBytes = size_t{cinfo.output_width} * cinfo.output_components;
    bytes.resize(rowBytes * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = &bytes[cinfo.output_scanline * rowBytes];
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    const uint32_t width = cinfo.output_width, height = cinfo.output_height;
    const int channels = cinfo.output_components;
    jpeg_destroy_decompress(&cinfo);
    std::fclose(file);
    return FromChannels(width, height, channels, bytes.data());
}

ReadBack ReadNetpbm(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    const std::string file{std::istreambuf_iterator<char>(in), {}};
    std::istringstream header(file);
    std::string magic;
    header >> magic;
    uint32_t width = 0, height = 0, maxval = 0;
    int channels = 0;
    if (magic == "P5" || magic == "P6") {
        header >> width >> height >> maxval;
        channels = magic == "P5" ? 1 : 3;
        // Skipping more would eat samples, since a sample of 10 or 32 looks like whitespace.
        header.get();  // the one whitespace before the samples
    } else if (magic == "P7") {
        std::string line, tupleType;
        for (std::string key; header >> key && key != "ENDHDR";) {
            if (key == "WIDTH")
                header >> width;
            else if (key == "HEIGHT")
                header >> height;
            else if (key == "DEPTH")
                header >> channels;
            else if (key == "MAXVAL")
                header >> maxval;
            else if (key == "TUPLTYPE")
                header >> tupleType;
            else
                ADD_FAILURE() << path << ": PAM header key " << key;
        }
        header.get();  // the newline after ENDHDR
        const char *const types[] = {"", "GRAYSCALE", "GRAYSCALE_ALPHA", "RGB", "RGB_ALPHA"};
        // The range test comes first so that `types` is never indexed outside 0 to 4.
        EXPECT_TRUE(channels >= 1 && channels <= 4 && tupleType == types[channels])
            << path << ": DEPTH " << channels << " TUPLTYPE " << tupleType;
    } else {
        ADD_FAILURE() << path << ": no netpbm image (" << magic << ")";
        return {};
    }
    EXPECT_EQ(maxval, 255u) << path;
    const size_t at = static_cast<size_t>(header.tellg());
    const size_t size = size_t{width} * height * static_cast<size_t>(channels);
    // The size must match exactly, so trailing bytes fail too: a 3x2 P5 with an 11-byte header has
    // to be 17 bytes long.
    if (!header || file.size() != at + size) {
        ADD_FAILURE() << path << ": " << file.size() << " bytes, not a header and " << size;
        return {};
    }
    return FromChannels(width, height, channels,
                        reinterpret_cast<const uint8_t *>(file.data() + at));
}

}  // namespace rowdecode::testing
