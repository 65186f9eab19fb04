// The checked element access: which message an index out of a view's range
// gets, when the version test lets an access through without the host, and
// what the host's check services receive.
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "test_job.h"

namespace rowdecode::testing {
namespace {

enum class Verdict { Pass, Length, Restricted };

struct IndexCase {
    int32_t length, minIndex, maxIndex, index;
    Verdict verdict;
};

std::optional<Abort> AbortOf(Verdict verdict) {
    if (verdict == Verdict::Length) return LengthAbort();
    if (verdict == Verdict::Restricted) return RestrictedAbort();
    return std::nullopt;
}

const IndexCase kIndexCases[] = {
    // Unrestricted: everything outside is reported against the length.
    {.length = 16, .minIndex = 0, .maxIndex = 15, .index = 0, .verdict = Verdict::Pass},
    {.length = 16, .minIndex = 0, .maxIndex = 15, .index = 15, .verdict = Verdict::Pass},
    {.length = 16, .minIndex = 0, .maxIndex = 15, .index = 16, .verdict = Verdict::Length},
    {.length = 16, .minIndex = 0, .maxIndex = 15, .index = 20, .verdict = Verdict::Length},
    {.length = 16, .minIndex = 0, .maxIndex = 15, .index = -1, .verdict = Verdict::Length},
    {.length = 16, .minIndex = 0, .maxIndex = 15, .index = INT_MIN, .verdict = Verdict::Length},
    {.length = 16, .minIndex = 0, .maxIndex = 15, .index = INT_MAX, .verdict = Verdict::Length},
    // Restricted with minIndex above 0: below the length it is the range.
    {.length = 16, .minIndex = 4, .maxIndex = 7, .index = 4, .verdict = Verdict::Pass},
    {.length = 16, .minIndex = 4, .maxIndex = 7, .index = 7, .verdict = Verdict::Pass},
    {.length = 16, .minIndex = 4, .maxIndex = 7, .index = 3, .verdict = Verdict::Restricted},
    {.length = 16, .minIndex = 4, .maxIndex = 7, .index = 8, .verdict = Verdict::Restricted},
    {.length = 16, .minIndex = 4, .maxIndex = 7, .index = 15, .verdict = Verdict::Restricted},
    {.length = 16, .minIndex = 4, .maxIndex = 7, .index = -1, .verdict = Verdict::Restricted},
    {.length = 16, .minIndex = 4, .maxIndex = 7, .index = INT_MIN, .verdict = Verdict::Restricted},
    {.length = 16, .minIndex = 4, .maxIndex = 7, .index = 16, .verdict = Verdict::Length},
    {.length = 16, .minIndex = 4, .maxIndex = 15, .index = 3, .verdict = Verdict::Restricted},
    {.length = 16, .minIndex = 4, .maxIndex = 15, .index = -1, .verdict = Verdict::Restricted},
    {.length = 16, .minIndex = 4, .maxIndex = 15, .index = 16, .verdict = Verdict::Length},
    // Restricted with minIndex 0: maxIndex below length - 1 marks it.
    {.length = 16, .minIndex = 0, .maxIndex = 7, .index = 7, .verdict = Verdict::Pass},
    {.length = 16, .minIndex = 0, .maxIndex = 7, .index = 8, .verdict = Verdict::Restricted},
    {.length = 16, .minIndex = 0, .maxIndex = 7, .index = 15, .verdict = Verdict::Restricted},
    {.length = 16, .minIndex = 0, .maxIndex = 7, .index = -1, .verdict = Verdict::Restricted},
    {.length = 16, .minIndex = 0, .maxIndex = 7, .index = 16, .verdict = Verdict::Length},
    // An empty view is unrestricted.
    {.length = 0, .minIndex = 0, .maxIndex = -1, .index = 0, .verdict = Verdict::Length},
    {.length = 0, .minIndex = 0, .maxIndex = -1, .index = -1, .verdict = Verdict::Length},
};

std::string Describe(const IndexCase &c) {
    return "length " + std::to_string(c.length) + ", range " + std::to_string(c.minIndex) + " to " +
           std::to_string(c.maxIndex) + ", index " + std::to_string(c.index);
}

// The index reaches the surface as destStart = originX of row 0; a passing
// index is read for the row alpha and then written.
TEST(CheckIndexInRange, SurfaceIndexGetsTheMessageOfItsView) {
    for (const IndexCase &c : kIndexCases) {
        SCOPED_TRACE(Describe(c));
        TestJob t(PixelMode::Grey, 1, c.length);
        t.SetBytes(&RowDecodeJob::plane0, {200});
        t.job.surface.minIndex = c.minIndex;
        t.job.surface.maxIndex = c.maxIndex;
        t.job.originX = c.index;
        TestHost host;
        EXPECT_EQ(RunRows(host, t, 0, 1), AbortOf(c.verdict));

        std::vector<Rgba32> expected(static_cast<size_t>(c.length), kUntouched);
        if (c.verdict == Verdict::Pass)
            expected[static_cast<size_t>(c.index)] = {200, 200, 200, 77};
        EXPECT_EQ(t.surface, expected);
    }
}

// The index reaches plane0 as the source position of row 1, one pixel
// wide, with sampleBytes set to the index (no case has index 2, for which
// the position would be 3), written to surface element 0.
TEST(CheckIndexInRange, PlaneIndexGetsTheMessageOfItsView) {
    for (const IndexCase &c : kIndexCases) {
        SCOPED_TRACE(Describe(c));
        ASSERT_NE(c.index, 2);
        TestJob t(PixelMode::Grey, 1, 1);
        std::vector<uint8_t> bytes(static_cast<size_t>(c.length));
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(100 + i);
        t.SetBytes(&RowDecodeJob::plane0, bytes);
        t.job.plane0.minIndex = c.minIndex;
        t.job.plane0.maxIndex = c.maxIndex;
        t.job.surfaceStride = 0;
        t.job.sampleBytes = c.index;
        TestHost host;
        EXPECT_EQ(RunRows(host, t, 1, 2), AbortOf(c.verdict));

        Rgba32 expected = kUntouched;
        if (c.verdict == Verdict::Pass) {
            const uint8_t grey = bytes[static_cast<size_t>(c.index)];
            expected = Pixel(grey, grey, grey, 77);
        }
        EXPECT_EQ(t.surface[0], expected);
    }
}

// Whether the host is called, for a handle's version and the version word.
struct VersionCase {
    uint32_t version, word;
    bool readCallsHost, writeCallsHost;
};

const VersionCase kVersionCases[] = {
    {.version = 8, .word = 8, .readCallsHost = false, .writeCallsHost = false},
    {.version = 8, .word = 12, .readCallsHost = false, .writeCallsHost = false},
    {.version = 8, .word = 10, .readCallsHost = false, .writeCallsHost = true},
    {.version = 8, .word = 14, .readCallsHost = false, .writeCallsHost = true},
    {.version = 8, .word = 9, .readCallsHost = true, .writeCallsHost = false},
    {.version = 8, .word = 13, .readCallsHost = true, .writeCallsHost = false},
    {.version = 8, .word = 11, .readCallsHost = true, .writeCallsHost = true},
    {.version = 8, .word = 16, .readCallsHost = true, .writeCallsHost = true},
    {.version = 8, .word = 0, .readCallsHost = true, .writeCallsHost = true},
    // A version with a masked bit set never matches its word inline.
    {.version = 6, .word = 6, .readCallsHost = true, .writeCallsHost = true},
    {.version = 0x80000000u, .word = 0x80000006u, .readCallsHost = false, .writeCallsHost = true},
    {.version = 0x80000000u, .word = 0x80000005u, .readCallsHost = true, .writeCallsHost = false},
    {.version = 0xFFFFFFF9u, .word = 0xFFFFFFFFu, .readCallsHost = false, .writeCallsHost = true},
    {.version = 0xFFFFFFFAu, .word = 0xFFFFFFFFu, .readCallsHost = true, .writeCallsHost = false},
};

std::string Describe(const VersionCase &c) {
    return "version " + std::to_string(c.version) + ", word " + std::to_string(c.word);
}

// A two-pixel Rgb row: the surface is read once for the row alpha and
// written twice; plane0 is read once per pixel. The host grants every
// check that reaches it, so both pixels are stored either way.
TEST(AccessChecks, VersionWordDecidesWhetherTheHostIsAsked) {
    for (const VersionCase &c : kVersionCases) {
        SCOPED_TRACE(Describe(c));
        for (ViewField view : {&RowDecodeJob::surface, &RowDecodeJob::plane0}) {
            SCOPED_TRACE(ViewName(view));
            TestJob t(PixelMode::Rgb, 2, 2);
            t.FillSources(2);
            t.View(view).safety.version = c.version;
            t.VersionWord(view) = c.word;
            TestHost host;
            EXPECT_EQ(RunRows(host, t, 0, 1), std::nullopt);

            std::vector<std::string> expected;
            if (view == &RowDecodeJob::surface && c.readCallsHost)
                expected.push_back("read surface");
            for (int pixel = 0; pixel < 2; ++pixel) {
                if (view == &RowDecodeJob::plane0 && c.readCallsHost)
                    expected.push_back("read plane0");
                if (view == &RowDecodeJob::surface && c.writeCallsHost)
                    expected.push_back("write surface");
            }
            EXPECT_EQ(HostChecks(host, t), expected);
            EXPECT_EQ(t.surface, std::vector<Rgba32>(2, Pixel(0, 0, 0, 77)));
        }
    }
}

// The host receives a copy of the view's 16-byte handle: versionNode,
// version and safetyId as the view holds them.
TEST(AccessChecks, HostReceivesTheViewsHandle) {
    TestJob t(PixelMode::Grey, 1, 1);
    t.FillSources(1);
    uint32_t planeWord = 0x0BADF00Du, surfaceWord = 0x0C0FFEE0u;
    t.job.plane0.safety = {&planeWord, 0x7FFFFFF1u, 0xDEADBEEFu};
    t.job.surface.safety = {&surfaceWord, 0x80000001u, 0x01234567u};
    TestHost host;
    EXPECT_EQ(RunRows(host, t, 0, 1), std::nullopt);

    std::vector<ServiceCall> checks;
    for (const ServiceCall &call : host.calls)
        if (call.kind == ServiceCall::CheckRead || call.kind == ServiceCall::CheckWrite)
            checks.push_back(call);
    const ServiceCall surfaceRead = {ServiceCall::CheckRead, 0, 0, 0, t.job.surface.safety};
    const ServiceCall planeRead = {ServiceCall::CheckRead, 0, 0, 0, t.job.plane0.safety};
    const ServiceCall surfaceWrite = {ServiceCall::CheckWrite, 0, 0, 0, t.job.surface.safety};
    ASSERT_EQ(checks, (std::vector<ServiceCall>{surfaceRead, planeRead, planeRead, planeRead,
                                                surfaceWrite}));
    EXPECT_EQ(checks[1].handle.versionNode, &planeWord);
    EXPECT_EQ(checks[1].handle.version, 0x7FFFFFF1u);
    EXPECT_EQ(checks[1].handle.safetyId, 0xDEADBEEFu);
}

// Every access reads the version word afresh: a word that the host changes
// while a row runs takes effect at the next access of that view.
TEST(AccessChecks, VersionWordIsReadAtEveryAccess) {
    TestJob t(PixelMode::Rgb, 3, 3);
    t.FillSources(3);
    t.ForceHostChecks(&RowDecodeJob::surface);
    t.VersionWord(&RowDecodeJob::surface) = 8 | 2;  // read inline, write through the host
    TestHost host;
    host.onCheck = [&](const ServiceCall &call) {
        if (call.kind == ServiceCall::CheckWrite) t.ForceHostChecks(&RowDecodeJob::plane1);
        return true;
    };
    EXPECT_EQ(RunRows(host, t, 0, 1), std::nullopt);
    EXPECT_EQ(HostChecks(host, t),
              (std::vector<std::string>{"write surface", "read plane1", "write surface",
                                        "read plane1", "write surface"}));
}

}  // namespace
}  // namespace rowdecode::testing
