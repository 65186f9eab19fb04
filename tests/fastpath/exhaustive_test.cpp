// Every Lab byte triple and every float bit pattern through the kernels of
// the fast path, each set that this processor runs, against the plain
// conversions of one pixel (which use std::pow).
// The plain byte of each input is computed once and every kernel is held
// against it. The work is spread over all cores in long rows; the fast
// decoders around the kernels are held against the plain decoders in
// fast_vs_plain_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "decode/conversions.h"
#include "decode/kernels.h"
#include "kernel_sets.h"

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

// Runs body() on every core; body takes its work from a shared counter.
template <class Body>
void OnAllCores(Body body) {
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < Threads(); ++t) threads.emplace_back(body);
    for (std::thread &thread : threads) thread.join();
}

// The first mismatch seen by any thread, and how many there were.
class Mismatches {
public:
    void Add(const std::string &what) {
        if (count_++ == 0) {
            std::lock_guard lock(mutex_);
            first_ = what;
        }
    }
    uint64_t Count() const { return count_; }
    std::string First() const { return first_; }

private:
    std::atomic<uint64_t> count_{0};
    std::mutex mutex_;
    std::string first_;
};

uint32_t Word(const Rgba32 &pixel) { return std::bit_cast<uint32_t>(pixel); }

class Exhaustive : public ::testing::Test {
protected:
    void SetUp() override {
        for (const KernelSet &set : KernelSetsThatRunHere()) std::printf("kernels: %s\n", set.name);
    }
};

TEST_F(Exhaustive, EveryLabTripleGivesTheBytesOfThePlainConversion) {
    constexpr uint32_t kSide = 4096;  // row L8 * 16 + a8 / 16: 4096 rows of 4096 triples
    constexpr size_t kPixels = size_t{kSide} * kSide;
    std::vector<uint8_t> l(kPixels), a(kPixels), b(kPixels);
    for (size_t i = 0; i < kPixels; ++i) {
        l[i] = static_cast<uint8_t>(i >> 16);
        a[i] = static_cast<uint8_t>(i >> 8);
        b[i] = static_cast<uint8_t>(i);
    }
    const std::vector<KernelSet> sets = KernelSetsThatRunHere();
    std::atomic<uint32_t> nextRow{0};
    Mismatches mismatches;
    OnAllCores([&] {
        std::vector<Rgba32> surface(kSide);
        std::vector<uint32_t> expected(kSide);
        for (uint32_t row; (row = nextRow++) < kSide;) {
            const size_t first = size_t{row} * kSide;
            const uint32_t alpha = (row * 7 & 255u) << 24;
            for (uint32_t j = 0; j < kSide; ++j)
                expected[j] = LabToRgb(l[first + j], a[first + j], b[first + j]) | alpha;
            for (const KernelSet &set : sets) {
                set.kernels->lab(&l[first], &a[first], &b[first], 1,
                                 {surface.data(), kSide, alpha});
                if (std::memcmp(surface.data(), expected.data(), 4 * size_t{kSide}) == 0) continue;
                for (uint32_t j = 0; j < kSide; ++j)
                    if (Word(surface[j]) != expected[j])
                        mismatches.Add(std::string(set.name) + ": L8 " +
                                       std::to_string(l[first + j]) + ", a8 " +
                                       std::to_string(a[first + j]) + ", b8 " +
                                       std::to_string(b[first + j]));
            }
        }
    });
    EXPECT_EQ(mismatches.Count(), 0u) << "first: " << mismatches.First();
}

TEST_F(Exhaustive, EveryFloatPatternGivesTheByteOfThePlainConversion) {
    // The bit patterns 0 to 2^32 - 1 in steps of ROWDECODE_FLOAT_STRIDE,
    // 2^16 to a row: as GreyFloat samples, and as the red samples of
    // RgbFloat with the same row's samples in other orders as green
    // (reversed) and blue (rotated by a third), so that every pattern also
    // passes through every channel.
    constexpr uint64_t kStride = ROWDECODE_FLOAT_STRIDE;
    constexpr uint32_t kRow = 1u << 16;
    constexpr uint64_t kSamples = (uint64_t{1} << 32) / kStride;
    constexpr uint32_t kRows = static_cast<uint32_t>((kSamples + kRow - 1) / kRow);
    const std::vector<KernelSet> sets = KernelSetsThatRunHere();
    std::atomic<uint32_t> nextRow{0};
    Mismatches mismatches;
    OnAllCores([&] {
        std::vector<uint32_t> planes[3] = {std::vector<uint32_t>(kRow), std::vector<uint32_t>(kRow),
                                           std::vector<uint32_t>(kRow)};
        std::vector<uint32_t> bytes(kRow), expectedGrey(kRow), expectedRgb(kRow);
        std::vector<Rgba32> surface(kRow);
        const auto plane = [&](int p) {
            return reinterpret_cast<const uint8_t *>(planes[p].data());
        };
        for (uint32_t row; (row = nextRow++) < kRows;) {
            const uint64_t first = uint64_t{row} * kRow;
            const auto count = static_cast<uint32_t>(std::min<uint64_t>(kRow, kSamples - first));
            const uint32_t third = count / 3;
            const uint32_t alpha = (row & 255u) << 24;
            for (uint32_t k = 0; k < count; ++k) {
                planes[0][k] = static_cast<uint32_t>((first + k) * kStride);
                bytes[k] = FloatSampleToByte(std::bit_cast<float>(planes[0][k]));
            }
            for (uint32_t k = 0; k < count; ++k) {
                planes[1][k] = planes[0][count - 1 - k];
                planes[2][k] = planes[0][(k + third) % count];
                const uint32_t v = bytes[k];
                expectedGrey[k] = v | v << 8 | v << 16 | alpha;
                expectedRgb[k] =
                    v | bytes[count - 1 - k] << 8 | bytes[(k + third) % count] << 16 | alpha;
            }
            for (const bool grey : {true, false}) {
                const std::vector<uint32_t> &expected = grey ? expectedGrey : expectedRgb;
                for (const KernelSet &set : sets) {
                    const RowSpan span = {surface.data(), count, alpha};
                    if (grey)
                        set.kernels->greyFloat({plane(0)}, span);
                    else
                        set.kernels->rgbFloat({plane(0)}, {plane(1)}, {plane(2)}, span);
                    if (std::memcmp(surface.data(), expected.data(), 4 * size_t{count}) == 0)
                        continue;
                    for (uint32_t k = 0; k < count; ++k)
                        if (Word(surface[k]) != expected[k]) {
                            char what[96];
                            std::snprintf(what, sizeof what, "%s %s: pixel of red pattern 0x%08X",
                                          set.name, grey ? "GreyFloat" : "RgbFloat", planes[0][k]);
                            mismatches.Add(what);
                        }
                }
            }
        }
    });
    EXPECT_EQ(mismatches.Count(), 0u) << "first: " << mismatches.First();
}

}  // namespace
}  // namespace rowdecode::testing
