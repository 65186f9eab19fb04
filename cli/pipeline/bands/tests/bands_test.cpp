// The band pipeline through the command: images taller than a band (a
// band holds about 2 million canvas pixels) come out whole, from raw planes
// and TIFF strips and tiles; and the pool that reads the next band while a
// band is written.
#include <png.h>

#include <atomic>
#include <random>
#include <stdexcept>

#include "bands/task_pool.h"
#include "cli_fixture.h"
#ifdef ROWDECODE_HAVE_TIFF
#include "tiff_writer.h"
#endif

namespace rowdecode::testing {
namespace {

using Bytes = std::vector<uint8_t>;
using Pixels = std::vector<Rgba32>;

// A canvas of `fill` with image pixel (x, y), from `pixel`, at (left + x, top + y).
template <typename Pixel>
Pixels Placed(uint32_t canvasWidth, uint32_t canvasHeight, uint32_t width, uint32_t height,
              uint32_t left, uint32_t top, Rgba32 fill, Pixel pixel) {
    Pixels canvas(size_t{canvasWidth} * canvasHeight, fill);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            canvas[size_t{top + y} * canvasWidth + left + x] = pixel(x, y);
    return canvas;
}

// A ParallelFor from inside a pool task (the reader sharing out a band's
// blocks while it reads ahead), at once with one from the calling thread
// (the writer's), returns with every index of both run once, on a pool of
// one thread, of two, and of more threads than the work; what an index
// throws comes out of the inner ParallelFor into the task's Wait.
TEST(TaskPoolTest, AParallelForInsideAPoolTaskRunsEveryIndexOnce) {
    static constexpr size_t kCount = 64;
    for (const int threads : {1, 2, 16}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        cli::TaskPool pool(threads);
        for (int round = 0; round < 20; ++round) {
            std::vector<std::atomic<int>> inner(kCount), outer(kCount);
            cli::TaskPool::Background task = pool.Start(
                [&] { pool.ParallelFor(kCount, [&](size_t i) { ++inner[i]; }); });
            pool.ParallelFor(kCount, [&](size_t i) { ++outer[i]; });
            task.Wait();
            for (size_t i = 0; i < kCount; ++i) {
                ASSERT_EQ(inner[i].load(), 1) << i;
                ASSERT_EQ(outer[i].load(), 1) << i;
            }
        }
        cli::TaskPool::Background failing = pool.Start([&] {
            pool.ParallelFor(kCount, [](size_t i) {
                if (i == kCount / 2) throw std::runtime_error("index");
            });
        });
        EXPECT_THROW(failing.Wait(), std::runtime_error);
    }
}

// 16-bit grey across three bands, on a canvas with rows above and below and
// columns at both sides, on 1 and on 16 threads.
TEST_F(CliTest, BandsOfRawPlanesJoinIntoTheWholeImage) {
    constexpr uint32_t kW = 2000, kH = 2300;
    const Bytes samples = RandomBytes(size_t{kW} * kH * 2, 11);
    const Pixels expected =
        Placed(2050, 2500, kW, kH, 30, 150, Rgba32{0, 0, 0, 255}, [&](uint32_t x, uint32_t y) {
            const uint8_t v = samples[(size_t{y} * kW + x) * 2 + 1];
            return Rgba32{v, v, v, 255};
        });
    const std::string plane = Write("v", samples);
    for (const char *threads : {"1", "16"}) {
        const Png png =
            Decode({"decode", "--mode", "grey", "--size", "2000x2300", "--sample-bytes", "2",
                    "--canvas", "2050x2500", "--at", "30,150", "--threads", threads, plane});
        EXPECT_EQ(png.format, PNG_FORMAT_GRAY);
        EXPECT_TRUE(png.pixels == expected) << threads << " threads";
    }
}

// Bit planes run on from row to row; bands start on whole bytes, also when a
// row is not: 4100 pixels a row, bands of 504 rows. Padded rows give the
// same image.
TEST_F(CliTest, BandsOfBitPlanesKeepEveryBit) {
    constexpr uint32_t kW = 4100, kH = 1200, kPaddedRow = (kW + 7) / 8;
    const Bytes bits = RandomBytes((size_t{kW} * kH + 7) / 8, 12);
    const auto bit = [&](uint64_t i) { return (bits[i / 8] >> (7 - i % 8)) & 1; };
    Bytes padded(size_t{kPaddedRow} * kH);
    for (uint64_t y = 0; y < kH; ++y)
        for (uint64_t x = 0; x < kW; ++x)
            if (bit(y * kW + x))
                padded[y * kPaddedRow + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    const Pixels expected = Placed(kW, kH, kW, kH, 0, 0, {}, [&](uint32_t x, uint32_t y) {
        const uint8_t v = bit(uint64_t{y} * kW + x) ? 0 : 255;  // a set bit is black
        return Rgba32{v, v, v, 255};
    });
    EXPECT_TRUE(
        Decode({"decode", "--mode", "bitmap", "--size", "4100x1200", Write("bits", bits)}).pixels ==
        expected);
    EXPECT_TRUE(Decode({"decode", "--mode", "bitmap", "--size", "4100x1200", "--bitmap-padded",
                        Write("padded", padded)})
                    .pixels == expected);
}

#ifdef ROWDECODE_HAVE_TIFF
// TIFF bands are whole strips or rows of tiles: RGB in separate planes of
// 5-row LZW strips (bands of 1905 rows); 16-bit min-is-white grey in
// 16-pixel tiles (bands of 992 rows); 1-bit min-is-white in one strip, a
// band decoded 992 rows at a time.
TEST_F(CliTest, BandsOfTiffStripsAndTilesJoinIntoTheWholeImage) {
    std::mt19937 random(13);
    TiffImage rgb{.width = 1100, .height = 2000, .photometric = PHOTOMETRIC_RGB};
    rgb.samples.assign(3, std::vector<uint64_t>(size_t{rgb.width} * rgb.height));
    for (auto &plane : rgb.samples)
        for (uint64_t &s : plane) s = random() % 7 * 40;  // runs that LZW shortens
    WriteTiff(Path("rgb.tif"), {rgb},
              {.name = "SeparateStrips",
               .separate = true,
               .rowsPerStrip = 5,
               .compression = COMPRESSION_LZW});
    const Pixels rgbPixels =
        Placed(rgb.width, rgb.height, rgb.width, rgb.height, 0, 0, {}, [&](uint32_t x, uint32_t y) {
            const size_t i = size_t{y} * rgb.width + x;
            return Rgba32{static_cast<uint8_t>(rgb.samples[0][i]),
                          static_cast<uint8_t>(rgb.samples[1][i]),
                          static_cast<uint8_t>(rgb.samples[2][i]), 255};
        });
    EXPECT_TRUE(Decode({"decode", "rgb.tif"}).pixels == rgbPixels);

    TiffImage bitmap{
        .width = 2100, .height = 1100, .photometric = PHOTOMETRIC_MINISWHITE, .bitsPerSample = 1};
    bitmap.samples.assign(1, std::vector<uint64_t>(size_t{bitmap.width} * bitmap.height));
    for (uint64_t &s : bitmap.samples[0]) s = random() & 1;
    WriteTiff(Path("bits.tif"), {bitmap}, {"OneStrip"});
    const Pixels bitPixels =
        Placed(bitmap.width, bitmap.height, bitmap.width, bitmap.height, 0, 0, {},
               [&](uint32_t x, uint32_t y) {
                   const uint8_t v = bitmap.samples[0][size_t{y} * bitmap.width + x] ? 0 : 255;
                   return Rgba32{v, v, v, 255};
               });
    EXPECT_TRUE(Decode({"decode", "bits.tif"}).pixels == bitPixels);

    TiffImage grey{
        .width = 2100, .height = 1100, .photometric = PHOTOMETRIC_MINISWHITE, .bitsPerSample = 16};
    grey.samples.assign(1, std::vector<uint64_t>(size_t{grey.width} * grey.height));
    for (uint64_t &s : grey.samples[0]) s = random() & 0xFFFF;
    WriteTiff(Path("grey.tif"), {grey}, {.name = "Tiles", .tileSide = 16});
    const Pixels greyPixels = Placed(
        grey.width, grey.height, grey.width, grey.height, 0, 0, {}, [&](uint32_t x, uint32_t y) {
            const auto v =
                static_cast<uint8_t>(255 - (grey.samples[0][size_t{y} * grey.width + x] >> 8));
            return Rgba32{v, v, v, 255};
        });
    EXPECT_TRUE(Decode({"decode", "grey.tif"}).pixels == greyPixels);
}
#endif

}  // namespace
}  // namespace rowdecode::testing
