// The float decoders: the conversion of a sample (which saturates: NaN and
// everything up to 0 give 0, everything from 1 up gives 255), the size
// checks of the float views, and where in its planes a row reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "float_cases.h"
#include "test_job.h"

namespace rowdecode::testing {
namespace {

constexpr ViewField kPlane0 = &RowDecodeJob::plane0;
constexpr ViewField kPlane1 = &RowDecodeJob::plane1;
constexpr ViewField kPlane2 = &RowDecodeJob::plane2;

constexpr int32_t kSamples = static_cast<int32_t>(std::size(kFloatCases));

std::vector<float> Samples(int rotation) {
    std::vector<float> samples;
    for (int32_t i = 0; i < kSamples; ++i)
        samples.push_back(kFloatCases[(i + rotation) % kSamples].sample);
    return samples;
}
uint8_t ByteOf(int32_t i, int rotation) { return kFloatCases[(i + rotation) % kSamples].byte; }

TEST(RgbFloat, ConvertsEverySampleByTheTable) {
    TestJob t(PixelMode::RgbFloat, kSamples, kSamples);
    t.SetFloats(kPlane0, Samples(0));
    t.SetFloats(kPlane1, Samples(5));
    t.SetFloats(kPlane2, Samples(11));
    t.surface[0].a = 0;
    TestHost host;
    EXPECT_EQ(RunRows(host, t, 0, 1), std::nullopt);
    for (int32_t i = 0; i < kSamples; ++i)
        EXPECT_EQ(t.surface[i], Pixel(ByteOf(i, 0), ByteOf(i, 5), ByteOf(i, 11), 0))
            << "samples " << kFloatCases[i].sample << ", " << kFloatCases[(i + 5) % kSamples].sample
            << ", " << kFloatCases[(i + 11) % kSamples].sample;
}

TEST(GreyFloat, ConvertsEverySampleByTheTable) {
    TestJob t(PixelMode::GreyFloat, kSamples, kSamples);
    t.SetFloats(kPlane0, Samples(0));
    t.surface[0].a = 255;
    TestHost host;
    EXPECT_EQ(RunRows(host, t, 0, 1), std::nullopt);
    for (int32_t i = 0; i < kSamples; ++i) {
        const uint8_t b = ByteOf(i, 0);
        EXPECT_EQ(t.surface[i], Pixel(b, b, b, 255)) << "sample " << kFloatCases[i].sample;
    }
}

// The byte of a sample by the inverse of the curve: 255 * v^(256/563)
// reaches k exactly when v reaches (k / 255)^(563/256), an exponent that is
// exact in binary. So the byte is the number of these thresholds, k = 1 to
// 255, that v reaches: none for NaN and every v <= 0, all 255 from v = 1 on
// (the last threshold is 1). A v within a relative 1e-12 of a threshold,
// where the rounding of either power could tip the byte, may give either
// side; floats lie too far apart for any tried here to fall there.
class InverseCurve {
public:
    InverseCurve() {
        for (int k = 1; k <= 255; ++k) thresholds_.push_back(std::pow(k / 255.0, 563.0 / 256.0));
    }

    // Whether byte is what v gives.
    bool Allows(float v, uint8_t byte) const {
        const double x = v;
        return Reached(x * (1 - 1e-12)) <= byte && byte <= Reached(x * (1 + 1e-12));
    }

private:
    int Reached(double x) const {
        const auto end = std::partition_point(thresholds_.begin(), thresholds_.end(),
                                              [x](double threshold) { return threshold <= x; });
        return static_cast<int>(end - thresholds_.begin());
    }
    std::vector<double> thresholds_;
};

// Decodes the bit patterns from `first` in steps of `step`, `count` of
// them, as GreyFloat rows on the plain and the fast path, and holds every
// pixel against the inverse of the curve.
void ExpectTheCurve(uint32_t first, uint32_t step, int32_t count) {
    constexpr int32_t kWidth = 4096;
    const InverseCurve curve;
    const int32_t rows = (count + kWidth - 1) / kWidth;
    std::vector<float> samples(static_cast<size_t>(rows * kWidth));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::bit_cast<float>(first + static_cast<uint32_t>(i) * step);
    for (const char *plainPath : {"1", "0"}) {
        SCOPED_TRACE(std::string("ROWDECODE_PLAIN_PATH=") + plainPath);
        SetEnvironment("ROWDECODE_PLAIN_PATH", plainPath);
        TestJob t(PixelMode::GreyFloat, kWidth, rows * kWidth);
        t.job.sampleBytes = 4;
        t.SetFloats(kPlane0, samples);
        TestHost host;
        ASSERT_EQ(RunRows(host, t, 0, rows), std::nullopt);
        int mismatches = 0;
        for (size_t i = 0; i < samples.size() && mismatches < 10; ++i) {
            const Rgba32 pixel = t.surface[i];
            const bool grey = pixel == Pixel(pixel.r, pixel.r, pixel.r, 77);
            if (!grey || !curve.Allows(samples[i], pixel.r)) {
                ++mismatches;
                ADD_FAILURE() << "bits 0x" << std::hex << std::bit_cast<uint32_t>(samples[i])
                              << std::dec << " (" << samples[i]
                              << "): " << ::testing::PrintToString(pixel);
            }
        }
    }
    SetEnvironment("ROWDECODE_PLAIN_PATH", nullptr);
}

TEST(GreyFloat, FollowsTheCurveOverAllBitPatterns) {
    ExpectTheCurve(0, 65521, 65548);  // the whole 32-bit range
}

TEST(GreyFloat, FollowsTheCurveBetweenZeroAndOne) { ExpectTheCurve(1, 1021, 0x3F800000 / 1021); }

// ---- Size checks ---------------------------------------------------------

std::vector<int32_t> BadLengths() { return {13, 14, 15, 10, 6, 2, 1, -4, -1, INT_MIN}; }

// A plane of a byte length that is negative or no multiple of 4 ends every
// row before the surface is touched: also an empty row, and one whose
// alpha lies outside the surface.
TEST(FloatSizeChecks, BadLengthAbortsBeforeTheSurfaceIsTouched) {
    struct Row {
        const char *name;
        int32_t rowWidth, originX;
    };
    for (const ModeReads &mode : {ReadsOf(PixelMode::RgbFloat), ReadsOf(PixelMode::GreyFloat)}) {
        for (ViewField bad : mode.Views()) {
            for (int32_t length : BadLengths()) {
                for (const Row row :
                     {Row{"pixels", 2, 0}, Row{"empty", 0, 0}, Row{"outside the surface", 2, 5}}) {
                    SCOPED_TRACE(std::string(mode.name) + ", " + ViewName(bad) + " of " +
                                 std::to_string(length) + " bytes, row " + row.name);
                    TestJob t(mode.mode, row.rowWidth, 2);
                    t.FillSources(2);
                    std::vector<uint8_t> bytes = t.Bytes(bad);
                    bytes.resize(16);
                    t.SetBytes(bad, bytes);
                    t.View(bad).length = length;
                    t.job.originX = row.originX;
                    t.ForceHostChecksOnAllViews();
                    TestHost host;
                    EXPECT_EQ(RunRows(host, t, 0, 1), AliasingAbort());
                    EXPECT_EQ(HostChecks(host, t), std::vector<std::string>{});
                    EXPECT_EQ(t.surface, std::vector<Rgba32>(2, kUntouched));
                }
            }
        }
    }
}

TEST(FloatSizeChecks, GreyFloatLooksAtPlane0Only) {
    TestJob t(PixelMode::GreyFloat, 1, 1);
    t.SetFloats(kPlane0, {0.5f});
    t.SetBytes(kPlane1, std::vector<uint8_t>(6));
    t.SetBytes(kPlane2, std::vector<uint8_t>(13));
    TestHost host;
    EXPECT_EQ(RunRows(host, t, 0, 1), std::nullopt);
    EXPECT_EQ(t.surface[0], Pixel(186, 186, 186, 77));
}

// A plane of 0 bytes is a float view of no elements: an empty row
// completes, a pixel fails its index check.
TEST(FloatSizeChecks, EmptyPlanePassesTheSizeCheck) {
    for (PixelMode mode : {PixelMode::RgbFloat, PixelMode::GreyFloat}) {
        SCOPED_TRACE(ReadsOf(mode).name);
        TestJob t(mode, 0, 1);
        TestHost host;
        EXPECT_EQ(RunRows(host, t, 0, 1), std::nullopt);
        t.job.rowWidth = 1;
        EXPECT_EQ(RunRows(host, t, 0, 1), LengthAbort());
        EXPECT_EQ(t.surface[0], kUntouched);
    }
}

// ---- Where a row reads ----------------------------------------------------

// Floats whose bytes tell which float a pixel read.
const std::vector<float> kMarkedFloats = {0.1f, 0.25f, 0.5f, 0.75f, 1.0f, 1e-5f};
const uint8_t kMarkedBytes[] = {89, 135, 186, 223, 255, 1};

// The float indices that the pixels of a row read, from the bytes stored.
std::vector<int> FloatsRead(const TestJob &t) {
    std::vector<int> read;
    for (const Rgba32 &p : t.surface) {
        int index = -1;
        for (int k = 0; k < 6; ++k)
            if (p == Pixel(kMarkedBytes[k], kMarkedBytes[k], kMarkedBytes[k], 77)) index = k;
        read.push_back(index);
    }
    return read;
}

// The source position is a byte offset cut toward zero to a float index,
// stepping by 4 whatever sampleBytes holds.
TEST(GreyFloat, ReadsTheFloatAtTheSourcePositionOverFour) {
    struct Case {
        const char *name;
        int32_t sampleBytes, row, rowWidth;
        std::vector<int> floats;
        std::optional<Abort> abort = std::nullopt;
    };
    const Case cases[] = {
        {.name = "sourceStart 0", .sampleBytes = 1, .row = 0, .rowWidth = 3, .floats = {0, 1, 2}},
        {.name = "sourceStart 2", .sampleBytes = 1, .row = 1, .rowWidth = 2, .floats = {0, 1}},
        {.name = "two-byte samples, sourceStart 1",
         .sampleBytes = 2,
         .row = 0,
         .rowWidth = 3,
         .floats = {0, 1, 2}},
        {.name = "four-byte samples, row 1",
         .sampleBytes = 4,
         .row = 1,
         .rowWidth = 3,
         .floats = {3, 4, 5}},
        {.name = "sourceStart -1", .sampleBytes = -1, .row = 1, .rowWidth = 1, .floats = {0}},
        {.name = "sourceStart -2", .sampleBytes = -1, .row = 1, .rowWidth = 2, .floats = {0, 0}},
        {.name = "sourceStart -3", .sampleBytes = -1, .row = 1, .rowWidth = 3, .floats = {0, 0, 1}},
        {.name = "sourceStart -4",
         .sampleBytes = -4,
         .row = 1,
         .rowWidth = 1,
         .floats = {-1},
         .abort = LengthAbort()},
        {.name = "past the last float",
         .sampleBytes = 4,
         .row = 1,
         .rowWidth = 4,
         .floats = {4, 5, -1, -1},
         .abort = LengthAbort()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestJob t(PixelMode::GreyFloat, c.rowWidth, c.rowWidth);
        t.job.surfaceStride = 0;
        t.job.sampleBytes = c.sampleBytes;
        t.SetFloats(kPlane0, kMarkedFloats);
        TestHost host;
        EXPECT_EQ(RunRows(host, t, c.row, c.row + 1), c.abort);
        EXPECT_EQ(FloatsRead(t), c.floats);
    }
}

// The float view has no restricted range: a plane whose minIndex and
// maxIndex cover part of its bytes is still read at every float, and a
// float past the end gets the Length message.
TEST(RgbFloat, FloatReadsIgnoreThePlanesRange) {
    TestJob t(PixelMode::RgbFloat, 4, 4);
    for (ViewField plane : {kPlane0, kPlane1, kPlane2}) {
        t.SetFloats(plane, {0.1f, 0.25f, 0.5f});
        t.View(plane).minIndex = 4;
        t.View(plane).maxIndex = 7;
    }
    TestHost host;
    EXPECT_EQ(RunRows(host, t, 0, 1), LengthAbort());
    EXPECT_EQ(t.surface, (std::vector<Rgba32>{Pixel(89, 89, 89, 77), Pixel(135, 135, 135, 77),
                                              Pixel(186, 186, 186, 77), kUntouched}));
}

}  // namespace
}  // namespace rowdecode::testing
