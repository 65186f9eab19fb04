// Every row once and in its place: the built job library on real worker
// threads gives the surface of one unrestricted batch in every mode, the
// patched ranges stop rows that stray outside their batch, and the probe's
// tallies see each row handed out once.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "library_runs.h"
#include "mode_names.h"
#include "probe.h"
#include "view_ranges.h"

namespace rowdecode::testing {
namespace {

// ---- every mode, any thread count ------------------------------------------

struct ModeCase {
    PixelMode mode;
    int32_t sampleBytes;
};

class EveryMode : public ::testing::TestWithParam<ModeCase> {};

// The patched ranges never refuse an access of the job's own rows: on any
// number of threads and batch size the surface is byte for byte that of one
// unrestricted batch, and the range service hands out every row once.
TEST_P(EveryMode, MatchesOneUnrestrictedBatchOnAnyThreadCount) {
    const TestImage image(GetParam().mode, GetParam().sampleBytes, 203, 61);
    const std::vector<Rgba32> expected = Reference(image);
    ASSERT_FALSE(SameSurface(expected, image.surface)) << "the reference decoded nothing";
    for (int threads : {1, 2, 4, 8, 16}) {
        for (int32_t batchSize : {0, 1, 5}) {
            SCOPED_TRACE("threads " + std::to_string(threads) + ", batch size " +
                         std::to_string(batchSize));
            TestImage run = image;
            const RunResult result = Library().Run(run.Description(), {threads, batchSize});
            EXPECT_TRUE(result.completed) << result.exceptionType << ": " << result.message;
            EXPECT_EQ(result.rowsDecoded, image.height);
            EXPECT_TRUE(SameSurface(run.surface, expected));
        }
    }
}

std::string ModeCaseName(const ::testing::TestParamInfo<ModeCase> &info) {
    return std::string(NamedModeOf(info.param.mode).name) + "_" +
           std::to_string(info.param.sampleBytes);
}

INSTANTIATE_TEST_SUITE_P(
    JobLibrary, EveryMode,
    ::testing::Values(ModeCase{PixelMode::RgbFloat, 4}, ModeCase{PixelMode::GreyFloat, 4},
                      ModeCase{PixelMode::Rgb, 1}, ModeCase{PixelMode::Rgb, 2},
                      ModeCase{PixelMode::Cmyk, 1}, ModeCase{PixelMode::Cmyk, 2},
                      ModeCase{PixelMode::Bitmap, 1}, ModeCase{PixelMode::Bitmap, 2},
                      ModeCase{PixelMode::Grey, 1}, ModeCase{PixelMode::Grey, 2},
                      ModeCase{PixelMode::Indexed, 1}, ModeCase{PixelMode::Lab, 1},
                      ModeCase{PixelMode::Lab, 2}),
    ModeCaseName);

TEST(JobLibrary, DefaultThreadsAndNoRowsComplete) {
    TestImage image(PixelMode::Grey, 1, 40, 30);
    const std::vector<Rgba32> expected = Reference(image);
    TestImage run = image;
    RunResult result = Library().Run(run.Description());
    EXPECT_TRUE(result.completed);
    EXPECT_EQ(result.rowsDecoded, 30);
    EXPECT_TRUE(SameSurface(run.surface, expected));

    JobDescription none = run.Description();
    none.rows = 0;
    result = Library().Run(none, {4, 0});
    EXPECT_TRUE(result.completed);
    EXPECT_EQ(result.rowsDecoded, 0);
}

// Read-write planes are read like read-only ones.
TEST(JobLibrary, ReadWritePlanesAreReadInline) {
    TestImage image(PixelMode::Cmyk, 1, 32, 24);
    const std::vector<Rgba32> expected = Reference(image);
    JobDescription job = image.Description();
    for (HostArray &plane : job.planes) plane.access = Access::ReadWrite;
    job.colourTable.access = Access::ReadWrite;
    EXPECT_TRUE(Library().Run(job, {4, 3}).completed);
    EXPECT_TRUE(SameSurface(image.surface, expected));
}

// ---- rows that stray ----------------------------------------------------------

struct StrayCase {
    const char *name;
    int32_t originX, originY, rowWidth, surfaceStride;
    const char *message;
};

// The texts with which the rows of job abort, each row run by itself through
// the in-process host with the job system's narrowing of the views, in row
// order.
std::vector<Abort> RowByRowAborts(const JobDescription &job) {
    uint32_t versionWord = 0;
    const RowDecodeJob record = InProcessRecord(job, &versionWord);
    std::vector<Abort> aborts;
    for (int32_t row = 0; row < job.rows; ++row) {
        RowDecodeJob copy = record;
        TestHost host;
        host.batches = {{row, row + 1}};
        host.onPatch = [&job](RowDecodeJob *patched, int32_t first, int32_t count) {
            NarrowViewsToBatch(*patched, job.rows, first, count);
        };
        if (const std::optional<Abort> abort = host.Run(copy)) aborts.push_back(*abort);
    }
    return aborts;
}

// Rows that overlap in the surface would have two workers write the same
// pixels. An unrestricted host runs such a job to its end (next test); the
// patched ranges stop each row short of the next one, and the library's check
// aborts. Rows whose geometry misses the surface or wraps around abort too,
// without undefined behaviour in the spans; a row whose span misses the
// surface has an empty range, for which the library reports an index below
// the length with the restricted-range message.
TEST(JobLibrary, PatchedRangesCatchRowsOutsideTheirBatch) {
    const StrayCase cases[] = {
        {.name = "stride below the row width",
         .originX = 0,
         .originY = 0,
         .rowWidth = 16,
         .surfaceStride = 10,
         .message = ROWDECODE_MESSAGE_RESTRICTED},
        {.name = "negative stride below the row width",
         .originX = 0,
         .originY = -10,
         .rowWidth = 16,
         .surfaceStride = -10,
         .message = ROWDECODE_MESSAGE_RESTRICTED},
        {.name = "all rows in one place",
         .originX = 3,
         .originY = 0,
         .rowWidth = 16,
         .surfaceStride = 0,
         .message = ROWDECODE_MESSAGE_RESTRICTED},
        {.name = "rows past the end of the surface",
         .originX = 0,
         .originY = 1000,
         .rowWidth = 16,
         .surfaceStride = 10,
         .message = ROWDECODE_MESSAGE_LENGTH},
        {.name = "product wraps to a negative index",
         .originX = 0,
         .originY = 40000,
         .rowWidth = 16,
         .surfaceStride = 65536,
         .message = ROWDECODE_MESSAGE_RESTRICTED},
        {.name = "everything at its limit",
         .originX = INT32_MAX,
         .originY = INT32_MAX,
         .rowWidth = INT32_MAX,
         .surfaceStride = INT32_MAX,
         .message = ROWDECODE_MESSAGE_RESTRICTED},
    };
    for (const StrayCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> plane(4096, 0x80);
        std::vector<Rgba32> surface(128);
        JobDescription job;
        job.originX = c.originX;
        job.originY = c.originY;
        job.rowWidth = c.rowWidth;
        job.surfaceStride = c.surfaceStride;
        job.pixelMode = static_cast<int32_t>(PixelMode::Grey);
        job.planes[0] = {plane.data(), static_cast<int32_t>(plane.size()), Access::ReadOnly};
        job.surface = {surface.data(), static_cast<int32_t>(surface.size()), Access::ReadWrite};
        job.rows = 6;
        // One thread takes the rows in order and reports the first row's
        // abort; four report whichever row's abort came first in time.
        const RunResult one = Library().Run(job, {1, 1});
        EXPECT_FALSE(one.completed);
        EXPECT_EQ(one.exceptionType, ROWDECODE_INDEX_OUT_OF_RANGE);
        EXPECT_EQ(one.message, c.message);
        const std::vector<Abort> rowAborts = RowByRowAborts(job);
        ASSERT_FALSE(rowAborts.empty());
        EXPECT_EQ(rowAborts[0], (Abort{one.exceptionType, one.message}));
        const RunResult four = Library().Run(job, {4, 1});
        EXPECT_FALSE(four.completed);
        EXPECT_NE(
            std::find(rowAborts.begin(), rowAborts.end(), Abort{four.exceptionType, four.message}),
            rowAborts.end())
            << four.exceptionType << ": " << four.message;
    }
}

TEST(JobLibrary, OverlappingRowsRunToTheirEndWithoutPatchedRanges) {
    std::vector<uint8_t> plane(4096, 0x80);
    std::vector<Rgba32> surface(128);
    uint32_t versionWord = 0;
    RowDecodeJob record = {};
    record.rowWidth = 16;
    record.surfaceStride = 10;
    record.sampleBytes = 1;
    record.pixelMode = static_cast<int32_t>(PixelMode::Grey);
    record.plane0 = MakeView(plane.data(), static_cast<int32_t>(plane.size()), &versionWord);
    record.surface = MakeView(surface.data(), static_cast<int32_t>(surface.size()), &versionWord);
    TestHost host;
    host.batches = {{0, 6}};
    EXPECT_FALSE(host.Run(record));
}

TEST(JobLibrary, EveryRowIsHandedOutOnce) {
    for (int threads : {1, 2, 4, 8, 16}) {
        for (int32_t batchSize : {1, 3, 0}) {
            SCOPED_TRACE("threads " + std::to_string(threads) + ", batch size " +
                         std::to_string(batchSize));
            ExpectEveryRowOnce(threads, batchSize);
        }
    }
}

}  // namespace
}  // namespace rowdecode::testing
