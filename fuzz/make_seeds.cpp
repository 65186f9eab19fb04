// Writes the seed inputs of the job fuzzer, one per pixel mode, into the
// directory given as its argument (fuzz/corpus holds their output):
//   rowdecode_fuzz_seeds fuzz/corpus
// Each decodes a rectangle of 4 rows of 40 pixels at column 1 of a 48 x 4
// surface without an abort, in four batches: rows 0 and 1, an empty batch, a
// reversed one, then rows 2 and 3 with the surface restricted to those rows
// by the patch call. Every version word passes inline, and the rows are wide
// enough for the fast kernels' widest steps (32 pixels) and their tails.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "rowdecode.h"

namespace {

using namespace rowdecode::fuzzing;

constexpr int kRows = 4;
constexpr int kWidth = 40;
constexpr int kStride = 48;
constexpr int kPixels = kRows * kWidth;

struct Seed {
    const char *name;
    int32_t pixelMode;
    int32_t sampleBytes;
    int planes;
    uint32_t planeBytes;
    bool floats = false;
};

const Seed kSeeds[] = {
    {.name = "rgbfloat",
     .pixelMode = 0,
     .sampleBytes = 4,
     .planes = 3,
     .planeBytes = 4 * kPixels,
     .floats = true},
    {.name = "greyfloat",
     .pixelMode = 1,
     .sampleBytes = 4,
     .planes = 1,
     .planeBytes = 4 * kPixels,
     .floats = true},
    {.name = "rgb", .pixelMode = 2, .sampleBytes = 1, .planes = 3, .planeBytes = kPixels},
    {.name = "cmyk", .pixelMode = 3, .sampleBytes = 1, .planes = 4, .planeBytes = kPixels},
    {.name = "bitmap", .pixelMode = 4, .sampleBytes = 1, .planes = 1, .planeBytes = kPixels / 8},
    {.name = "grey", .pixelMode = 5, .sampleBytes = 2, .planes = 1, .planeBytes = 2 * kPixels},
    {.name = "indexed", .pixelMode = 6, .sampleBytes = 1, .planes = 1, .planeBytes = kPixels},
    {.name = "lab", .pixelMode = 7, .sampleBytes = 1, .planes = 3, .planeBytes = kPixels},
};
static_assert(std::size(kSeeds) == ROWDECODE_PIXEL_MODE_COUNT, "a seed per pixel mode");

ViewSpec Unrestricted(uint32_t length, uint32_t safetyId) {
    return ViewSpec{length, {0, 0, 0}, 8, 0, safetyId};
}

// The bytes of a plane or of the colour table.
std::vector<uint8_t> Contents(const Seed &seed, int view, uint32_t length) {
    std::vector<uint8_t> bytes(length);
    for (uint32_t n = 0; n < length; ++n)
        bytes[n] = static_cast<uint8_t>(n * 37 + 5 + static_cast<uint32_t>(view) * 71);
    if (seed.floats) {
        // Samples from 0 to 1.15, with a NaN and a negative one among them.
        for (uint32_t k = 0; k < length / 4; ++k) {
            float v = static_cast<float>((k * 7 + static_cast<uint32_t>(view)) % 24) / 20.0f;
            if (k == 5) v = std::nanf("");
            if (k == 9) v = -0.5f;
            std::memcpy(&bytes[4 * k], &v, sizeof v);
        }
    }
    return bytes;
}

bool WriteSeed(const std::string &directory, const Seed &seed) {
    FuzzHeader header = {};
    header.originX = 1;
    header.rowWidth = kWidth;
    header.surfaceStride = kStride;
    header.sampleBytes = seed.sampleBytes;
    header.pixelMode = seed.pixelMode;
    header.jobIndex = 3;
    header.batchCount = 4;
    for (int v = 0; v < kViewCount; ++v)
        header.views[v] = Unrestricted(v < seed.planes ? seed.planeBytes : 0, 100 + v);
    if (seed.pixelMode == 6) header.views[kColourTableView] = Unrestricted(768, 104);
    header.views[kSurfaceView] = Unrestricted(kStride * kRows, 105);
    header.batches[0] = {0, 2, 7, {}};
    header.batches[1] = {5, 0, 7, {}};
    header.batches[2] = {7, -4, 7, {}};
    header.batches[3] = {2, 2, kSurfaceView, {1, 2 * kStride, 4 * kStride - 1}};

    const std::string path = directory + "/" + seed.name;
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    bool ok = std::fwrite(&header, sizeof header, 1, file) == 1;
    for (int v = 0; v < kSurfaceView; ++v) {
        const std::vector<uint8_t> bytes = Contents(seed, v, header.views[v].length);
        ok = ok && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    }
    return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    for (const Seed &seed : kSeeds) {
        if (!WriteSeed(argv[1], seed)) {
            std::fprintf(stderr, "cannot write %s/%s\n", argv[1], seed.name);
            return 1;
        }
    }
    return 0;
}
