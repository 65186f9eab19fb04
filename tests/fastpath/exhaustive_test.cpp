// Every Lab byte triple and every float in (0, 1) through the fast path, on
// all cores, against the plain conversions of one pixel (which use
// std::pow); the error of the vectorised power against std::pow; and the
// divisions of the Lab kernel against the double divisions.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "decode/decoders.h"
#include "decode/simd_avx2.h"
#include "host/host_services.h"
#include "test_host.h"

#ifndef ROWDECODE_FLOAT_STRIDE
#define ROWDECODE_FLOAT_STRIDE 1
#endif

namespace rowdecode::testing {
namespace {

// hardware_concurrency asks the system each time: ask once.
unsigned Threads() {
    static const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    return threads;
}

// Runs body(t) for t = 0 .. Threads() - 1, each on its own thread.
template <class Body>
void OnAllCores(Body body) {
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < Threads(); ++t) threads.emplace_back(body, t);
    for (std::thread &thread : threads) thread.join();
}

// One job entry call that decodes rows [begin, end) with the fast path. The
// services are bound beforehand, once; the call's own host only hands out
// the rows (these rows pass every check inline, so nothing else reaches it).
void DecodeRows(RowDecodeJob &job, int32_t begin, int32_t end) {
    TestHost host;
    host.batches = {{begin, end}};
    RowDecodeJobEntry(&job, nullptr, &host, &host, 0);
}

class Exhaustive : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("ROWDECODE_PLAIN_PATH");
        BurstInitialize(&ResolveService);
        if (!gUseAvx2) std::printf("No AVX2 here: the portable kernels are tested.\n");
    }
};

uint32_t Word(const Rgba32 &pixel) {
    uint32_t word;
    std::memcpy(&word, &pixel, sizeof word);
    return word;
}

TEST_F(Exhaustive, EveryLabTripleGivesTheBytesOfThePlainConversion) {
    constexpr int32_t kSide = 4096;  // 4096 rows of 4096 pixels: all 2^24 triples
    constexpr size_t kPixels = size_t{kSide} * kSide;
    std::vector<uint8_t> l(kPixels), a(kPixels), b(kPixels);
    std::vector<Rgba32> surface(kPixels);
    for (size_t i = 0; i < kPixels; ++i) {
        l[i] = static_cast<uint8_t>(i >> 16);
        a[i] = static_cast<uint8_t>(i >> 8);
        b[i] = static_cast<uint8_t>(i);
        surface[i].a = static_cast<uint8_t>(i * 7);  // a different alpha on each row start
    }
    uint32_t word = 0;
    RowDecodeJob job = {};
    job.rowWidth = kSide;
    job.surfaceStride = kSide;
    job.sampleBytes = 1;
    job.pixelMode = static_cast<int32_t>(PixelMode::Lab);
    job.plane0 = MakeView(l.data(), static_cast<int32_t>(kPixels), &word);
    job.plane1 = MakeView(a.data(), static_cast<int32_t>(kPixels), &word);
    job.plane2 = MakeView(b.data(), static_cast<int32_t>(kPixels), &word);
    job.surface = MakeView(surface.data(), static_cast<int32_t>(kPixels), &word);
    std::vector<uint8_t> rowAlpha(kSide);
    for (int32_t row = 0; row < kSide; ++row) rowAlpha[row] = surface[size_t{kSide} * row].a;

    OnAllCores([&](unsigned t) {
        DecodeRows(job, kSide * t / Threads(), kSide * (t + 1) / Threads());
    });

    std::atomic<size_t> mismatches{0}, firstMismatch{kPixels};
    OnAllCores([&](unsigned t) {
        for (size_t i = kPixels * t / Threads(); i < kPixels * (t + 1) / Threads(); ++i) {
            const uint32_t expected =
                LabToRgb(l[i], a[i], b[i]) | uint32_t{rowAlpha[i / kSide]} << 24;
            if (Word(surface[i]) == expected) continue;
            if (mismatches++ == 0) firstMismatch = i;
        }
    });
    EXPECT_EQ(mismatches, 0u) << "first at L8 " << (firstMismatch >> 16) << ", a8 "
                              << ((firstMismatch >> 8) & 255) << ", b8 " << (firstMismatch & 255);
}

// Decodes the first count floats of the planes as one row of mode with the
// row alpha rowAlpha, with the fast path.
void DecodeFloatRow(PixelMode mode, std::vector<float> (&planes)[3], int32_t count,
                    uint8_t rowAlpha, std::vector<Rgba32> &surface) {
    uint32_t word = 0;
    surface[0].a = rowAlpha;
    RowDecodeJob job = {};
    job.rowWidth = count;
    job.surfaceStride = count;
    job.sampleBytes = 4;
    job.pixelMode = static_cast<int32_t>(mode);
    job.plane0 = MakeView(planes[0].data(), 4 * count, &word);
    job.plane1 = MakeView(planes[1].data(), 4 * count, &word);
    job.plane2 = MakeView(planes[2].data(), 4 * count, &word);
    job.surface = MakeView(surface.data(), count, &word);
    DecodeRows(job, 0, 1);
}

TEST_F(Exhaustive, EveryFloatBetweenZeroAndOneGivesTheByteOfThePlainConversion) {
    // The floats of bit patterns 1 to 0x3F7FFFFF (the largest below 1), in
    // steps of ROWDECODE_FLOAT_STRIDE, a chunk at a time per thread: as
    // GreyFloat samples, and as the red samples of RgbFloat with the same
    // floats in other orders as green (reversed) and blue (rotated by a
    // third), so that every float also passes through every channel.
    constexpr uint32_t kLast = 0x3F7FFFFF;
    constexpr uint32_t kStride = ROWDECODE_FLOAT_STRIDE;
    constexpr int32_t kChunk = 1 << 18;
    const uint32_t samples = (kLast - 1) / kStride + 1;
    const uint32_t chunks = (samples + kChunk - 1) / kChunk;
    std::atomic<uint32_t> nextChunk{0}, mismatches{0}, firstMismatch{0};
    OnAllCores([&](unsigned) {
        std::vector<float> grey[3] = {std::vector<float>(kChunk), {}, {}};
        std::vector<float> rgb[3] = {std::vector<float>(kChunk), std::vector<float>(kChunk),
                                     std::vector<float>(kChunk)};
        std::vector<uint32_t> expected(kChunk);
        std::vector<Rgba32> surface(kChunk);
        const auto mismatch = [&](float sample) {
            uint32_t bits;
            std::memcpy(&bits, &sample, sizeof bits);
            if (mismatches++ == 0) firstMismatch = bits;
        };
        for (uint32_t c; (c = nextChunk++) < chunks;) {
            const uint32_t first = c * uint32_t{kChunk};
            const int32_t count = static_cast<int32_t>(std::min<uint32_t>(kChunk, samples - first));
            const int32_t third = count / 3;
            for (int32_t k = 0; k < count; ++k) {
                const uint32_t bits = 1 + (first + k) * kStride;
                std::memcpy(&grey[0][k], &bits, sizeof bits);
                expected[k] = FloatSampleToByte(grey[0][k]);
            }
            for (int32_t k = 0; k < count; ++k) {
                rgb[0][k] = grey[0][k];
                rgb[1][k] = grey[0][count - 1 - k];
                rgb[2][k] = grey[0][(k + third) % count];
            }
            const uint32_t alpha = (c & 255u) << 24;

            DecodeFloatRow(PixelMode::GreyFloat, grey, count, static_cast<uint8_t>(c), surface);
            for (int32_t k = 0; k < count; ++k) {
                const uint32_t v = expected[k];
                if (Word(surface[k]) != (v | v << 8 | v << 16 | alpha)) mismatch(grey[0][k]);
            }
            DecodeFloatRow(PixelMode::RgbFloat, rgb, count, static_cast<uint8_t>(c), surface);
            for (int32_t k = 0; k < count; ++k) {
                const uint32_t r = expected[k], g = expected[count - 1 - k],
                               b = expected[(k + third) % count];
                if (Word(surface[k]) != (r | g << 8 | b << 16 | alpha)) mismatch(grey[0][k]);
            }
        }
    });
    EXPECT_EQ(mismatches, 0u) << "first at the float of bits 0x" << std::hex << firstMismatch
                              << " (or in its pixel)";
}

#if ROWDECODE_HAS_AVX2_KERNELS
// PowFloat(x, y rounded to float) against std::pow(x, y): the error as a
// fraction of the bound that the margin of the certified bytes is built on,
// (1.8 + 1.9 y + 1.4 |y log2 x|) * 2^-24 relative.
ROWDECODE_AVX2 void PowErrorsOverBound(const float (&x)[8], double y, double (&fraction)[8]) {
    alignas(32) float result[8];
    _mm256_store_ps(result, PowFloat(Floats<1>{{_mm256_loadu_ps(x)}}, static_cast<float>(y)).v[0]);
    for (int j = 0; j < 8; ++j) {
        const double exact = std::pow(double{x[j]}, y);
        const double w = std::fabs(y * std::log2(double{x[j]}));
        fraction[j] = std::fabs(result[j] - exact) / exact / ((1.8 + 1.9 * y + 1.4 * w) * 0x1p-24);
    }
}

TEST_F(Exhaustive, PowerStaysWithinItsErrorBound) {
    if (!gUseAvx2) GTEST_SKIP() << "no AVX2 here";
    // Every positive normal float below 8 (in steps of ROWDECODE_FLOAT_STRIDE),
    // which covers the float samples (0, 1) and the linear values of the Lab
    // conversion (up to about 5), with the exponents of both.
    constexpr uint32_t kFirst = 0x00800000, kLast = 0x40FFFFFF;
    constexpr uint32_t kStep = 8 * ROWDECODE_FLOAT_STRIDE;
    for (const double y : {0.4547069271758437, 1.0 / 2.4}) {
        std::atomic<uint64_t> worstFraction{0};  // the bits of a positive double
        OnAllCores([&](unsigned t) {
            double worst = 0;
            for (uint32_t bits = kFirst + kStep * t; bits <= kLast; bits += kStep * Threads()) {
                float x[8];
                for (uint32_t j = 0; j < 8; ++j) {
                    const uint32_t lane = std::min(bits + j * ROWDECODE_FLOAT_STRIDE, kLast);
                    std::memcpy(&x[j], &lane, sizeof lane);
                }
                double fraction[8];
                PowErrorsOverBound(x, y, fraction);
                for (const double f : fraction) worst = std::max(worst, f);
            }
            uint64_t worstBits, seen = worstFraction.load();
            std::memcpy(&worstBits, &worst, sizeof worst);
            while (worstBits > seen && !worstFraction.compare_exchange_weak(seen, worstBits)) {}
        });
        double worst;
        const uint64_t worstBits = worstFraction.load();
        std::memcpy(&worst, &worstBits, sizeof worst);
        std::printf("exponent %.17g: largest error %.3g of the bound\n", y, worst);
        EXPECT_LT(worst, 1.0) << "exponent " << y;
    }
}

ROWDECODE_AVX2 double Quotient(double x, double divisor) {
    alignas(32) double result[4];
    _mm256_store_pd(result, Divide(_mm256_set1_pd(x), ReciprocalOf(divisor)));
    return result[0];
}

// Divide is exact for every numerator that the Lab conversion divides: the
// whole numbers L* + 16, a* and b*, and f - 16/116 for every fx, fy and fz.
TEST_F(Exhaustive, EveryLabQuotientIsCorrectlyRounded) {
    if (!gUseAvx2) GTEST_SKIP() << "no AVX2 here";
    std::vector<std::pair<double, double>> divisions;  // numerator, divisor
    for (int lStar = 0; lStar <= 100; ++lStar) {
        const double fy = (lStar + 16.0) / 116.0;
        divisions.push_back({lStar + 16.0, 116.0});
        divisions.push_back({fy - 16.0 / 116.0, 7.787});
        for (int star = -127; star <= 127; ++star) {
            divisions.push_back({fy + star / 500.0 - 16.0 / 116.0, 7.787});
            divisions.push_back({fy - star / 200.0 - 16.0 / 116.0, 7.787});
        }
    }
    for (int star = -127; star <= 127; ++star) {
        divisions.push_back({double(star), 500.0});
        divisions.push_back({double(star), 200.0});
    }
    int wrong = 0;
    for (const auto &[numerator, divisor] : divisions)
        if (Quotient(numerator, divisor) != numerator / divisor && wrong++ < 5)
            ADD_FAILURE() << numerator << " / " << divisor;
    EXPECT_EQ(wrong, 0) << "of " << divisions.size();
}
#endif

}  // namespace
}  // namespace rowdecode::testing
