// The sRGB step table against the plain transfer, on the linear values where
// it could go wrong: at and beside every step and every bucket edge, across
// each bucket, and beyond the bounds on both sides. (The Lab triples of the
// exhaustive test reach only the linear values that some triple forms.)
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "decode/conversions.h"

namespace rowdecode::testing {
namespace {

// The doubles next to v, k patterns down and up.
std::vector<double> Around(double v, int k) {
    std::vector<double> values = {v};
    double down = v, up = v;
    for (int i = 0; i < k; ++i) {
        down = std::nextafter(down, -INFINITY);
        up = std::nextafter(up, INFINITY);
        values.push_back(down);
        values.push_back(up);
    }
    return values;
}

TEST(SrgbSteps, GiveThePlainBytesAtEveryStepAndBucketEdge) {
    std::vector<double> values;
    for (int32_t k = 0; k < kSrgbBuckets; ++k) {
        const double start = static_cast<double>(k) / kSrgbBucketsPerUnit;
        for (const double v : Around(start, 2)) values.push_back(v);
        for (int i = 1; i < 16; ++i) values.push_back(start + i / (16.0 * kSrgbBucketsPerUnit));
        // The step that the entry holds, if any: 2^56 less its low 56 bits.
        const uint64_t low =
            (kSrgbStepLowBits + 1 - (kSrgbSteps[k] & kSrgbStepLowBits)) & kSrgbStepLowBits;
        if (low != 0)
            for (const double v : Around(std::bit_cast<double>(kSrgbStepHighBits | low), 2))
                values.push_back(v);
    }
    for (const double v :
         {-3.0, -1.0, -0.0, 0x1p-1074, 0x1p-20, kSrgbLeast, 0x1p-13, 1.5, 2.0, 2.5, 3.0})
        for (const double w : Around(v, 1)) values.push_back(w);
    int mismatches = 0;
    for (const double v : values)
        if (SrgbStepByte(v) != SrgbByte(v) && ++mismatches <= 5)
            ADD_FAILURE() << "v = " << std::hexfloat << v << ": step table " << SrgbStepByte(v)
                          << ", plain " << SrgbByte(v);
    EXPECT_EQ(mismatches, 0) << "of " << values.size() << " values";
}

}  // namespace
}  // namespace rowdecode::testing
