// The Lab decoder against worked conversions of byte triples.
#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "test_job.h"

namespace rowdecode::testing {
namespace {

struct LabCase {
    uint8_t l, a, b;  // as stored in plane0, plane1, plane2
    uint8_t red, green, blue;
};

const LabCase kLabCases[] = {
    {0, 128, 128, 0, 0, 0},          // black: the linear segment gives exactly 0
    {3, 128, 128, 3, 3, 3},          // L* 1, linear segment of the transfer
    {6, 128, 128, 7, 7, 7},          // L* 2, likewise
    {8, 128, 128, 10, 10, 10},       // L* 3, the first grey in its power segment
    {18, 128, 128, 21, 21, 21},      // L* 7, below the threshold on f cubed
    {19, 128, 128, 21, 21, 21},
    {20, 128, 128, 21, 21, 21},
    {21, 128, 128, 23, 23, 23},      // L* 8, above it
    {22, 128, 128, 23, 23, 23},
    {128, 128, 128, 119, 119, 119},  // L* 50
    {128, 127, 127, 119, 119, 119},  // 127 and 128 both mean 0
    {255, 128, 128, 255, 255, 255},  // white: red and green reach 256, bounded to 255
    {255, 0, 0, 0, 255, 255},
    {255, 255, 255, 255, 70, 0},
    {255, 128, 255, 255, 251, 0},
    {0, 255, 255, 132, 0, 0},        // negative fz keeps its sign
    {0, 0, 0, 0, 64, 193},           // negative fx keeps its sign
};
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
