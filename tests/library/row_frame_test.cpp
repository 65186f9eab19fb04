// The row frame that every decoder follows: the row alpha taken from the
// row's first pixel, rows that write nothing, and two-byte samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "test_job.h"

namespace rowdecode::testing {
namespace {

class RowFrame : public ::testing::TestWithParam<ModeReads> {};

TEST_P(RowFrame, EveryPixelGetsTheAlphaOfTheFirst) {
    for (uint8_t alpha : {0, 128, 255}) {
        SCOPED_TRACE(int(alpha));
        TestJob t(GetParam().mode, 4, 5);
        t.FillSources(4);
        t.SetSurface({Pixel(9, 9, 9, alpha), Pixel(9, 9, 9, 1), Pixel(9, 9, 9, 2),
                      Pixel(9, 9, 9, 3), Pixel(9, 9, 9, 4)});
        TestHost host;
        EXPECT_EQ(RunRows(host, t, 0, 1), std::nullopt);
        for (int x = 0; x < 4; ++x) EXPECT_EQ(t.surface[x].a, alpha) << "pixel " << x;
        EXPECT_EQ(t.surface[4], Pixel(9, 9, 9, 4));
    }
}

// A row whose end is not above its start reads its alpha and nothing else.
TEST_P(RowFrame, EmptyRowOnlyReadsTheAlpha) {
    for (int32_t rowWidth : {0, -1, -5, INT_MIN}) {
        SCOPED_TRACE(rowWidth);
        TestJob t(GetParam().mode, rowWidth, 2);
        t.job.surfaceStride = 1;
        t.ForceHostChecksOnAllViews();
        TestHost host;
        EXPECT_EQ(RunRows(host, t, 1, 2), std::nullopt);
        EXPECT_EQ(HostChecks(host, t), std::vector<std::string>{"read surface"});
        EXPECT_EQ(t.surface, std::vector<Rgba32>(2, kUntouched));
    }
}

// ... and still fails when that alpha lies outside the surface's range.
TEST_P(RowFrame, EmptyRowOutsideTheSurfaceAborts) {
    TestJob t(GetParam().mode, 0, 3);
    t.ForceHostChecksOnAllViews();
    TestHost host;
    t.job.originX = 3;
    EXPECT_EQ(RunRows(host, t, 0, 1), LengthAbort());
    t.job.originX = 0;
    t.job.surface.minIndex = 1;
    EXPECT_EQ(RunRows(host, t, 0, 1), RestrictedAbort());
    EXPECT_EQ(HostChecks(host, t), std::vector<std::string>{});
    EXPECT_EQ(t.surface, std::vector<Rgba32>(3, kUntouched));
}

INSTANTIATE_TEST_SUITE_P(AllModes, RowFrame, ::testing::ValuesIn(AllModes()),
                         [](const auto &info) { return std::string(info.param.name); });

// With two-byte samples the second byte of each sample is read, the first
// never: planes of two-byte samples decode as the planes of their second
// bytes do with one-byte samples, whatever the first bytes hold.
class TwoByteSamples : public ::testing::TestWithParam<ModeReads> {};

TEST_P(TwoByteSamples, DecodeAsTheirSecondBytes) {
    constexpr int32_t kWidth = 37, kRows = 3, kSamples = kWidth * kRows;
    std::mt19937 random(42);
    auto randomBytes = [&](size_t n) {
        std::vector<uint8_t> bytes(n);
        for (uint8_t &b : bytes) b = static_cast<uint8_t>(random());
        return bytes;
    };
    TestJob oneByte(GetParam().mode, kWidth, kSamples), twoByte(GetParam().mode, kWidth, kSamples);
    twoByte.job.sampleBytes = 2;
    const std::vector<uint8_t> table = randomBytes(768);
    for (ViewField view : GetParam().Views()) {
        if (view == &RowDecodeJob::colourTable) {
            oneByte.SetBytes(view, table);
            twoByte.SetBytes(view, table);
            continue;
        }
        const std::vector<uint8_t> samples = randomBytes(kSamples);
        std::vector<uint8_t> pairs = randomBytes(2 * kSamples);
        for (size_t k = 0; k < samples.size(); ++k) pairs[2 * k + 1] = samples[k];
        oneByte.SetBytes(view, samples);
        twoByte.SetBytes(view, pairs);
    }
    TestHost host;
    EXPECT_EQ(RunRows(host, oneByte, 0, kRows), std::nullopt);
    EXPECT_EQ(RunRows(host, twoByte, 0, kRows), std::nullopt);
    EXPECT_EQ(twoByte.surface, oneByte.surface);
    EXPECT_EQ(std::count(oneByte.surface.begin(), oneByte.surface.end(), kUntouched), 0);
}

INSTANTIATE_TEST_SUITE_P(ByteModes, TwoByteSamples,
                         ::testing::Values(ReadsOf(PixelMode::Rgb), ReadsOf(PixelMode::Cmyk),
                                           ReadsOf(PixelMode::Grey), ReadsOf(PixelMode::Indexed),
                                           ReadsOf(PixelMode::Lab)),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rowdecode::testing
