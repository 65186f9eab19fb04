// Every kind of pixel data in TIFF pages, in every storage layout, decoded
// in this process by the command's reader and band loop, against pixels
// worked out from the kinds' rules; every kind of the reader met by one of
// those cases; and the kinds whose pixels are held against another decoder:
// L*a*b* against raw Lab planes, JPEG against libtiff's own RGBA reading.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bands/band_reader.h"
#include "bands/decode_job.h"
#include "bands/planar_image.h"
#include "bands/task_pool.h"
#include "readers/input_file.h"
#include "readers/tiff_kinds.h"
#include "readers/tiff_page.h"
#include "tiff_kind_cases.h"
#include "tiff_reader_fixture.h"

namespace rowdecode::testing {
namespace {

class TiffKindTest : public TiffReaderTest, public ::testing::WithParamInterface<TiffKindCase> {
protected:
    // Page 1 of the file read band by band, in bands of about `bandPixels`
    // canvas pixels, on a pool of `threads`: every band's planes, palette,
    // alpha and missing pixels, one band after another.
    std::vector<uint8_t> BandBytes(const std::string &name, int64_t bandPixels,
                                   int threads) const {
        const std::unique_ptr<cli::BandReader> reader =
            OpenPage(name, cli::UnspecifiedExtra::Alpha, bandPixels);
        cli::TaskPool pool(threads);
        const cli::SourceRecord &record = reader->record();
        const int32_t bandRows = cli::BandRows(*reader, record.width, bandPixels);
        std::vector<uint8_t> bytes;
        const auto append = [&](const std::vector<uint8_t> &part) {
            bytes.insert(bytes.end(), part.begin(), part.end());
        };
        cli::PlanarImage band;
        for (int32_t first = 0; first < record.height; first += bandRows) {
            reader->Read(first, std::min(bandRows, record.height - first), band, pool);
            for (const std::vector<uint8_t> &plane : band.planes) append(plane);
            append(band.palette);
            append(band.alpha);
            for (const cli::PixelRun &run : band.missing)
                for (const int32_t v : {run.row, run.x, run.count})
                    for (int shift = 0; shift < 32; shift += 8)
                        bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> shift));
        }
        return bytes;
    }
};

// In bands of 8 rows, so that every layout is read across bands, with
// --alpha kAlpha for the pages without an alpha sample.
TEST_P(TiffKindTest, DecodesToThePixelsOfItsRules) {
    const TiffKindCase &kind = GetParam();
    const TiffImage page = MakePage(kind);
    for (const TiffStorage &storage : StoragesOf(kind)) {
        SCOPED_TRACE(storage.name);
        WriteTiff(Path("in.tif"), {page}, storage);
        const Png png =
            DecodeHere("in.tif", int64_t{kWidth} * 8, cli::UnspecifiedExtra::Alpha, kAlpha);
        EXPECT_EQ(png.width, kWidth);
        EXPECT_EQ(png.height, kHeight);
        EXPECT_EQ(png.pixels, StoredPixels(kind, page, storage, Path("in.tif")));
    }
}

// Every layout of every kind read with the blocks of a band decoded at once
// on sixteen threads gives the bytes that one thread gives, in bands of 8
// rows and in one band of the whole page: also planes in strips taller than
// a band (read a row at a time, a reader for each plane), blocks that the
// file leaves out, and a last uncompressed strip that the end of the file
// cuts short.
TEST_P(TiffKindTest, ReadsTheSameBandsOnSixteenThreadsAsOnOne) {
    const TiffKindCase &kind = GetParam();
    TiffImage page = MakePage(kind);
    struct Variant {
        TiffStorage storage;
        std::vector<uint32_t> leftOut;
        size_t cut;  // bytes cut off the end of the file
    };
    std::vector<Variant> variants;
    for (const TiffStorage &storage : StoragesOf(kind)) variants.push_back({storage, {}, 0});
    variants.push_back({{.name = "SeparateTallStripsLzw", .separate = true,
                         .compression = COMPRESSION_LZW},
                        {},
                        0});
    variants.push_back({{.name = "StripsLeftOut", .rowsPerStrip = 4}, {1, 3}, 0});
    variants.push_back({{.name = "LastStripCutShort", .rowsPerStrip = 4, .directoryFirst = true},
                        {},
                        5});
    for (const Variant &variant : variants) {
        SCOPED_TRACE(variant.storage.name);
        page.blocksLeftOut = variant.leftOut;
        WriteTiff(Path("in.tif"), {page}, variant.storage);
        std::filesystem::resize_file(Path("in.tif"),
                                     std::filesystem::file_size(Path("in.tif")) - variant.cut);
        for (const int64_t bandPixels : {int64_t{kWidth} * 8, int64_t{kPixels} * 4}) {
            const std::vector<uint8_t> one = BandBytes("in.tif", bandPixels, 1);
            EXPECT_FALSE(one.empty());
            EXPECT_EQ(BandBytes("in.tif", bandPixels, 16), one) << "bands of " << bandPixels;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Tiff, TiffKindTest, ::testing::ValuesIn(KindCases()),
                         [](const auto &info) { return std::string(info.param.name); });

// Every kind of the reader's table is the kind of a page of some case in
// one of its storages, as the reader finds it: a kind added without a case
// fails here.
TEST_F(TiffReaderTest, EveryKindOfTheReaderIsMetByACase) {
    std::set<const cli::TiffKind *> met;
    for (const TiffKindCase &kindCase : KindCases()) {
        const TiffImage page = MakePage(kindCase);
        for (const TiffStorage &storage : StoragesOf(kindCase)) {
            WriteTiff(Path("in.tif"), {page}, storage);
            const cli::TiffPage tiff(
                std::make_shared<cli::TiffFile>(cli::InputFile(Path("in.tif"), "input file")), 1);
            met.insert(cli::FindTiffKind(tiff.layout()));
        }
    }
    for (const cli::TiffKind &kind : cli::TiffKinds())
        EXPECT_TRUE(met.contains(&kind)) << "no case is a page of \"" << kind.holds << "\"";
}

// Every stored a* and b* against raw Lab planes holding the byte that the
// decoder reads as the same whole number, found by search: v - 127.5 cut
// toward zero, and -127 for -128, which no byte gives.
TEST_F(TiffReaderTest, LabTakesEveryAxisValueToTheByteOfTheSameWholeNumber) {
    constexpr uint32_t kW = 256, kH = 3;
    for (const bool icc : {false, true}) {
        SCOPED_TRACE(icc ? "ICC L*a*b*" : "CIE L*a*b*");
        TiffImage image{
            .width = kW,
            .height = kH,
            .photometric = static_cast<uint16_t>(icc ? PHOTOMETRIC_ICCLAB : PHOTOMETRIC_CIELAB)};
        image.samples.assign(3, Samples(kW * kH));
        std::vector<uint8_t> planes[3];
        for (size_t i = 0; i < kW * kH; ++i) {
            const uint64_t l = (i * 7) % 256, a = i % 256, b = (i * 11 + i / 256) % 256;
            image.samples[0][i] = l;
            image.samples[1][i] = a;
            image.samples[2][i] = b;
            planes[0].push_back(static_cast<uint8_t>(l));
            for (int p = 1; p < 3; ++p) {
                const int want = std::max(LabValue(image.samples[p][i], icc, 8), -127);
                int byte = 0;
                while (static_cast<int>(std::trunc(byte - 127.5)) != want) ++byte;
                planes[p].push_back(static_cast<uint8_t>(byte));
            }
        }
        WriteTiff(Path("lab.tif"), {image}, {.name = "Strips", .rowsPerStrip = 2});
        cli::PlanarImage raw;
        raw.mode = &cli::AllModes()[static_cast<size_t>(PixelMode::Lab)];
        raw.width = kW, raw.height = kH;
        for (size_t p = 0; p < 3; ++p) raw.planes[p] = planes[p];
        cli::Canvas canvas = cli::MakeCanvas(kW, kH, {0, 0, 0, 255});
        cli::DecodeInto(Library(), raw, {0, kH}, canvas, 0, 0, {});
        EXPECT_EQ(DecodeHere("lab.tif").pixels, canvas.pixels);
    }
}

// JPEG: YCbCr (subsampled as libtiff writes it) and RGB and grey, in strips
// and tiles, decode as libtiff's RGBA reading gives them, and near the
// smooth picture that was compressed.
TEST_F(TiffReaderTest, JpegDecodesAsLibtiffRgbaReadingGivesIt) {
    struct Case {
        uint16_t photometric;
        int colours;
        TiffStorage storage;
    };
    const Case cases[] = {
        {PHOTOMETRIC_YCBCR,
         3,
         {.name = "Strips", .rowsPerStrip = 16, .compression = COMPRESSION_JPEG}},
        {PHOTOMETRIC_YCBCR, 3, {.name = "Tiles", .tileSide = 16, .compression = COMPRESSION_JPEG}},
        {PHOTOMETRIC_RGB,
         3,
         {.name = "Strips", .rowsPerStrip = 8, .compression = COMPRESSION_JPEG}},
        {PHOTOMETRIC_RGB,
         3,
         {.name = "SeparateStrips",
          .separate = true,
          .rowsPerStrip = 8,
          .compression = COMPRESSION_JPEG}},
        {PHOTOMETRIC_MINISBLACK,
         1,
         {.name = "Tiles", .tileSide = 16, .compression = COMPRESSION_JPEG}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.photometric) + " " + c.storage.name);
        TiffImage image{.width = kWidth, .height = kHeight, .photometric = c.photometric};
        image.subsampleX = image.subsampleY = 2;
        for (int s = 0; s < c.colours; ++s) {
            Samples samples(kPixels);
            for (size_t i = 0; i < kPixels; ++i)
                samples[i] = (i % kWidth * (3 + s) + i / kWidth * (5 - s) + 40) % 256;
            image.samples.push_back(samples);
        }
        WriteTiff(Path("in.tif"), {image}, c.storage);
        const Png png = DecodeHere("in.tif");
        EXPECT_EQ(png.pixels, LibtiffRgba(Path("in.tif")));
        double difference = 0;
        for (size_t i = 0; i < png.pixels.size(); ++i)
            difference += std::abs(png.pixels[i].r - static_cast<int>(image.samples[0][i]));
        EXPECT_LT(difference / kPixels, 4);
    }
}

}  // namespace
}  // namespace rowdecode::testing
