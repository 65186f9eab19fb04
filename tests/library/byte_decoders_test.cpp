// The decoders of byte planes: Rgb, Grey, Bitmap, Cmyk and Indexed.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "test_job.h"

namespace rowdecode::testing {
namespace {

// Tests the decoders for byte planes by running small jobs on a test host and comparing the
// surface, the abort and, in some tests, the host's log of checks. A test fills the planes of a
// TestJob, may set surface pixels beforehand, calls RunRows for a half-open range of rows and then
// reads the results; nullopt means the rows ran to their end. What the surface held before
// matters: a row takes its alpha from its first element, and pixels still equal to kUntouched show
// where a row stopped. The constants here are pointers to members, so one helper can fill or force
// checks on whichever view a test names.
constexpr ViewField kPlane0 = &RowDecodeJob::plane0;
constexpr ViewField kPlane1 = &RowDecodeJob::plane1;
constexpr ViewField kPlane2 = &RowDecodeJob::plane2;
constexpr ViewField kPlane3 = &RowDecodeJob::plane3;
constexpr ViewField kTable = &RowDecodeJob::colourTable;

std::vector<uint8_t> RandomBytes(size_t n, unsigned seed) {
    std::mt19937 random(seed);
    // std::mt19937 gives the same sequence for a seed on every platform, so a failing comparison
    // can be repeated with the same bytes.
    std::vector<uint8_t> bytes(n);
    for (uint8_t &b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

// ---- Rgb and Grey -------------------------------------------------------

TEST(Rgb, StoresThePlaneBytesAndTheAlphaInMemoryOrder) {
    TestJob t(PixelMode::Rgb, 1, 1);
    t.SetBytes(kPlane0, {10});
    t.SetBytes(kPlane1, {20});
    t.SetBytes(kPlane2, {30});
    // The colours start at 0 so that 10, 20 and 30 can only come from the planes, while the alpha
    // of 255 has to survive the decode.
    t.SetSurface({Pixel(0, 0, 0, 255)});
    TestHost host;
    EXPECT_EQ(RunRows(host, t, 0, 1), std::nullopt);
    uint8_t bytes[4];
    // Copying the raw bytes tests the layout in memory, which a comparison through the fields r,
    // g, b and a would not show.
    std::memcpy(bytes, t.surface.data(), 4);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{10, 20, 30, 255}));
}

TEST(Grey, StoresItsByteAsRedGreenAndBlue) {
    TestJob t(PixelMode::Grey, 2, 2);
    t.SetBytes(kPlane0, {200, 0});
    // The two alphas differ so that the result tells where alpha comes from: both pixels end with
    // 66, the alpha of the row's first element, and the 5 is overwritten.
    t.SetSurface({Pixel(1, 1, 1, 66), Pixel(1, 1, 1, 5)});
    TestHost host;
    EXPECT_EQ(RunRows(host, t, 0, 1), std::nullopt);
    EXPECT_EQ(t.surface, (std::vector<Rgba32>{Pixel(200, 200, 200, 66), Pixel(0, 0, 0, 66)}));
}

// Grey checks its one plane three times per pixel; Rgb asks the host once
// per pixel for each plane whose inline test fails.
TEST(Grey, ChecksItsPlaneThreeTimesPerPixel) {
    TestJob t(PixelMode::Grey, 2, 2);
    t.FillSources(2);
    // Forcing the checks to the host makes them countable: 2 pixels with 3 checks each give 6
    // entries.
    t.ForceHostChecks(kPlane0);
    TestHost host;
    EXPECT_EQ(RunRows(host, t, 0, 1), std::nullopt);
    EXPECT_EQ(HostChecks(host, t), std::vector<std::string>(6, "read plane0"));
}

TEST(Rgb, ChecksEachPlaneOncePerPixel) {
    TestJob t(PixelMode::Rgb, 2, 2);
    t.FillSources(2);
    t.ForceHostChecks(kPlane1);
    TestHost host;
    EXPECT_EQ(RunRows(host, t, 0, 1), std::nullopt);
    EXPECT_EQ(HostChecks(host, t), std::vector<std::string>(2, "read plane1"));
}

// ---- Bitmap -------------------------------------------------------------

// "B" for a black pixel, "W" for a white one, "." for one not written.
std::string Shades(const std::vector<Rgba32> &pixels) {
    std::string shades;
    for (const Rgba32 &p : pixels) {
        // This test has to come first and compare the whole pixel: an untouched element must not
        // be judged by its colour. A colour that is neither black nor white gives "?", which no
        // expected string contains, so it fails the comparison.
        if (p == kUntouched)
            shades += '.';
        else if (p.r == 0 && p.g == 0 && p.b == 0)
            shades += 'B';
        else if (p.r == 255 && p.g == 255 && p.b == 255)
            shades += 'W';
        else
            shades += '?';
    }
    return shades;
}

TEST(Bitmap, SetBitsAreBlackMostSignificantFirst) {
    TestJob t(PixelMode::Bitmap, 16, 16);
    // 0xA0 is 1010 0000 and 0x0F is 0000 1111; the two bytes are not symmetrical, so reading from
    // the least significant bit would give another string.
    t.SetBytes(kPlane0, {0xA0, 0x0F});
    TestHost host;
    EXPECT_EQ(RunRows(host, t, 0, 1), std::nullopt);
    EXPECT_EQ(Shades(t.surface), "BWBWWWWWWWWWBBBB");
    for (const Rgba32 &p : t.surface) EXPECT_EQ(p.a, 77);
}

// Row i of a rectangle 5 wide starts at bit 5i, inside a byte; row 3 runs
// off the end of the plane at bit 16 after storing its first pixel.
TEST(Bitmap, RowsFollowEachOtherBitByBit) {
    TestJob t(PixelMode::Bitmap, 5, 20);
    t.SetBytes(kPlane0, {0xA0, 0x0F});
    TestHost host;
    EXPECT_EQ(RunRows(host, t, 0, 4), LengthAbort());
    EXPECT_EQ(Shades(t.surface),
              "BWBWW"
              "WWWWW"
              "WWBBB"
              "B....");
}

// Two-byte samples take every second bit, from bit 1 of the row's start.
TEST(Bitmap, TwoByteSamplesSkipEverySecondBit) {
    TestJob t(PixelMode::Bitmap, 4, 8);
    // With 4 pixels of 2 bits, row 1 starts at 2 * 4 + 1 = bit 9. The odd bits of 0x5A are 1, 1,
    // 0, 0 and those of 0xC3 are 1, 0, 0, 1.
    t.job.sampleBytes = 2;
    t.SetBytes(kPlane0, {0x5A, 0xC3});
    TestHost host;
    EXPECT_EQ(RunRows(host, t, 0, 2), std::nullopt);
    // Row 0: bits 1, 3, 5, 7; row 1: bits 9, 11, 13, 15.
    EXPECT_EQ(Shades(t.surface),
              "BBWW"
              "BWWB");
}

TEST(Bitmap, MatchesItsBitsOverManyRows) {
    // Steps of 3 and 5 bits cross byte borders at changing offsets, a step of 8 reads the top bit
    // of a new byte for each pixel, and 2 brings in the extra starting bit.
    for (int32_t sampleBytes : {1, 2, 3, 5, 8}) {
        SCOPED_TRACE(sampleBytes);
        constexpr int32_t kWidth = 45, kRows = 7;
        TestJob t(PixelMode::Bitmap, kWidth, kWidth * kRows);
        t.job.sampleBytes = sampleBytes;
        // The division rounds down, so one byte is added for the last bits: at 1 bit a pixel, 315
        // pixels end at bit 314, in byte 39, and need 40 bytes.
        const std::vector<uint8_t> bits =
            RandomBytes(static_cast<size_t>(sampleBytes * kWidth * kRows / 8 + 1), 7);
        t.SetBytes(kPlane0, bits);
        TestHost host;
        EXPECT_EQ(RunRows(host, t, 0, kRows), std::nullopt);
        std::string expected;
        for (int32_t i = 0; i < kRows; ++i) {
            // The expected bits are worked out here independently of the decoder. With sampleBytes
            // 3, row 1 starts at bit 135; its pixel 2 is bit 141, in byte 17 under the mask 0x80
            // >> 5.
            const int32_t start = sampleBytes * i * kWidth + (sampleBytes == 2);
            for (int32_t k = 0; k < kWidth; ++k) {
                const int32_t bit = start + k * sampleBytes;
                expected += (bits[bit / 8] & (0x80 >> (bit % 8))) ? 'B' : 'W';
            }
        }
        EXPECT_EQ(Shades(t.surface), expected);
    }
}

// The index checked is the byte index. Row 1 of a one-pixel rectangle
// with sampleBytes b reads bit b (no case has b = 2, for which it would be
// bit 3); the surface stride is 0, so the row writes element 0.
struct BitCase {
    int32_t bit;
    int32_t length, maxIndex;
    std::optional<Abort> abort = std::nullopt;
};

std::optional<Abort> DecodeBit(const BitCase &c) {
    TestJob t(PixelMode::Bitmap, 1, 1);
    t.SetBytes(kPlane0, std::vector<uint8_t>(static_cast<size_t>(c.length), 0xFF));
    t.job.plane0.maxIndex = c.maxIndex;
    t.job.surfaceStride = 0;
    t.job.sampleBytes = c.bit;
    EXPECT_NE(c.bit, 2);
    TestHost host;
    std::optional<Abort> abort = RunRows(host, t, 1, 2);
    // The plane is all set bits, so a read that passes the check must store black, and one that
    // aborts must leave the pixel as it was.
    EXPECT_EQ(Shades(t.surface), abort ? "." : "B");
    return abort;
}

TEST(Bitmap, BitPositionsAreCheckedByTheirByte) {
    // The cases sit on both sides of each border: bit 23 is the last of byte 2, bit 24 the first
    // of byte 3. Bit 16 lies in byte 2, inside the length of 3 but above a maxIndex of 1, and so
    // gives the other abort.
    const BitCase cases[] = {
        {.bit = 0, .length = 3, .maxIndex = 2},
        {.bit = 23, .length = 3, .maxIndex = 2},
        {.bit = 24, .length = 3, .maxIndex = 2, .abort = LengthAbort()},
        {.bit = 31, .length = 3, .maxIndex = 2, .abort = LengthAbort()},
        {.bit = 15, .length = 3, .maxIndex = 1},
        {.bit = 16, .length = 3, .maxIndex = 1, .abort = RestrictedAbort()},
        {.bit = INT_MAX, .length = 3, .maxIndex = 2, .abort = LengthAbort()},
    };
    for (const BitCase &c : cases) {
        SCOPED_TRACE(c.bit);
        EXPECT_EQ(DecodeBit(c), c.abort);
    }
}

// A negative bit position lies in byte floor(s / 8), below 0, which the
// index check rejects with the message it picks for that view; no negative
// position reaches byte 0.
TEST(Bitmap, NegativeBitPositionsAreRejected) {
    // Positions -1 to -7 are the ones that division rounding towards zero would put in byte 0;
    // rounding down puts them in byte -1. Then -8 is still in byte -1, -9 and -16 are in byte -2,
    // and -17 is in byte -3.
    for (int32_t bit : {-1, -2, -7, -8, -9, -16, -17, INT_MIN}) {
        SCOPED_TRACE(bit);
        // The same byte gives two messages: a maxIndex of 1 covers all of the 2 bytes, so the
        // length is blamed, while 0 covers only part of them, so the restricted range is.
        EXPECT_EQ(DecodeBit({.bit = bit, .length = 2, .maxIndex = 1}), LengthAbort());
        EXPECT_EQ(DecodeBit({.bit = bit, .length = 2, .maxIndex = 0}), RestrictedAbort());
    }
}

// A row that steps backwards stores its pixels up to bit 0.
TEST(Bitmap, RowSteppingBelowBitZeroStopsThere) {
    TestJob t(PixelMode::Bitmap, 3, 3);
    // Pixel 0 reads bit 0, which is set, and pixel 1 would read bit -1, so the row aborts with one
    // pixel stored.
    t.job.sampleBytes = -1;
    t.SetBytes(kPlane0, {0x80});
    TestHost host;
    EXPECT_EQ(RunRows(host, t, 0, 1), LengthAbort());
    EXPECT_EQ(Shades(t.surface), "B..");
}

// ---- Cmyk ---------------------------------------------------------------

struct CmykCase {
    uint8_t c, m, y, k, r, g, b;
};

TEST(Cmyk, ConvertsByTheTable) {
    // A channel at 255 is full light here, not full ink, and k scales all three. The last case
    // shows the rounding: 128 * 100 / 255 is 50.2 and gives 51, 64 gives 26 and 200 gives 79.
    const CmykCase cases[] = {
        {.c = 255, .m = 255, .y = 255, .k = 255, .r = 255, .g = 255, .b = 255},
        {.c = 0, .m = 0, .y = 0, .k = 255, .r = 0, .g = 0, .b = 0},
        {.c = 0, .m = 0, .y = 0, .k = 0, .r = 0, .g = 0, .b = 0},
        {.c = 17, .m = 200, .y = 255, .k = 0, .r = 0, .g = 0, .b = 0},
        {.c = 255, .m = 255, .y = 255, .k = 0, .r = 0, .g = 0, .b = 0},
        {.c = 0, .m = 255, .y = 255, .k = 255, .r = 0, .g = 255, .b = 255},
        {.c = 128, .m = 64, .y = 200, .k = 100, .r = 51, .g = 26, .b = 79},
    };
    const int32_t n = static_cast<int32_t>(std::size(cases));
    TestJob t(PixelMode::Cmyk, n, n);
    std::vector<uint8_t> c, m, y, k;
    std::vector<Rgba32> expected;
    for (const CmykCase &row : cases) {
        c.push_back(row.c);
        m.push_back(row.m);
        y.push_back(row.y);
        k.push_back(row.k);
        expected.push_back(Pixel(row.r, row.g, row.b, 128));
    }
    t.SetBytes(kPlane0, c);
    t.SetBytes(kPlane1, m);
    t.SetBytes(kPlane2, y);
    t.SetBytes(kPlane3, k);
    // Only the first element is set, yet 128 is expected in each pixel of the row.
    t.surface[0].a = 128;
    TestHost host;
    EXPECT_EQ(RunRows(host, t, 0, 1), std::nullopt);
    EXPECT_EQ(t.surface, expected);
}

// Every channel is the smallest whole number not below X * K / 255, for all
// 65,536 pairs: row K, pixel X, with the three channels on X, 255 - X and
// X XOR 0x5A.
TEST(Cmyk, EveryChannelIsTheRoundedUpProduct) {
    TestJob t(PixelMode::Cmyk, 256, 256 * 256);
    std::vector<uint8_t> c(65536), m(65536), y(65536), k(65536);
    for (unsigned K = 0; K < 256; ++K) {
        for (unsigned X = 0; X < 256; ++X) {
            const unsigned i = K * 256 + X;
            // Both 255 - X and X XOR 0x5A run through all 256 values as X does, so each channel
            // meets every pair with K. The three inputs differ at every pixel, which lets swapped
            // planes show.
            c[i] = static_cast<uint8_t>(X);
            m[i] = static_cast<uint8_t>(255 - X);
            y[i] = static_cast<uint8_t>(X ^ 0x5A);
            k[i] = static_cast<uint8_t>(K);
        }
        // Each row gets an alpha of its own, so one carried over from another row would be
        // noticed.
        t.surface[K * 256].a = static_cast<uint8_t>(K ^ 0x33);
    }
    t.SetBytes(kPlane0, c);
    t.SetBytes(kPlane1, m);
    t.SetBytes(kPlane2, y);
    t.SetBytes(kPlane3, k);
    TestHost host;
    EXPECT_EQ(RunRows(host, t, 0, 256), std::nullopt);
    // Adding 254 before the whole-number division rounds up: a product of 0 stays 0, 1 becomes 255
    // / 255 = 1, and 255 * 255 gives 255, so the result fits a byte.
    auto product = [](unsigned x, unsigned k) { return static_cast<uint8_t>((x * k + 254) / 255); };
    int mismatches = 0;
    // The loop stops after ten mismatches so that a broken formula does not print thousands of
    // failures.
    for (unsigned i = 0; i < 65536 && mismatches < 10; ++i) {
        const unsigned K = i / 256;
        const Rgba32 expected = Pixel(product(c[i], K), product(m[i], K), product(y[i], K),
                                      static_cast<uint8_t>(K ^ 0x33));
        if (!(t.surface[i] == expected)) {
            ++mismatches;
            ADD_FAILURE() << "C " << int(c[i]) << " M " << int(m[i]) << " Y " << int(y[i]) << " K "
                          << K << ": " << ::testing::PrintToString(t.surface[i]) << ", expected "
                          << ::testing::PrintToString(expected);
        }
    }
}

// ---- Indexed ------------------------------------------------------------

TEST(Indexed, LooksUpTheThreeBlocksOfTheTable) {
    std::vector<uint8_t> table(768);
    // One colour is spread over three blocks of 256: index 5 has red at 5, green at 261 and blue
    // at 517.
    auto colour = [&](size_t index, uint8_t r, uint8_t g, uint8_t b) {
        table[index] = r;
        table[index + 256] = g;
        table[index + 512] = b;
    };
    colour(5, 10, 20, 30);
    colour(1, 1, 2, 3);
    colour(2, 4, 5, 6);
    colour(255, 7, 8, 9);
    TestJob t(PixelMode::Indexed, 5, 5);
    t.SetBytes(kPlane0, {5, 1, 2, 1, 255});
    t.SetBytes(kTable, table);
    t.surface[0].a = 250;
    TestHost host;
    EXPECT_EQ(RunRows(host, t, 0, 1), std::nullopt);
    EXPECT_EQ(t.surface,
              (std::vector<Rgba32>{Pixel(10, 20, 30, 250), Pixel(1, 2, 3, 250), Pixel(4, 5, 6, 250),
                                   Pixel(1, 2, 3, 250), Pixel(7, 8, 9, 250)}));
}

TEST(Indexed, EveryIndexTakesItsOwnColour) {
    const std::vector<uint8_t> table = RandomBytes(768, 3);
    for (int32_t sampleBytes : {1, 2, 3}) {
        SCOPED_TRACE(sampleBytes);
        TestJob t(PixelMode::Indexed, 64, 256);
        t.job.sampleBytes = sampleBytes;
        // The extra element leaves room for the offset of one used with two-byte samples. Bytes
        // between samples stay 0, so a read at the wrong offset finds index 0 instead of the one
        // expected.
        std::vector<uint8_t> indices(256 * sampleBytes + 1);
        // The indices run backwards, so no pixel's index equals its position, and a decoder that
        // used the position would fail.
        for (int32_t j = 0; j < 256; ++j)
            indices[static_cast<size_t>(j * sampleBytes + (sampleBytes == 2))] =
                static_cast<uint8_t>(255 - j);
        t.SetBytes(kPlane0, indices);
        t.SetBytes(kTable, table);
        TestHost host;
        EXPECT_EQ(RunRows(host, t, 0, 4), std::nullopt);
        for (int32_t j = 0; j < 256; ++j) {
            const size_t k = static_cast<size_t>(255 - j);
            EXPECT_EQ(t.surface[j], Pixel(table[k], table[k + 256], table[k + 512], 77))
                << "pixel " << j;
        }
    }
}

// A table one element short serves indices up to 254; index 255 makes its
// red and green reads and fails at blue, after the pixels before it.
TEST(Indexed, TableOfSevenHundredSixtySevenElements) {
    std::vector<uint8_t> table(767);
    // 7 is odd, so indices 0 to 254 get different values modulo 256, and a pixel with another
    // index's colour shows.
    for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(i * 7);
    std::vector<uint8_t> indices(255);
    for (size_t j = 0; j < indices.size(); ++j) indices[j] = static_cast<uint8_t>(j);
    TestJob t(PixelMode::Indexed, 255, 255);
    t.SetBytes(kPlane0, indices);
    t.SetBytes(kTable, table);
    TestHost host;
    // The blue of index 254 is element 254 + 512 = 766, the last one in the table.
    EXPECT_EQ(RunRows(host, t, 0, 1), std::nullopt);
    for (size_t k = 0; k < 255; ++k)
        EXPECT_EQ(t.surface[k], Pixel(table[k], table[k + 256], table[k + 512], 77)) << k;

    TestJob failing(PixelMode::Indexed, 3, 3);
    failing.SetBytes(kPlane0, {7, 255, 9});
    failing.SetBytes(kTable, table);
    failing.ForceHostChecks(kTable);
    EXPECT_EQ(RunRows(host, failing, 0, 1), LengthAbort());
    // Pixel 0 makes three reads and pixel 1 two, at 255 and 511; the blue read at 767 aborts and
    // adds no entry.
    EXPECT_EQ(HostChecks(host, failing), std::vector<std::string>(5, "read colourTable"));
    // Pixel 1 stays untouched although its red and green were read, so a pixel is stored only once
    // all three reads have passed.
    EXPECT_EQ(failing.surface, (std::vector<Rgba32>{Pixel(table[7], table[263], table[519], 77),
                                                    kUntouched, kUntouched}));
}

}  // namespace
}  // namespace rowdecode::testing
