// Images that the command wrote, read back by readers other than its own:
// libtiff, libjpeg, and a netpbm parser of the tests' own. Each fails the
// test where the file is not what it reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <rowdecode.h>

namespace rowdecode::testing {

struct ReadBack {
    uint32_t width = 0;
    uint32_t height = 0;
    int channels = 0;            // as stored: 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA
    std::vector<Rgba32> pixels;  // grey as r = g = b; alpha 255 where none is stored
};

// 8-bit samples, interleaved, in strips, grey or RGB with at most one
// extra sample (alpha), through libtiff's scanline reading.
ReadBack ReadTiff(const std::string &path);
// Through libjpeg, as grey or RGB.
ReadBack ReadJpeg(const std::string &path);
// P5, P6 and P7 (PAM: GRAYSCALE, RGB, and both _ALPHA) of MAXVAL 255.
ReadBack ReadNetpbm(const std::string &path);

// The pixels in the stored channels' order, one byte each, from RGBA.
ReadBack FromChannels(uint32_t width, uint32_t height, int channels, const uint8_t *bytes);

}  // namespace rowdecode::testing
