// Writes the inputs that the command's examples read into the current
// directory: red.raw, green.raw and blue.raw, the 8-bit planes of a 640 x 480
// picture; scan.tif, the same picture as an RGB TIFF in LZW strips; and
// album.tif, the picture twice, as pages 1 and 2.
#include <cstdint>
#include <fstream>
#include <vector>

#include "tiff_writer.h"

int main() {
    using rowdecode::testing::TiffImage;
    constexpr uint32_t width = 640, height = 480;
    TiffImage image;
    image.width = width;
    image.height = height;
    image.photometric = PHOTOMETRIC_RGB;
    image.samples.resize(3);
    const char *names[3] = {"red.raw", "green.raw", "blue.raw"};
    for (int c = 0; c < 3; ++c) {
        std::vector<char> plane;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                const uint32_t ramps[3] = {x * 255 / (width - 1), y * 255 / (height - 1),
                                           (x + y) * 255 / (width + height - 2)};
                plane.push_back(static_cast<char>(ramps[c]));
                image.samples[c].push_back(ramps[c]);
            }
        std::ofstream(names[c], std::ios::binary).write(plane.data(), plane.size());
    }
    rowdecode::testing::WriteTiff("scan.tif", {image},
                                  {"LZW strips", false, 0, 64, COMPRESSION_LZW});
    rowdecode::testing::WriteTiff("album.tif", {image, image},
                                  {"LZW strips", false, 0, 64, COMPRESSION_LZW});
}
