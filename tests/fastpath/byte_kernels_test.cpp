// The byte modes' kernels of every set this processor runs, held against the
// one-pixel conversions: Cmyk on every (X, K) pair, Bitmap from every bit
// offset, and the interleave, on row lengths around the vector widths; and
// the eight bits that the SIMD bitmap kernels take a block at a time.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

#include "decode/conversions.h"
#include "decode/simd_row.h"
#include "kernel_sets.h"

namespace rowdecode::testing {
namespace {

constexpr uint32_t kAlpha = 0x5Au << 24;

uint32_t Word(const Rgba32 &pixel) { return std::bit_cast<uint32_t>(pixel); }

std::vector<uint32_t> Words(const std::vector<Rgba32> &pixels) {
    std::vector<uint32_t> words;
    for (const Rgba32 &pixel : pixels) words.push_back(Word(pixel));
    return words;
}

TEST(ByteKernels, CmykGivesTheClosedFormOnEveryPair) {
    constexpr uint32_t kPairs = 256 * 256;
    std::vector<uint8_t> x(kPairs), k(kPairs), y(kPairs);
    for (uint32_t p = 0; p < kPairs; ++p) {
        x[p] = static_cast<uint8_t>(p);
        k[p] = static_cast<uint8_t>(p >> 8);
        y[p] = static_cast<uint8_t>(255 - p);  // the third channel differs from the first
    }
    for (const KernelSet &set : KernelSetsThatRunHere()) {
        std::vector<Rgba32> out(kPairs);
        set.kernels->cmyk(x.data(), y.data(), x.data(), k.data(), 1, {out.data(), kPairs, kAlpha});
        for (uint32_t p = 0; p < kPairs; ++p) {
            const uint32_t wanted =
                PackRgb(CmykChannel(x[p], k[p]), CmykChannel(y[p], k[p]), CmykChannel(x[p], k[p])) |
                kAlpha;
            ASSERT_EQ(Word(out[p]), wanted) << set.name << ": X " << +x[p] << ", K " << +k[p];
        }
    }
}

TEST(ByteKernels, BitmapAndInterleaveGiveThePortablePixelsFromEveryOffset) {
    // Enough for the longest row: 70 bits, or 36 pixels at step 2 from byte 2.
    std::vector<uint8_t> bytes(80);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 157 + 91);
    for (const KernelSet &set : KernelSetsThatRunHere()) {
        for (uint32_t count = 1; count <= 70; ++count) {
            for (int64_t first = 0; first < 8; ++first) {
                std::vector<Rgba32> fast(count), plain(count);
                set.kernels->bitmap({bytes.data(), first}, 1, {fast.data(), count, kAlpha});
                BitmapRow({bytes.data(), first}, 1, {plain.data(), count, kAlpha});
                ASSERT_EQ(Words(fast), Words(plain))
                    << set.name << ": bitmap of " << count << " from bit " << first;
            }
            const uint8_t *r = bytes.data(), *g = r + 1, *b = r + 2;
            for (int32_t step : {1, 2}) {
                std::vector<Rgba32> fast(count), plain(count);
                const uint32_t n = step == 1 ? count : count / 2 + 1;
                set.kernels->interleave(r, g, b, step, {fast.data(), n, kAlpha});
                InterleaveRow(r, g, b, step, {plain.data(), n, kAlpha});
                ASSERT_EQ(Words(fast), Words(plain))
                    << set.name << ": interleave of " << n << ", step " << step;
            }
        }
    }
}

// Bits 7 to 0 of NextEightBits are the eight bits from bit shift of the pair
// on, most significant first, for every pair of bytes and every shift. At
// shift 0 the one byte lies alone at the end of its allocation, so that a
// read of the byte after it is caught under the sanitizers.
TEST(ByteKernels, NextEightBitsAreThePairsBitsFromTheShiftOn) {
    const auto alone = std::make_unique<uint8_t[]>(1);
    for (uint32_t pair = 0; pair < 0x10000; ++pair) {
        const uint8_t bytes[2] = {static_cast<uint8_t>(pair >> 8), static_cast<uint8_t>(pair)};
        alone[0] = bytes[0];
        for (unsigned shift = 0; shift < 8; ++shift) {
            uint32_t wanted = 0;
            for (unsigned k = 0; k < 8; ++k) wanted = wanted << 1 | (pair >> (15 - shift - k) & 1);
            const uint32_t eight = NextEightBits(shift == 0 ? alone.get() : bytes, shift);
            ASSERT_EQ(eight & 0xFF, wanted)
                << "bytes " << +bytes[0] << ", " << +bytes[1] << ", shift " << shift;
        }
    }
}

}  // namespace
}  // namespace rowdecode::testing
