// The AVX2 interleave against the scalar one, on lengths around its 32-pixel
// step, with every output pixel compared and nothing written past the end.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "baselines.h"

namespace rowdecode::bench {
namespace {

TEST(InterleaveAvx2, GivesTheScalarPixelsAtEveryLength) {
#if defined(__x86_64__)
    if (!HasAvx2()) GTEST_SKIP() << "this processor has no AVX2";
    for (const size_t n : {0, 1, 31, 32, 33, 63, 64, 65, 100, 1000}) {
        std::vector<uint8_t> planes(3 * n);
        for (size_t i = 0; i < planes.size(); ++i) planes[i] = static_cast<uint8_t>(i * 7 + 3);
        const uint8_t *r = planes.data(), *g = r + n, *b = g + n;
        // One guard pixel past the end of each output.
        const Rgba32 guard = {1, 2, 3, 4};
        std::vector<Rgba32> scalar(n + 1, guard), avx2(n + 1, guard);
        InterleaveScalar(r, g, b, scalar.data(), n);
        InterleaveAvx2(r, g, b, avx2.data(), n);
        for (size_t i = 0; i < n; ++i) {
            ASSERT_EQ(std::memcmp(&avx2[i], &scalar[i], sizeof(Rgba32)), 0)
                << "pixel " << i << " of " << n;
            ASSERT_EQ(scalar[i].r, r[i]);
            ASSERT_EQ(scalar[i].g, g[i]);
            ASSERT_EQ(scalar[i].b, b[i]);
            ASSERT_EQ(scalar[i].a, 255);
        }
        EXPECT_EQ(std::memcmp(&avx2[n], &guard, sizeof guard), 0) << "written past " << n;
    }
#else
    GTEST_SKIP() << "AVX2 is an x86-64 instruction set";
#endif
}

}  // namespace
}  // namespace rowdecode::bench
