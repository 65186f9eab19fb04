#include "bench_image.h"

#include <algorithm>
#include <map>
#include <memory>

#include "job_record.h"
#include "test_host.h"

namespace rowdecode::bench {
namespace {

// Rows per batch that the in-process host hands out, as a job system would.
constexpr int32_t kBatchRows = 64;

// A small fixed-seed generator (splitmix64): the same data in every run.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t Next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }

private:
    uint64_t state_;
};

void FillBytes(std::vector<uint8_t> &out, Random &random) {
    for (uint8_t &b : out) b = static_cast<uint8_t>(random.Next() >> 56);
}

// A host array as the mode's record sees it: a byte count for planes and the
// colour table, a pixel count for the surface.
struct Array {
    void *data;
    int32_t length;
};

// In record order: plane0 to plane3, the colour table, the surface.
struct ModeInputs {
    Array arrays[kRecordViewCount];
    int32_t sampleBytes;
};

// Which of the image's arrays each mode reads. Planes a mode does not read
// still point at real data, so every view is sound.
ModeInputs InputsFor(BenchImage &image, PixelMode mode) {
    const auto bytes = static_cast<int32_t>(image.Pixels());
    ModeInputs in = {};
    for (int k = 0; k < 4; ++k) in.arrays[k] = {image.BytePlane(k), bytes};
    in.arrays[4] = {image.colourTable.data(), static_cast<int32_t>(image.colourTable.size())};
    in.arrays[5] = {image.surface.data(), bytes};
    in.sampleBytes = 1;
    switch (mode) {
        case PixelMode::RgbFloat:
        case PixelMode::GreyFloat:
            for (int k = 0; k < 3; ++k) in.arrays[k] = {image.FloatPlane(k), 4 * bytes};
            in.sampleBytes = 4;
            break;
        case PixelMode::Bitmap:
            in.arrays[0] = {image.bits.data(), static_cast<int32_t>(image.bits.size())};
            break;
        default:
            break;
    }
    return in;
}

}  // namespace

BenchImage::BenchImage(int32_t side_)
    : side(side_),
      bytes(4 * Pixels()),
      floats(3 * Pixels()),
      bits((Pixels() + 7) / 8),
      colourTable(768),
      surface(Pixels(), Rgba32{0, 0, 0, 255}) {
    Random random(static_cast<uint64_t>(side));
    FillBytes(bytes, random);
    FillBytes(bits, random);
    FillBytes(colourTable, random);
    // 24 random bits: uniform in [0, 1) and exact as floats.
    for (float &f : floats) f = static_cast<float>(random.Next() >> 40) * 0x1p-24f;
}

BenchImage &ImageOfSide(int32_t side) {
    static std::map<int32_t, std::unique_ptr<BenchImage>> images;
    std::unique_ptr<BenchImage> &image = images[side];
    if (!image) image = std::make_unique<BenchImage>(side);
    return *image;
}

RowDecodeJob RecordFor(BenchImage &image, PixelMode mode, uint32_t *versionWord) {
    const ModeInputs in = InputsFor(image, mode);
    RecordViews views;
    for (uint32_t v = 0; v < kRecordViewCount; ++v)
        views[v] = testing::MakeView(in.arrays[v].data, in.arrays[v].length, versionWord);
    return MakeRecord({.rowWidth = image.side,
                       .surfaceStride = image.side,
                       .sampleBytes = in.sampleBytes,
                       .pixelMode = static_cast<int32_t>(mode)},
                      views);
}

JobDescription DescriptionFor(BenchImage &image, PixelMode mode) {
    const ModeInputs in = InputsFor(image, mode);
    JobDescription job;
    job.rowWidth = image.side;
    job.surfaceStride = image.side;
    job.sampleBytes = in.sampleBytes;
    job.pixelMode = static_cast<int32_t>(mode);
    for (int k = 0; k < 4; ++k) job.planes[k] = {in.arrays[k].data, in.arrays[k].length};
    job.colourTable = {in.arrays[4].data, in.arrays[4].length};
    job.surface = {in.arrays[5].data, in.arrays[5].length, Access::ReadWrite};
    job.rows = image.side;
    return job;
}

std::vector<std::pair<int32_t, int32_t>> BatchesOf(int32_t rows) {
    std::vector<std::pair<int32_t, int32_t>> batches;
    for (int32_t begin = 0; begin < rows; begin += kBatchRows)
        batches.emplace_back(begin, std::min(begin + kBatchRows, rows));
    return batches;
}

}  // namespace rowdecode::bench
