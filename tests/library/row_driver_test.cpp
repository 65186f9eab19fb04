// The row driver: the batches it asks for and patches, the row values it
// computes (in 32-bit wrapping arithmetic), the modes it skips, and that it
// reads the record afresh for every row.
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "test_job.h"

namespace rowdecode::testing {
namespace {

using Batches = std::vector<std::pair<int32_t, int32_t>>;

constexpr int32_t kJobIndex = 7;

ServiceCall RangeCall(int32_t beginOnEntry, int32_t endOnEntry) {
    return {ServiceCall::Range, beginOnEntry, endOnEntry, kJobIndex, {}};
}
ServiceCall PatchCall(int32_t begin, int32_t count) {
    return {ServiceCall::Patch, begin, count, 0, {}};
}

std::vector<ServiceCall> RangeAndPatchCalls(const TestHost &host) {
    std::vector<ServiceCall> calls;
    for (const ServiceCall &call : host.calls)
        if (call.kind == ServiceCall::Range || call.kind == ServiceCall::Patch)
            calls.push_back(call);
    return calls;
}

int RowsDecoded(const TestHost &host, const TestJob &t) {
    int rows = 0;
    for (const std::string &check : HostChecks(host, t)) rows += check == "read surface";
    return rows;
}

// Every row, whatever its index, writes surface element 0 from plane0
// element 0, and its alpha read reaches the host: one host read of the
// surface per decoded row.
void MakeEveryRowThePixelAtZero(TestJob &t) {
    t.FillSources(1);
    t.job.surfaceStride = 0;
    t.job.sampleBytes = 0;
    t.ForceHostChecks(&RowDecodeJob::surface);
}

struct BatchCase {
    const char *name;
    Batches batches;
    std::vector<ServiceCall> calls;
    int rows;
};

const BatchCase kBatchCases[] = {
    {"no work at all", {}, {RangeCall(0, 0)}, 0},
    {"empty batch", {{5, 5}}, {RangeCall(0, 0), PatchCall(5, 0), RangeCall(5, 5)}, 0},
    {"reversed batch", {{7, 3}}, {RangeCall(0, 0), PatchCall(7, -4), RangeCall(7, 3)}, 0},
    {"two batches",
     {{0, 2}, {2, 4}},
     {RangeCall(0, 0), PatchCall(0, 2), RangeCall(0, 2), PatchCall(2, 2), RangeCall(2, 4)},
     4},
    {"mixed batches",
     {{3, 3}, {10, 12}, {9, 4}, {-2, 1}},
     {RangeCall(0, 0), PatchCall(3, 0), RangeCall(3, 3), PatchCall(10, 2), RangeCall(10, 12),
      PatchCall(9, -5), RangeCall(9, 4), PatchCall(-2, 3), RangeCall(-2, 1)},
     5},
    {"count wraps upward",
     {{INT_MAX, INT_MIN}},
     {RangeCall(0, 0), PatchCall(INT_MAX, 1), RangeCall(INT_MAX, INT_MIN)},
     0},
    {"count wraps downward",
     {{1, INT_MIN}},
     {RangeCall(0, 0), PatchCall(1, INT_MAX), RangeCall(1, INT_MIN)},
     0},
    {"count of the most negative value",
     {{0, INT_MIN}},
     {RangeCall(0, 0), PatchCall(0, INT_MIN), RangeCall(0, INT_MIN)},
     0},
    {"rows at the bottom of the index range",
     {{INT_MIN, INT_MIN + 2}},
     {RangeCall(0, 0), PatchCall(INT_MIN, 2), RangeCall(INT_MIN, INT_MIN + 2)},
     2},
};

TEST(RowDriver, RequestsPatchesAndDecodesEveryBatch) {
    for (const BatchCase &c : kBatchCases) {
        SCOPED_TRACE(c.name);
        TestJob t(PixelMode::Grey, 1, 1);
        MakeEveryRowThePixelAtZero(t);
        TestHost host;
        host.batches = c.batches;
        EXPECT_EQ(host.Run(t.job, kJobIndex), std::nullopt);
        EXPECT_EQ(RangeAndPatchCalls(host), c.calls);
        EXPECT_EQ(RowsDecoded(host, t), c.rows);
        EXPECT_EQ(t.surface[0] == kUntouched, c.rows == 0);
    }
}

// Out-of-range modes decode nothing, not even the row alpha: a surface that
// every check would reject is never looked at.
TEST(RowDriver, SkipsEveryRowOfAnUnknownMode) {
    for (int32_t mode : {8, 9, 256, -1, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(mode);
        TestJob t(PixelMode::Grey, 4, 0);
        t.job.pixelMode = mode;
        t.ForceHostChecksOnAllViews();
        TestHost host;
        host.batches = {{0, 3}, {3, 5}};
        EXPECT_EQ(host.Run(t.job, kJobIndex), std::nullopt);
        EXPECT_EQ(host.calls,
                  (std::vector<ServiceCall>{RangeCall(0, 0), PatchCall(0, 3), RangeCall(0, 3),
                                            PatchCall(3, 2), RangeCall(3, 5)}));
    }
}

// Row 3 of a rectangle at column 5, surface row 2, stride 100, width 10:
// destStart 505, destEnd 515; its source starts at sampleBytes * 3 * 10,
// plus 1 for two-byte samples, and steps by sampleBytes.
TEST(RowDriver, PlacesARowByTheGeometry) {
    struct Case {
        int32_t sampleBytes, firstSource, step;
    };
    for (const Case c :
         {Case{1, 30, 1}, Case{2, 61, 2}, Case{4, 120, 4}, Case{3, 90, 3}, Case{0, 0, 0}}) {
        SCOPED_TRACE(c.sampleBytes);
        TestJob t(PixelMode::Grey, 10, 600);
        std::vector<uint8_t> positions(256);
        for (size_t i = 0; i < positions.size(); ++i) positions[i] = static_cast<uint8_t>(i);
        t.SetBytes(&RowDecodeJob::plane0, positions);
        t.job.originX = 5;
        t.job.originY = 2;
        t.job.surfaceStride = 100;
        t.job.sampleBytes = c.sampleBytes;
        TestHost host;
        EXPECT_EQ(RunRows(host, t, 3, 4), std::nullopt);

        std::vector<Rgba32> expected(600, kUntouched);
        for (int32_t j = 0; j < 10; ++j) {
            const auto grey = static_cast<uint8_t>(c.firstSource + c.step * j);
            expected[static_cast<size_t>(505 + j)] = Pixel(grey, grey, grey, 77);
        }
        EXPECT_EQ(t.surface, expected);
    }
}

// (originY + i) * 65536 for a surface row of 40000 wraps to -1673527296.
TEST(RowDriver, SurfacePositionWrapsAround) {
    for (const auto &[originY, row] : {std::pair{40000, 0}, std::pair{39997, 3}}) {
        SCOPED_TRACE(row);
        TestJob t(PixelMode::Grey, 2, 8);
        t.SetBytes(&RowDecodeJob::plane0, {11, 22, 33, 44, 55, 66, 77, 88});
        t.job.originY = originY;
        t.job.surfaceStride = 65536;
        t.job.sampleBytes = 0;
        TestHost host;
        EXPECT_EQ(RunRows(host, t, row, row + 1), LengthAbort());
        EXPECT_EQ(t.surface, std::vector<Rgba32>(8, kUntouched));

        // The wrapped value is exact: adding it back lands on element 3.
        t.job.originX = 1673527296 + 3;
        EXPECT_EQ(RunRows(host, t, row, row + 1), std::nullopt);
        EXPECT_EQ(t.surface,
                  (std::vector<Rgba32>{kUntouched, kUntouched, kUntouched, Pixel(11, 11, 11, 77),
                                       Pixel(11, 11, 11, 77), kUntouched, kUntouched, kUntouched}));
    }
}

TEST(RowDriver, SourcePositionWrapsAround) {
    struct Case {
        int32_t sampleBytes, row, rowWidth;
        std::vector<uint8_t> greys;
    };
    // 65536 * 65536 * 1 and 2 * 2^30 * 2 both wrap to 0; the second adds 1.
    for (const Case &c : {Case{65536, 65536, 1, {10}}, Case{2, 1 << 30, 2, {11, 13}}}) {
        SCOPED_TRACE(c.sampleBytes);
        TestJob t(PixelMode::Grey, c.rowWidth, c.rowWidth);
        t.SetBytes(&RowDecodeJob::plane0, {10, 11, 12, 13});
        t.job.surfaceStride = 0;
        t.job.sampleBytes = c.sampleBytes;
        TestHost host;
        EXPECT_EQ(RunRows(host, t, c.row, c.row + 1), std::nullopt);
        std::vector<Rgba32> expected;
        for (uint8_t grey : c.greys) expected.push_back(Pixel(grey, grey, grey, 77));
        EXPECT_EQ(t.surface, expected);
    }
}

// At every row's alpha read, the rows written so far: the rows of each
// batch come in increasing order, each once, and nothing else is decoded.
TEST(RowDriver, DecodesTheRowsOfEachBatchInOrderOnceEach) {
    TestJob t(PixelMode::Grey, 1, 6);
    t.FillSources(6);
    t.ForceHostChecks(&RowDecodeJob::surface);
    auto written = [&] {
        std::vector<int> rows;
        for (size_t i = 0; i < t.surface.size(); ++i)
            if (!(t.surface[i] == kUntouched)) rows.push_back(static_cast<int>(i));
        return rows;
    };
    std::vector<std::vector<int>> atEachRow;
    TestHost host;
    host.batches = {{2, 4}, {0, 2}, {4, 4}, {5, 6}};
    host.onCheck = [&](const ServiceCall &call) {
        if (call.kind == ServiceCall::CheckRead) atEachRow.push_back(written());
        return true;
    };
    EXPECT_EQ(host.Run(t.job), std::nullopt);
    EXPECT_EQ(atEachRow, (std::vector<std::vector<int>>{{}, {2}, {2, 3}, {0, 2, 3}, {0, 1, 2, 3}}));
    EXPECT_EQ(written(), (std::vector<int>{0, 1, 2, 3, 5}));
}

// The host may rewrite the record in its patch call; the rows of the batch
// are computed from what it left.
TEST(RowDriver, RowsSeeTheRecordAsThePatchLeftIt) {
    TestJob t(PixelMode::Grey, 1, 8);
    t.SetBytes(&RowDecodeJob::plane0, {10, 20, 30, 40});
    t.job.pixelMode = 8;
    TestHost host;
    host.batches = {{0, 1}, {1, 2}};
    host.onPatch = [&](RowDecodeJob *job, int32_t begin, int32_t) {
        EXPECT_EQ(job, &t.job);
        job->pixelMode = static_cast<int32_t>(PixelMode::Grey);
        if (begin == 0) {  // row 0: surface 4 and 5, source 0 and 1
            job->originX = 4;
            job->rowWidth = 2;
        } else {  // row 1: surface (2 + 1) * 1 + 0, source 3 * 1 * 1
            job->originX = 0;
            job->originY = 2;
            job->rowWidth = 1;
            job->surfaceStride = 1;
            job->sampleBytes = 3;
        }
    };
    EXPECT_EQ(host.Run(t.job), std::nullopt);
    EXPECT_EQ(t.surface, (std::vector<Rgba32>{kUntouched, kUntouched, kUntouched,
                                              Pixel(40, 40, 40, 77), Pixel(10, 10, 10, 77),
                                              Pixel(20, 20, 20, 77), kUntouched, kUntouched}));
}

TEST(RowDriver, RowsAreCheckedAgainstThePatchedRanges) {
    TestJob t(PixelMode::Grey, 3, 3);
    t.FillSources(3);
    TestHost host;
    host.onPatch = [](RowDecodeJob *job, int32_t, int32_t) { job->surface.maxIndex = 1; };
    EXPECT_EQ(RunRows(host, t, 0, 1), RestrictedAbort());
    EXPECT_EQ(t.surface, (std::vector<Rgba32>{Pixel(0, 0, 0, 77), Pixel(0, 0, 0, 77), kUntouched}));
}

// Nothing of the record is carried from one row to the next: a change that
// the host makes while row 0 runs moves row 1.
TEST(RowDriver, ReadsTheRecordAfreshForEveryRow) {
    TestJob t(PixelMode::Grey, 1, 4);
    t.FillSources(2);
    t.ForceHostChecks(&RowDecodeJob::surface);
    TestHost host;
    host.onCheck = [&](const ServiceCall &call) {
        if (call.kind == ServiceCall::CheckWrite) t.job.originX = 2;
        return true;
    };
    EXPECT_EQ(RunRows(host, t, 0, 2), std::nullopt);
    EXPECT_EQ(t.surface, (std::vector<Rgba32>{Pixel(0, 0, 0, 77), kUntouched, kUntouched,
                                              Pixel(0, 0, 0, 77)}));
}

}  // namespace
}  // namespace rowdecode::testing
