// The row test, case by case: each case changes one thing of a row that
// passes and says whether the row still passes, and the switches that choose
// the kernel set.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <functional>
#include <tuple>
#include <vector>

#include "decode/fast_row.h"
#include "decode/kernels.h"
#include "host/service_slots.h"
#include "kernel_sets.h"
#include "test_host.h"

namespace rowdecode::testing {
namespace {

// An Rgb row of 16 pixels from surface element 8, reading bytes 4 to 19 of
// three planes of 64 bytes. The three planes lie one after another in one
// buffer, with 64 spare bytes before and after them, and the surface in
// another, so that cases can move the surface onto anything the row reads.
struct RgbRow {
    std::vector<uint8_t> buffer = std::vector<uint8_t>(5 * 64, 7);
    uint8_t *const planes = &buffer[64];
    std::vector<Rgba32> surface = std::vector<Rgba32>(64, Rgba32{1, 2, 3, 0xA5});
    uint32_t words[4] = {8, 8, 8, 8};  // plane0, plane1, plane2, surface
    RowDecodeJob job = {};
    int32_t destStart = 8;
    uint32_t count = 16;
    int32_t sourceStart = 4;

    RgbRow() {
        job.sampleBytes = 1;
        for (int p = 0; p < 3; ++p) (&job.plane0)[p] = MakeView(&planes[64 * p], 64, &words[p], 8);
        job.surface = MakeView(surface.data(), 64, &words[3], 8);
    }

    bool Passes(RowSpan &span) const {
        const PositionRange positions = SourcePositions(sourceStart, job.sampleBytes, count);
        const std::array reads = {ByteRead(job.plane0, positions), ByteRead(job.plane1, positions),
                                  ByteRead(job.plane2, positions)};
        return RowPasses(job, destStart, count, reads, span);
    }
    bool Passes() const {
        RowSpan span;
        return Passes(span);
    }
    // Moves the surface so that element destStart + pixel lies at address.
    void PutPixel(uint32_t pixel, void *address) {
        job.surface.data = reinterpret_cast<void *>(reinterpret_cast<uintptr_t>(address) -
                                                    4 * (uint64_t(destStart) + pixel));
    }
};

TEST(RowTest, PassesACleanRowAndHandsOverItsSpanAndAlpha) {
    const RgbRow row;
    RowSpan span;
    ASSERT_TRUE(row.Passes(span));
    EXPECT_EQ(span.out, row.surface.data() + 8);
    EXPECT_EQ(span.count, 16u);
    EXPECT_EQ(span.alpha, 0xA5000000u);
}

struct Case {
    const char *name;
    std::function<void(RgbRow &)> change;
    bool passes;
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class RowTestCase : public ::testing::TestWithParam<Case> {};

TEST_P(RowTestCase, DecidesAsTheChecksOfThePlainPathWould) {
    RgbRow row;
    GetParam().change(row);
    EXPECT_EQ(row.Passes(), GetParam().passes);
}

const Case kCases[] = {
    {"EmptyRow", [](RgbRow &r) { r.count = 0; }, false},
    {"SurfaceMinIndexAtDestStart", [](RgbRow &r) { r.job.surface.minIndex = 8; }, true},
    {"SurfaceMinIndexPastDestStart", [](RgbRow &r) { r.job.surface.minIndex = 9; }, false},
    {"SurfaceMaxIndexAtLastPixel", [](RgbRow &r) { r.job.surface.maxIndex = 23; }, true},
    {"SurfaceMaxIndexBeforeLastPixel", [](RgbRow &r) { r.job.surface.maxIndex = 22; }, false},
    {"DestStartNegative",
     [](RgbRow &r) {
         r.destStart = -1;
         r.job.surface.minIndex = -5;
     },
     false},
    {"PlaneMaxIndexAtLastPosition", [](RgbRow &r) { r.job.plane1.maxIndex = 19; }, true},
    {"PlaneMaxIndexBeforeLastPosition", [](RgbRow &r) { r.job.plane1.maxIndex = 18; }, false},
    {"PlaneMinIndexPastFirstPosition", [](RgbRow &r) { r.job.plane2.minIndex = 5; }, false},
    {"StepZero", [](RgbRow &r) { r.job.sampleBytes = 0; }, true},
    {"StepTwoStaysInside", [](RgbRow &r) { r.job.sampleBytes = 2; }, true},
    {"StepFourLeavesThePlane", [](RgbRow &r) { r.job.sampleBytes = 4; }, false},
    {"NegativeStepInside",
     [](RgbRow &r) {
         r.job.sampleBytes = -2;
         r.sourceStart = 40;
     },
     true},
    {"NegativeStepBelowZero", [](RgbRow &r) { r.job.sampleBytes = -1; }, false},
    {"HugeStepWouldWrap",
     [](RgbRow &r) {
         r.job.sampleBytes = INT32_MIN;
         r.count = 2;
         r.sourceStart = 4;
     },
     false},
    {"SurfaceReadVersionFails", [](RgbRow &r) { r.words[3] = 8 | 1; }, false},
    {"SurfaceWriteVersionFails", [](RgbRow &r) { r.words[3] = 8 | 2; }, false},
    {"SurfaceIgnoredVersionBit", [](RgbRow &r) { r.words[3] = 8 | 4; }, true},
    {"PlaneReadVersionFails", [](RgbRow &r) { r.words[2] = 16; }, false},
    {"PlaneWriteBitIgnoredForReads", [](RgbRow &r) { r.words[1] = 8 | 2; }, true},
    {"SurfaceOverFirstPositionRead", [](RgbRow &r) { r.PutPixel(15, &r.planes[64 + 4]); }, false},
    {"SurfaceOverLastPositionRead", [](RgbRow &r) { r.PutPixel(0, &r.planes[128 + 16]); }, false},
    {"SurfaceJustAfterTheBytesRead", [](RgbRow &r) { r.PutPixel(0, &r.planes[128 + 20]); }, true},
    {"SurfaceEndsJustBeforeTheBytesRead", [](RgbRow &r) { r.PutPixel(15, &r.planes[0]); }, true},
    {"SurfaceOverItsOwnVersionWord", [](RgbRow &r) { r.PutPixel(3, &r.words[3]); }, false},
    {"SurfaceOverAPlaneVersionWord", [](RgbRow &r) { r.PutPixel(15, &r.words[0]); }, false},
    {"SurfaceOverTheRecordsEnd",
     [](RgbRow &r) { r.PutPixel(2, reinterpret_cast<uint8_t *>(&r.job + 1) - 4); }, false},
    {"SurfaceOverTheRecordsStart",
     [](RgbRow &r) { r.PutPixel(15, reinterpret_cast<uint8_t *>(&r.job) - 3); }, false},
};

INSTANTIATE_TEST_SUITE_P(OneChange, RowTestCase, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &info) {
                             return std::string(info.param.name);
                         });

// The reads of the other modes map positions to elements in their own way.
TEST(RowTest, BitPositionsMustStayWithin32Bits) {
    static uint8_t byte;
    ChannelView bits = MakeView(&byte, INT32_MAX, nullptr);  // only its range is consulted
    // Bits INT32_MAX - 15 to INT32_MAX: bytes within the view.
    RowRead read = BitRead(bits, SourcePositions(INT32_MAX - 15, 1, 16));
    EXPECT_EQ(read.low, (INT32_MAX - 15) >> 3);
    EXPECT_LE(read.high, read.boundHigh);
    // One more pixel wraps to a negative position, whose byte the view
    // refuses, though the exact bit's byte would lie inside it.
    read = BitRead(bits, SourcePositions(INT32_MAX - 15, 1, 17));
    EXPECT_GT(read.high, read.boundHigh);
}

TEST(RowTest, FloatIndicesAreCutTowardZeroAndBoundByTheFloatLength) {
    uint8_t bytes[64] = {};
    ChannelView plane = MakeView(bytes, 64, nullptr);
    plane.minIndex = 20;  // a plane's range plays no part in float reads
    plane.maxIndex = 23;
    struct {
        int32_t sourceStart;
        uint32_t count;
        int64_t low, high;
        bool inside;
    } const cases[] = {
        {0, 16, 0, 15, true},  {-3, 16, 0, 14, true}, {-1, 1, 0, 0, true},
        {-4, 2, -1, 0, false}, {2, 16, 0, 15, true},  {4, 16, 1, 16, false},
    };
    for (const auto &c : cases) {
        const RowRead read = FloatRead(plane, SourcePositions(c.sourceStart, 4, c.count));
        EXPECT_EQ(read.low, c.low) << c.sourceStart;
        EXPECT_EQ(read.high, c.high) << c.sourceStart;
        EXPECT_EQ(read.low >= read.boundLow && read.high <= read.boundHigh, c.inside)
            << c.sourceStart;
    }
}

TEST(RowTest, TheTableMustCoverEveryIndexAByteCanGive) {
    uint8_t table[768] = {};
    for (const auto &[length, minIndex, inside] :
         {std::tuple{768, 0, true}, {1000, 0, true}, {767, 0, false}, {768, 1, false}}) {
        ChannelView view = MakeView(table, length, nullptr);
        view.minIndex = minIndex;
        const RowRead read = TableRead(view);
        EXPECT_EQ(read.low >= read.boundLow && read.high <= read.boundHigh, inside) << length;
    }
}

// ROWDECODE_KERNELS, ROWDECODE_PLAIN_PATH and ROWDECODE_NO_SIMD, read by
// both initialisation exports: the two switches count when set to anything
// but "" or "0", a name of no set is passed over, and of the sets named the
// lowest ranked wins.
TEST(KernelSwitches, ChooseTheLowestRankedSetNamedOrElseTheBest) {
    const char *const best = KernelSetsThatRunHere().front().name;
    const RowKernels unchosen = {};
    struct {
        const char *kernels;  // nullptr: unset
        const char *plainPath;
        const char *noSimd;
        const char *chosen;
    } const cases[] = {
        {nullptr, nullptr, nullptr, best},
        {"", "", "", best},
        {nullptr, "0", "0", best},
        {nullptr, "1", nullptr, "plain"},
        {nullptr, "yes", "0", "plain"},
        {nullptr, "00", "1", "plain"},
        {nullptr, nullptr, "1", "portable"},
        {nullptr, "0", "yes", "portable"},
        {nullptr, "", "00", "portable"},
        {"plain", nullptr, nullptr, "plain"},
        {"portable", "0", "0", "portable"},
        {best, nullptr, nullptr, best},
        {"no such set", nullptr, nullptr, best},
        {"Portable", nullptr, nullptr, best},
        {best, nullptr, "1", "portable"},
        {"portable", "1", nullptr, "plain"},
        {"plain", nullptr, "1", "plain"},
        {"no such set", nullptr, "1", "portable"},
    };
    const auto text = [](const char *value) { return value ? value : "unset"; };
    for (const auto &c : cases) {
        SetEnvironment("ROWDECODE_KERNELS", c.kernels);
        SetEnvironment("ROWDECODE_PLAIN_PATH", c.plainPath);
        SetEnvironment("ROWDECODE_NO_SIMD", c.noSimd);
        for (const BurstInitializeFn initialize : {BurstInitialize, BurstInitializeExternals}) {
            // Chosen afresh, whatever was chosen before.
            gChosenKernels = &unchosen;
            initialize(&ResolveService);
            EXPECT_EQ(gChosenKernels, KernelSetNamed(c.chosen)->kernels)
                << (initialize == BurstInitialize ? "burst.initialize"
                                                  : "burst.initialize.externals")
                << ": ROWDECODE_KERNELS " << text(c.kernels) << ", ROWDECODE_PLAIN_PATH "
                << text(c.plainPath) << ", ROWDECODE_NO_SIMD " << text(c.noSimd) << ": expected "
                << c.chosen;
        }
    }
    for (const char *variable : {"ROWDECODE_KERNELS", "ROWDECODE_PLAIN_PATH", "ROWDECODE_NO_SIMD"})
        SetEnvironment(variable, nullptr);
    BurstInitialize(&ResolveService);
}

}  // namespace
}  // namespace rowdecode::testing
