// The inputs of the benchmarks: one square image per size holding the planes
// of every pixel mode, filled once with fixed pseudo-random data (every byte
// value equally likely, floats uniform in [0, 1)), and the surface that every
// benchmark at that size writes into.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include <rowdecode/job_system.h>

#include "rowdecode.h"

namespace rowdecode::bench {

struct BenchImage {
    explicit BenchImage(int32_t side);

    size_t Pixels() const { return static_cast<size_t>(side) * static_cast<size_t>(side); }
    // Byte plane k (0 to 3) of Pixels() bytes; the four lie back to back.
    uint8_t *BytePlane(int k) { return bytes.data() + static_cast<size_t>(k) * Pixels(); }
    // Float plane k (0 to 2) of Pixels() samples in [0, 1).
    float *FloatPlane(int k) { return floats.data() + static_cast<size_t>(k) * Pixels(); }

    int32_t side;
    std::vector<uint8_t> bytes;        // 4 byte planes
    std::vector<float> floats;         // 3 float planes
    std::vector<uint8_t> bits;         // one bit per pixel, for Bitmap
    std::vector<uint8_t> colourTable;  // 768 bytes, for Indexed
    std::vector<Rgba32> surface;       // side x side, made with alpha 255
};

// The image of the given side, made on first use and kept for the process.
BenchImage &ImageOfSide(int32_t side);

// The job record that decodes the whole image in mode through the in-process
// host; every view's safety handle points at versionWord (which must hold 0,
// so that every access is granted inline).
RowDecodeJob RecordFor(BenchImage &image, PixelMode mode, uint32_t *versionWord);

// The same job as a description for the job system.
JobDescription DescriptionFor(BenchImage &image, PixelMode mode);

// Batches of rows for the in-process host, covering rows 0 .. rows - 1.
std::vector<std::pair<int32_t, int32_t>> BatchesOf(int32_t rows);

}  // namespace rowdecode::bench
