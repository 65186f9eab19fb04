// PNG output written band by band: rows are filtered, deflated in parallel
// pieces of one zlib stream, and appended to the file as they arrive.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <rowdecode.h>

#include "bands/row_sink.h"
#include "bands/task_pool.h"
#include "writers/png_deflate.h"
#include "writers/writer_table.h"

namespace rowdecode::cli {

// Larger images are not written, as most PNG readers refuse them.
inline constexpr int32_t kMaxPngSide = 1000000;

// The PNG colour types the writer stores, by their PNG numbers; 8 bits per
// channel each.
enum class PngColour : uint8_t { Grey = 0, Rgb = 2, GreyAlpha = 4, Rgba = 6 };

// The smallest colour type that holds the pixels exactly: grey when every
// pixel is grey (r = g = b), no alpha channel when every pixel is opaque.
PngColour ChoosePngColour(bool onlyGreys, bool opaque);

// Writes one PNG of width x height pixels into a stream, rows from the top.
// Each row gets the filter that gives the smallest sum of absolute filtered
// bytes (PNG filter type 0 at level 0); each Write deflates its rows on the
// pool's threads as pieces of one zlib stream, each piece by the engine that
// suits its rows at the level (png_deflate.h), every piece starting from the
// 32 KiB of data before it, so that the file is about as small as one serial
// stream would make it.
class PngWriter final : public RowSink {
public:
    // Writes the signature, the header and, when `iccProfile` holds one, the
    // colour profile that the pixels are in (an iCCP chunk: the profile's
    // IccProfileName() and its bytes deflated). Throws Failure naming `name`,
    // and std::logic_error for a side beyond kMaxPngSide and for a profile
    // that IccProfileFault() finds unfit for the colour type and for a
    // `level` outside 0 to 9. The rows are deflated at `level`, 0 stored to 9
    // the smallest. The image's metadata, where given, follows the header
    // (MetadataChunks).
    PngWriter(FILE *stream, std::string name, int32_t width, int32_t height, PngColour colour,
              TaskPool &pool, std::span<const uint8_t> iccProfile = {},
              int level = kDefaultPngLevel, const Metadata *metadata = nullptr);

    // The last row also ends the file.
    void Write(const Rgba32 *rows, int32_t count, int32_t stride) override;
    // Checks that every row has been written.
    void Finish() override;

private:
    void WriteChunk(const char type[4], const std::vector<const std::vector<uint8_t> *> &parts);

    FILE *stream_;
    std::string name_;
    int32_t width_;
    int32_t height_;
    PngColour colour_;
    TaskPool &pool_;
    int level_;
    size_t rowBytes_;
    int32_t rowsWritten_ = 0;
    uint32_t adler_;                    // of every filtered byte so far
    std::vector<uint8_t> previousRow_;  // the last row written, unfiltered; zeros at first
    std::vector<uint8_t> history_;      // the last 32 KiB of filtered bytes
    std::vector<uint8_t> packed_;       // this Write's rows in the colour type
    std::vector<uint8_t> filtered_;     // and filtered, a filter byte before each
};

// The writer table's opening of a PNG: ChoosePngColour of the image's
// form, its profile and metadata, and --compression as the level
// (default kDefaultPngLevel).
std::unique_ptr<RowSink> OpenPng(FILE *stream, const std::string &name, const OutputImage &image,
                                 TaskPool &pool);

// The whole image at once, for images already in memory.
void WritePng(FILE *stream, const Rgba32 *pixels, int32_t width, int32_t height, int32_t stride,
              PngColour colour, const std::string &name, TaskPool &pool);

}  // namespace rowdecode::cli
