/*
 * Fills the planes, colour table and surface of a synthetic image from formulas of position and
 * channel alone, so equal constructor arguments give equal bytes. The constructor sizes every
 * buffer from the mode, Description() describes those buffers as host arrays without copying them,
 * and Record() turns that description into a job record. Both results point into the image, so it
 * must stay in place, with its vectors unresized, while they are in use.
 */
#include "test_image.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "job_record.h"
#include "test_host.h"

namespace rowdecode::testing {
namespace {

// Smooth ramps with a ripple and a little noise, different per channel.
uint8_t Sample(int32_t x, int32_t y, int32_t channel) {
    // Unsigned products wrap instead of overflowing, and the shift keeps the top three bits, so
    // the noise is 0 to 7.
    const uint32_t noise = (static_cast<uint32_t>(x) * 2654435761u ^
                            static_cast<uint32_t>(y) * 40503u ^ static_cast<uint32_t>(channel)) >>
                           29;
    const double ripple = 24 * std::sin(0.21 * x + 0.13 * y + channel);
    // The ripple can make the sum negative; the mask still wraps it into a byte, as -5 becomes
    // 251.
    return static_cast<uint8_t>(
        (x * 3 + y * 2 + channel * 71 + static_cast<int>(ripple) + static_cast<int>(noise)) & 255);
}

// Float samples in [0, 1] with a few outside it and a NaN now and then.
float FloatSample(int32_t x, int32_t y, int32_t channel) {
    if ((x + 7 * y + channel) % 97 == 0) return std::numeric_limits<float>::quiet_NaN();
    // Gives -0.03 to 1.0325: bytes 0 to 7 land below 0 and bytes from 248 up land above 1.
    return Sample(x, y, channel) / 240.0f - 0.03f;
}

bool IsFloat(PixelMode mode) { return mode == PixelMode::RgbFloat || mode == PixelMode::GreyFloat; }

int PlaneCount(PixelMode mode) {
    switch (mode) {
        case PixelMode::RgbFloat:
        case PixelMode::Rgb:
        case PixelMode::Lab:
            return 3;
        case PixelMode::Cmyk:
            return 4;
        default:
            return 1;
    }
}

HostArray ReadOnly(std::vector<uint8_t> &bytes) {
    return {bytes.data(), static_cast<int32_t>(bytes.size()), Access::ReadOnly};
}

}  // namespace

TestImage::TestImage(PixelMode mode, int32_t sampleBytes, int32_t width, int32_t height)
    : mode(mode), sampleBytes(sampleBytes), width(width), height(height), stride(width + 13) {
    const int32_t samples = width * height;
    for (int c = 0; c < PlaneCount(mode); ++c) {
        std::vector<uint8_t> &plane = planes[c];
        if (IsFloat(mode)) {
            plane.resize(4 * static_cast<size_t>(samples));
            for (int32_t y = 0; y < height; ++y)
                for (int32_t x = 0; x < width; ++x) {
                    const float v = FloatSample(x, y, c);
                    std::memcpy(&plane[4 * static_cast<size_t>(y * width + x)], &v, 4);
                }
        } else if (mode == PixelMode::Bitmap) {
            // Here sampleBytes counts bits per sample, packed with no padding between rows: 10 x 3
            // samples of one bit take (30 + 7) / 8 = 4 bytes.
            plane.resize((static_cast<size_t>(sampleBytes) * samples + 7) / 8);
            for (size_t i = 0; i < plane.size(); ++i)
                plane[i] = Sample(static_cast<int32_t>(i % 61), static_cast<int32_t>(i / 61), 0);
        } else {
            plane.resize(static_cast<size_t>(sampleBytes) * samples);
            for (int32_t y = 0; y < height; ++y)
                for (int32_t x = 0; x < width; ++x)
                    for (int32_t b = 0; b < sampleBytes; ++b)
                        plane[static_cast<size_t>(sampleBytes * (y * width + x) + b)] =
                            Sample(x + b * 17, y, c);
        }
    }
    colourTable.resize(768);
    for (int i = 0; i < 768; ++i) colourTable[i] = Sample(i % 256, i / 256, 9);
    // The stride leaves 5 pixels left of the rectangle and 8 right of it, with 3 rows above and 2
    // below, so writes outside it hit prefilled pixels.
    surface.resize(static_cast<size_t>(stride) * (originY + height + 2));
    for (size_t i = 0; i < surface.size(); ++i)
        surface[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), 0x5A,
                      static_cast<uint8_t>(i * 7 + i / stride * 13)};
}

JobDescription TestImage::Description() {
    JobDescription job;
    job.originX = originX;
    job.originY = originY;
    job.rowWidth = width;
    job.surfaceStride = stride;
    job.sampleBytes = sampleBytes;
    job.pixelMode = static_cast<int32_t>(mode);
    // Planes that the mode does not use are still passed, as arrays of length 0.
    for (int c = 0; c < 4; ++c) job.planes[c] = ReadOnly(planes[c]);
    job.colourTable = ReadOnly(colourTable);
    // The length counts pixels here, not bytes as for the planes.
    job.surface = {surface.data(), static_cast<int32_t>(surface.size()), Access::ReadWrite};
    job.rows = height;
    return job;
}

RowDecodeJob InProcessRecord(const JobDescription &job, uint32_t *versionWord) {
    RecordViews views;
    for (uint32_t v = 0; v < kRecordViewCount; ++v)
        views[v] = MakeView(ArrayOf(job, v).data, ArrayOf(job, v).length, versionWord);
    return MakeRecord(GeometryOf(job), views);
}

RowDecodeJob TestImage::Record() { return InProcessRecord(Description(), &versionWord); }

}  // namespace rowdecode::testing
