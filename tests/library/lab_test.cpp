// The Lab decoder against worked conversions of byte triples.
#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "lab_cases.h"
#include "test_job.h"

namespace rowdecode::testing {
namespace {

constexpr int32_t kCases = static_cast<int32_t>(std::size(kLabCases));

// Row r holds the cases rotated by r, so that every case is decoded at
// every position of a row.
TEST(Lab, ConvertsByTheTableAtEveryPositionOfARow) {
    TestJob t(PixelMode::Lab, kCases, kCases * kCases);
    std::vector<uint8_t> l, a, b;
    std::vector<Rgba32> expected;
    for (int32_t row = 0; row < kCases; ++row) {
        t.surface[static_cast<size_t>(row * kCases)].a = static_cast<uint8_t>(row * 13);
        for (int32_t x = 0; x < kCases; ++x) {
            const LabCase &c = kLabCases[(x + row) % kCases];
            l.push_back(c.l);
            a.push_back(c.a);
            b.push_back(c.b);
            expected.push_back(Pixel(c.red, c.green, c.blue, static_cast<uint8_t>(row * 13)));
        }
    }
    t.SetBytes(&RowDecodeJob::plane0, l);
    t.SetBytes(&RowDecodeJob::plane1, a);
    t.SetBytes(&RowDecodeJob::plane2, b);
    TestHost host;
    EXPECT_EQ(RunRows(host, t, 0, kCases), std::nullopt);
    for (size_t i = 0; i < expected.size(); ++i) {
        const LabCase &c = kLabCases[(i % kCases + i / kCases) % kCases];
        EXPECT_EQ(t.surface[i], expected[i])
            << "L8 " << int(c.l) << ", a8 " << int(c.a) << ", b8 " << int(c.b) << " at pixel " << i;
    }
}

}  // namespace
}  // namespace rowdecode::testing
