/*
 * Writes test pages as TIFF files through libtiff, builds small ICC profiles for them, and reads a
 * file back as RGBA pixels. WriteTiff opens the file and passes each page to WritePage, which sets
 * the tags, then packs samples into strips or tiles and ends the directory. Once the file is
 * closed, MoveDirectoryFirst can rewrite it with the directory ahead of the blocks. Refusals by
 * libtiff that are checked here surface as std::runtime_error.
 */
#include "tiff_writer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace rowdecode::testing {
namespace {

// Sample `index` of a row: 8-, 16-, 32- and 64-bit ones and 24-bit floats
// in the machine's byte order, as libtiff takes them; others (24-bit whole
// samples too, as ImageMagick and GDAL write them) most significant bit
// first.
void PutSample(uint8_t *row, uint64_t index, uint32_t bits, bool floats, uint64_t value) {
    if (bits == 24 && floats) {
        for (int b = 0; b < 3; ++b)
            row[index * 3 +
                static_cast<uint64_t>(std::endian::native == std::endian::little ? b : 2 - b)] =
                static_cast<uint8_t>(value >> (8 * b));
        return;
    }
    // The argument only selects the type: the cast keeps the low bits of value, and memcpy copes
    // with a row that is not aligned for that type.
    const auto put = [&](auto sample) {
        sample = static_cast<decltype(sample)>(value);
        std::memcpy(row + index * sizeof sample, &sample, sizeof sample);
    };
    switch (bits) {
        case 8:
            return put(uint8_t{});
        case 16:
            return put(uint16_t{});
        case 32:
            return put(uint32_t{});
        case 64:
            return put(uint64_t{});
    }
    // Bits are only ever set, never cleared, so the row must start zeroed. A 4-bit sample 0xA at
    // index 1 sets bits 4 and 6 of the row, making the first byte 0x0A.
    for (uint32_t b = 0; b < bits; ++b)
        if ((value >> (bits - 1 - b)) & 1) {
            const uint64_t bit = index * bits + b;
            row[bit / 8] |= static_cast<uint8_t>(0x80u >> (bit % 8));
        }
}

// Sample s of pixel (x, y) of a page.
uint64_t SampleOf(const TiffImage &page, size_t s, uint32_t x, uint32_t y) {
    // sampleAt wins over stored samples when both are there. Widening y first keeps the index from
    // wrapping in 32 bits on large pages.
    return page.sampleAt ? page.sampleAt(s, x, y) : page.samples[s][size_t{y} * page.width + x];
}

// Rows y0 .. y0 + rows - 1 of 8-bit YCbCr in strips as TIFF lays out
// subsampled data: blocks of subsampleX x subsampleY luma samples, row
// after row, then the block's Cb and Cr, taken from its top-left pixel;
// luma past the image's edge repeats the last pixel.
std::vector<uint8_t> Subsampled(const TiffImage &page, uint32_t y0, uint32_t rows) {
    const uint32_t h = page.subsampleX, v = page.subsampleY;
    std::vector<uint8_t> bytes;
    // A block cut off by the right or bottom edge is still written whole. With 2 x 2 subsampling
    // and width 3, two blocks of 4 luma and 2 chroma bytes cover each pair of rows, and column 3
    // repeats column 2.
    for (uint32_t by = 0; by < rows; by += v)
        for (uint32_t bx = 0; bx < page.width; bx += h) {
            for (uint32_t y = 0; y < v; ++y)
                for (uint32_t x = 0; x < h; ++x)
                    bytes.push_back(
                        static_cast<uint8_t>(SampleOf(page, 0, std::min(bx + x, page.width - 1),
                                                      std::min(y0 + by + y, page.height - 1))));
            bytes.push_back(static_cast<uint8_t>(SampleOf(page, 1, bx, y0 + by)));
            bytes.push_back(static_cast<uint8_t>(SampleOf(page, 2, bx, y0 + by)));
        }
    return bytes;
}

void WritePage(TIFF *tiff, const TiffImage &page, const TiffStorage &storage) {
    // The sample count comes from the outer vector, which is why pages using sampleAt still need
    // one empty vector per sample.
    const auto samplesPerPixel = static_cast<uint16_t>(page.samples.size());
    const bool separate = storage.separate && samplesPerPixel > 1;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, page.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, page.height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, page.bitsPerSample);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samplesPerPixel);
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, page.sampleFormat);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, page.photometric);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG,
                 separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, storage.compression);
    // The predictor tag belongs to the codec, so libtiff knows it only after the compression has
    // been set.
    if (storage.predictor != PREDICTOR_NONE)
        TIFFSetField(tiff, TIFFTAG_PREDICTOR, storage.predictor);
    if (page.extraSamples) {
        // libtiff copies the array, so this local may go once the tag is set.
        const std::vector<uint16_t> types =
            page.extraTypes.empty() ? std::vector<uint16_t>(page.extraSamples, page.extraType)
                                    : page.extraTypes;
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, page.extraSamples, types.data());
    }
    if (page.photometric == PHOTOMETRIC_SEPARATED) TIFFSetField(tiff, TIFFTAG_INKSET, page.inkSet);
    const bool jpegYCbCr =
        page.photometric == PHOTOMETRIC_YCBCR && storage.compression == COMPRESSION_JPEG;
    if (page.photometric == PHOTOMETRIC_YCBCR)
        TIFFSetField(tiff, TIFFTAG_YCBCRSUBSAMPLING, page.subsampleX, page.subsampleY);
    // Another codec tag, so it too must follow the compression. In this mode libtiff takes
    // full-resolution RGB and does the conversion and subsampling itself, which is why such pages
    // skip Subsampled below.
    if (jpegYCbCr) TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    const bool subsampled = page.photometric == PHOTOMETRIC_YCBCR && !jpegYCbCr &&
                            page.subsampleX * page.subsampleY > 1;
    if (!page.colourMap.empty()) {
        // libtiff reads 2^bitsPerSample entries through each of the three pointers, so
        // BITSPERSAMPLE must be set first and the map must hold three times that many: 768 values
        // for 8 bits, with n = 256.
        const size_t n = page.colourMap.size() / 3;
        TIFFSetField(tiff, TIFFTAG_COLORMAP, page.colourMap.data(), page.colourMap.data() + n,
                     page.colourMap.data() + 2 * n);
    }
    if (!page.iccProfile.empty())
        TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(page.iccProfile.size()),
                     page.iccProfile.data());
    if (page.orientation) TIFFSetField(tiff, TIFFTAG_ORIENTATION, page.orientation);
    if (page.xResolution) {
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, double{page.xResolution});
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, double{page.yResolution});
        TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, page.resolutionUnit);
    }
    for (const auto &[tag, text] : page.text) TIFFSetField(tiff, tag, text.c_str());
    if (!page.decode.empty())
        TIFFSetField(tiff, TIFFTAG_DECODE, static_cast<uint16_t>(page.decode.size()),
                     page.decode.data());
    const bool tiled = storage.tileSide != 0;
    const uint32_t blockWidth = tiled ? storage.tileSide : page.width;
    const uint32_t blockHeight = tiled                  ? storage.tileSide
                                 : storage.rowsPerStrip ? storage.rowsPerStrip
                                                        : page.height;
    if (tiled) {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, blockWidth);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, blockHeight);
    } else {
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, blockHeight);
    }

    const bool hasData = page.sampleAt || (!page.samples.empty() && !page.samples[0].empty());
    const uint32_t perBlock = separate ? 1 : samplesPerPixel;
    // Each row is rounded up to whole bytes: 10 one-bit samples take (10 + 7) / 8 = 2 bytes.
    const size_t rowBytes = (size_t{blockWidth} * perBlock * page.bitsPerSample + 7) / 8;
    // Separate storage makes one pass per sample, with group naming its plane; interleaved storage
    // makes a single pass with group 0.
    for (uint16_t group = 0; hasData && group < (separate ? samplesPerPixel : 1); ++group)
        for (uint32_t y0 = 0; y0 < page.height; y0 += blockHeight)
            for (uint32_t x0 = 0; x0 < page.width; x0 += blockWidth) {
                // In separate storage the number runs on from plane to plane, so blocksLeftOut
                // must count blocks the same way.
                const uint32_t index = tiled ? TIFFComputeTile(tiff, x0, y0, 0, group)
                                             : TIFFComputeStrip(tiff, y0, group);
                if (std::find(page.blocksLeftOut.begin(), page.blocksLeftOut.end(), index) !=
                    page.blocksLeftOut.end())
                    continue;
                // Tiles are written at full size, and their part beyond the image stays zero. The
                // last strip is shortened instead: 10 rows at 4 per strip give 4, 4 and 2.
                const uint32_t rows = tiled ? blockHeight : std::min(blockHeight, page.height - y0);
                std::vector<uint8_t> block(rows * rowBytes);
                if (subsampled) block = Subsampled(page, y0, rows);
                for (uint32_t r = 0; r < rows && y0 + r < page.height && !subsampled; ++r)
                    for (uint32_t x = 0; x < blockWidth && x0 + x < page.width; ++x)
                        for (uint32_t s = 0; s < perBlock; ++s) {
                            // A separate block holds one plane, picked by group; an interleaved
                            // one holds every sample of the pixel in turn.
                            const size_t sample = separate ? group : s;
                            PutSample(block.data() + r * rowBytes, uint64_t{x} * perBlock + s,
                                      page.bitsPerSample, page.sampleFormat == SAMPLEFORMAT_IEEEFP,
                                      SampleOf(page, sample, x0 + x, y0 + r));
                        }
                const auto size = static_cast<tmsize_t>(block.size());
                const tmsize_t written =
                    tiled ? TIFFWriteEncodedTile(tiff, index, block.data(), size)
                          : TIFFWriteEncodedStrip(tiff, index, block.data(), size);
                if (written < 0)
                    throw std::runtime_error("libtiff did not write a block at " +
                                             std::to_string(x0) + "," + std::to_string(y0));
            }
    if (!hasData) {
        // Raw writing bypasses the codec and the block's expected size, so a single byte is enough
        // whatever dimensions the tags declare.
        uint8_t byte = 0;
        const tmsize_t written =
            tiled ? TIFFWriteRawTile(tiff, 0, &byte, 1) : TIFFWriteRawStrip(tiff, 0, &byte, 1);
        if (written != 1) throw std::runtime_error("libtiff did not write a raw byte");
    }
    // This ends the page and starts an empty directory, so the next page has to set all of its
    // tags again.
    if (!TIFFWriteDirectory(tiff)) throw std::runtime_error("libtiff did not write a directory");
}

// Overwrites four bytes, most significant first, as ICC profiles store numbers: 0xD32D becomes 00
// 00 D3 2D. The vector must already reach at + 4.
void PutBig(std::vector<uint8_t> &bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// The array type admits only four-character literals; their NUL is not copied.
void PutText(std::vector<uint8_t> &bytes, size_t at, const char (&text)[5]) {
    std::memcpy(&bytes[at], text, 4);
}

// A file of one page that libtiff wrote (header, blocks, then the directory
// and the values that it points to) laid out as header, directory and its
// values, blocks.
void MoveDirectoryFirst(const std::string &path, bool bigEndian) {
    std::vector<uint8_t> bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Reads n bytes in the file's own order, whatever the machine's: 01 02 gives 0x0102 in a
    // big-endian file and 0x0201 in a little-endian one. Reading past the end throws.
    const auto get = [&](size_t at, uint32_t n) {
        uint32_t v = 0;
        for (uint32_t i = 0; i < n; ++i)
            v |= uint32_t{bytes.at(at + i)} << 8 * (bigEndian ? n - 1 - i : i);
        return v;
    };
    // Bytes per value, indexed by TIFF field type: type 3 (SHORT) takes 2, type 5 (RATIONAL) takes
    // 8.
    constexpr uint32_t kTypeBytes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    struct Entry {
        size_t at;  // of the value or of the values outside
        uint32_t size, count;
        bool outside, offsets;
    };
    // The header holds the directory's offset at byte 4. The directory is a 2-byte count, 12 bytes
    // per entry, then the 4-byte offset of the next directory, which must be 0 here.
    const uint32_t directory = get(4, 4), count = get(directory, 2);
    if (get(directory + 2 + 12 * size_t{count}, 4) != 0)
        throw std::runtime_error("the directory goes first in files of one page only");
    std::vector<Entry> entries;
    std::vector<uint64_t> blockOffsets, blockCounts;
    for (uint32_t e = 0; e < count; ++e) {
        const size_t at = directory + 2 + 12 * size_t{e};
        const uint32_t tag = get(at, 2), size = kTypeBytes[get(at + 2, 2)], n = get(at + 4, 4);
        // Values of up to 4 bytes sit in the entry itself, longer ones at the offset it holds: two
        // SHORTs stay inside, three (6 bytes) go outside. The product is widened so that a large
        // count cannot wrap.
        const bool outside = uint64_t{size} * n > 4;
        entries.push_back({outside ? get(at + 8, 4) : at + 8, size, n, outside,
                           tag == TIFFTAG_STRIPOFFSETS || tag == TIFFTAG_TILEOFFSETS});
        std::vector<uint64_t> *values =
            entries.back().offsets                                            ? &blockOffsets
            : tag == TIFFTAG_STRIPBYTECOUNTS || tag == TIFFTAG_TILEBYTECOUNTS ? &blockCounts
                                                                              : nullptr;
        // For other tags values is null and the loop does not run.
        for (uint32_t k = 0; values && k < n; ++k)
            values->push_back(get(entries.back().at + size_t{k} * size, size));
    }
    // Starts at the header's 8 bytes and takes the furthest end, as blocks need not lie in index
    // order.
    uint64_t blocksEnd = 8;
    for (size_t k = 0; k < blockOffsets.size(); ++k)
        blocksEnd = std::max(blocksEnd, blockOffsets[k] + blockCounts.at(k));
    // The rewrite swaps two byte ranges, blocks and what follows them, so it needs the directory
    // after the last block.
    if (directory < blocksEnd) throw std::runtime_error("the directory lies among the blocks");
    // The directory and its values move to offset 8, the blocks after them.
    const auto tail = static_cast<uint32_t>(bytes.size() - blocksEnd);
    // Maps an old position in the directory part to its new one. In a file of 1000 bytes whose
    // blocks end at 808, tail is 192: the directory moves from 808 to 8, and a block at 8 moves to
    // 200, its old offset plus tail.
    const auto moved = [&](uint64_t at) { return static_cast<uint32_t>(at - blocksEnd + 8); };
    std::vector<uint8_t> laid(bytes.begin(), bytes.begin() + 8);
    laid.insert(laid.end(), bytes.begin() + static_cast<ptrdiff_t>(blocksEnd), bytes.end());
    laid.insert(laid.end(), bytes.begin() + 8, bytes.begin() + static_cast<ptrdiff_t>(blocksEnd));
    // The counterpart of get, but it writes to laid; get goes on reading the untouched old bytes,
    // so patches cannot disturb later reads.
    const auto put = [&](size_t at, uint32_t n, uint32_t v) {
        for (uint32_t i = 0; i < n; ++i)
            laid.at(at + i) = static_cast<uint8_t>(v >> 8 * (bigEndian ? n - 1 - i : i));
    };
    put(4, 4, moved(directory));
    for (uint32_t e = 0; e < count; ++e) {
        const Entry &entry = entries[e];
        // The offset field has moved along with its entry, and the values that it points to have
        // moved by the same distance.
        if (entry.outside) put(moved(directory + 2 + 12 * size_t{e} + 8), 4, moved(entry.at));
        // Block offsets are values of their own, inside the entry or outside, and each grows by
        // tail because the blocks now follow the directory part.
        for (uint32_t k = 0; entry.offsets && k < entry.count; ++k)
            put(moved(entry.at + size_t{k} * entry.size), entry.size,
                get(entry.at + size_t{k} * entry.size, entry.size) + tail);
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char *>(laid.data()),
               static_cast<std::streamsize>(laid.size()));
}

}  // namespace

std::vector<uint8_t> IccProfile(const char (&space)[5], const std::u16string &description,
                                int version) {
    // The tag is built first, since the profile's tag table needs its size.
    std::vector<uint8_t> tag;
    if (version == 2) {
        // Signature, four reserved zero bytes and the text's length, which counts the NUL.
        tag.resize(12);
        PutText(tag, 0, "desc");
        PutBig(tag, 8, static_cast<uint32_t>(description.size() + 1));
        for (const char16_t c : description) tag.push_back(static_cast<uint8_t>(c));
        // The NUL, no Unicode nor ScriptCode text.
        tag.resize(tag.size() + 1 + 8 + 2 + 1 + 67);
    } else {
        // 16 bytes of head and one 12-byte record, so the text begins at byte 28, the offset that
        // the record states.
        tag.resize(28);
        PutText(tag, 0, "mluc");
        PutBig(tag, 8, 1);    // records
        PutBig(tag, 12, 12);  // bytes per record
        tag[16] = 'e', tag[17] = 'n', tag[18] = 'U', tag[19] = 'S';
        // The length is in bytes, two per UTF-16 unit, and the units follow with the high byte
        // first.
        PutBig(tag, 20, static_cast<uint32_t>(2 * description.size()));
        PutBig(tag, 24, 28);
        for (const char16_t c : description) {
            tag.push_back(static_cast<uint8_t>(c >> 8));
            tag.push_back(static_cast<uint8_t>(c));
        }
    }
    // Pads to a multiple of 4: a version 2 description of three characters takes 12 + 3 + 79 = 94
    // bytes, padded to 96.
    tag.resize((tag.size() + 3) / 4 * 4);
    const bool described = !description.empty();
    // A 128-byte header, the tag count and, with a description, one 12-byte table entry; without
    // one the count stays 0.
    std::vector<uint8_t> profile(128 + 4 + (described ? 12 : 0));
    PutBig(profile, 8, static_cast<uint32_t>(version) << 24);
    PutText(profile, 12, "mntr");
    PutText(profile, 16, space);
    PutText(profile, 20, "XYZ ");
    PutText(profile, 36, "acsp");
    // Fixed-point numbers with 16 fraction bits: 0xF6D6 / 65536 is 0.9642.
    PutBig(profile, 68, 0xF6D6);   // the D50 white point: X 0.9642,
    PutBig(profile, 72, 0x10000);  // Y 1,
    PutBig(profile, 76, 0xD32D);   // Z 0.8249
    if (described) {
        PutBig(profile, 128, 1);
        PutText(profile, 132, "desc");
        // The tag is appended right after the table, so the profile's size at this point, 144, is
        // the tag's offset. This has to be read before the insert.
        PutBig(profile, 136, static_cast<uint32_t>(profile.size()));
        PutBig(profile, 140, static_cast<uint32_t>(tag.size()));
        profile.insert(profile.end(), tag.begin(), tag.end());
    }
    // The total size comes last, once the tag is in.
    PutBig(profile, 0, static_cast<uint32_t>(profile.size()));
    return profile;
}

void WriteTiff(const std::string &path, const std::vector<TiffImage> &pages,
               const TiffStorage &storage) {
    {
        // The inner scope closes the file, which flushes it, before MoveDirectoryFirst reads it
        // back. The deleter also closes it when a page throws.
        const std::unique_ptr<TIFF, void (*)(TIFF *)> tiff(
            TIFFOpen(path.c_str(), storage.bigEndian ? "wb" : "wl"), &TIFFClose);
        if (!tiff) throw std::runtime_error("libtiff cannot write " + path);
        for (const TiffImage &page : pages) WritePage(tiff.get(), page, storage);
    }
    if (storage.directoryFirst) MoveDirectoryFirst(path, storage.bigEndian);
}

std::vector<Rgba32> LibtiffRgba(const std::string &path) {
    const std::unique_ptr<TIFF, void (*)(TIFF *)> tiff(TIFFOpen(path.c_str(), "r"), &TIFFClose);
    if (!tiff) throw std::runtime_error("libtiff cannot read " + path);
    uint32_t width = 0, height = 0;
    TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
    std::vector<uint32_t> raster(size_t{width} * height);
    // The orientation puts the top row first, where libtiff's default is the bottom row. The final
    // 1 makes it stop at the first error, so a damaged image throws instead of coming back partly
    // filled.
    if (!TIFFReadRGBAImageOriented(tiff.get(), width, height, raster.data(), ORIENTATION_TOPLEFT,
                                   1))
        throw std::runtime_error("libtiff cannot convert " + path + " to RGBA");
    std::vector<Rgba32> pixels;
    // libtiff packs red into the low byte and alpha into the high one: 0xFF030201 becomes {1, 2,
    // 3, 255}.
    for (uint32_t p : raster)
        pixels.push_back({static_cast<uint8_t>(p), static_cast<uint8_t>(p >> 8),
                          static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 24)});
    return pixels;
}

}  // namespace rowdecode::testing
