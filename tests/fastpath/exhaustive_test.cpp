// Every Lab byte triple and every float in (0, 1) through the fast path, on
// all cores, against the plain conversions of one pixel (which use
// std::pow); and the error of the vectorised power against std::pow.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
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

TEST_F(Exhaustive, EveryFloatBetweenZeroAndOneGivesTheByteOfThePlainConversion) {
    // The floats of bit patterns 1 to 0x3F7FFFFF (the largest below 1), in
    // steps of ROWDECODE_FLOAT_STRIDE, a chunk at a time per thread.
    constexpr uint32_t kLast = 0x3F7FFFFF;
    constexpr uint32_t kStride = ROWDECODE_FLOAT_STRIDE;
    constexpr int32_t kChunk = 1 << 18;
    const uint32_t samples = (kLast - 1) / kStride + 1;
    const uint32_t chunks = (samples + kChunk - 1) / kChunk;
    std::atomic<uint32_t> nextChunk{0}, mismatches{0}, firstMismatch{0};
    OnAllCores([&](unsigned) {
        std::vector<float> plane(kChunk);
        std::vector<Rgba32> surface(kChunk);
        uint32_t word = 0;
        for (uint32_t c; (c = nextChunk++) < chunks;) {
            const uint32_t first = c * uint32_t{kChunk};
            const int32_t count = static_cast<int32_t>(std::min<uint32_t>(kChunk, samples - first));
            for (int32_t k = 0; k < count; ++k) {
                const uint32_t bits = 1 + (first + k) * kStride;
                std::memcpy(&plane[k], &bits, sizeof bits);
            }
            surface[0].a = static_cast<uint8_t>(c);
            RowDecodeJob job = {};
            job.rowWidth = count;
            job.surfaceStride = count;
            job.sampleBytes = 4;
            job.pixelMode = static_cast<int32_t>(PixelMode::GreyFloat);
            job.plane0 = MakeView(plane.data(), 4 * count, &word);
            job.surface = MakeView(surface.data(), count, &word);
            DecodeRows(job, 0, 1);
            for (int32_t k = 0; k < count; ++k) {
                const uint32_t v = FloatSampleToByte(plane[k]);
                if (Word(surface[k]) == (v | v << 8 | v << 16 | (c & 255u) << 24)) continue;
                uint32_t bits;
                std::memcpy(&bits, &plane[k], sizeof bits);
                if (mismatches++ == 0) firstMismatch = bits;
            }
        }
    });
    EXPECT_EQ(mismatches, 0u) << "first at the float of bits 0x" << std::hex << firstMismatch;
}

#if ROWDECODE_HAS_AVX2_KERNELS
ROWDECODE_AVX2 double PowRelativeError(double x, double y) {
    Doubles<1> lanes = {{_mm256_set1_pd(x)}};
    alignas(32) double result[4];
    _mm256_store_pd(result, PowPositive(lanes, y).v[0]);
    const double exact = std::pow(x, y);
    return std::fabs(result[0] - exact) / exact;
}

// The error bound that the margin of the certified bytes is built on.
TEST_F(Exhaustive, PowerStaysWithinItsErrorBound) {
    if (!gUseAvx2) GTEST_SKIP() << "no AVX2 here";
    constexpr double kBound = 1e-13;
    // Float samples: the floats of (0, 1) in steps of 61 bit patterns, with
    // the exponent of the float modes.
    std::atomic<uint64_t> worstFloatBits{0};
    OnAllCores([&](unsigned t) {
        double worst = 0;
        for (uint32_t bits = 1 + 61 * t; bits <= 0x3F7FFFFF; bits += 61 * Threads()) {
            float v;
            std::memcpy(&v, &bits, sizeof v);
            worst = std::max(worst, PowRelativeError(v, 0.4547069271758437));
        }
        uint64_t worstBits, seen = worstFloatBits.load();
        std::memcpy(&worstBits, &worst, sizeof worst);
        while (worstBits > seen && !worstFloatBits.compare_exchange_weak(seen, worstBits)) {}
    });
    double worstFloat;
    const uint64_t worstFloatValue = worstFloatBits.load();
    std::memcpy(&worstFloat, &worstFloatValue, sizeof worstFloat);
    // Linear sRGB values of the Lab conversion, from its threshold to the
    // largest that a byte triple gives (about 5), with the exponent 1/2.4.
    double worstLab = 0;
    for (int i = 0; i <= 1000000; ++i)
        worstLab = std::max(worstLab, PowRelativeError(0.0031308 * std::pow(1600.0, i / 1e6), 1.0 / 2.4));
    std::printf("largest relative error: %.3g (floats), %.3g (Lab)\n", worstFloat, worstLab);
    EXPECT_LT(worstFloat, kBound);
    EXPECT_LT(worstLab, kBound);
}
#endif

}  // namespace
}  // namespace rowdecode::testing
