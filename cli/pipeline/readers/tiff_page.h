// One page of a TIFF file through libtiff: its tags, and its strips or
// tiles decoded band by band into planes of samples as the file stores
// them; libtiff's own messages kept for the reader's.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bands/planar_image.h"
#include "bands/task_pool.h"
#include "readers/input_file.h"
#include "readers/tiff_input.h"

namespace rowdecode::cli {

// The tags that say how a page's pixels are stored.
struct TiffLayout {
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t photometric = 0xFFFF;  // none given
    uint16_t bitsPerSample = 1;
    uint16_t samplesPerPixel = 1;
    std::vector<uint16_t> extraTypes;  // of the last samples of a pixel: alpha and the like
    uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    uint16_t inkSet = INKSET_CMYK;
    uint16_t compression = COMPRESSION_NONE;
    bool separate = false;  // one plane per sample, else samples interleaved
    bool tiled = false;
    uint32_t blockWidth = 0;  // a tile, or a strip of the image's width
    uint32_t blockHeight = 0;
    uint16_t subsampleX = 1;  // YCbCr not given to JPEG: pixels across and down
    uint16_t subsampleY = 1;  // that share one Cb and Cr

    int extraSamples() const { return static_cast<int>(extraTypes.size()); }
    int colourSamples() const { return samplesPerPixel - extraSamples(); }
    uint32_t samplesPerBlock() const { return separate ? 1 : samplesPerPixel; }
    bool subsampled() const { return subsampleX * subsampleY > 1; }
    // The rows that a block stores together: of pixels, or of subsampling
    // blocks of subsampleY rows.
    uint32_t rowsTogether() const { return subsampled() ? subsampleY : 1; }
    // The bytes of a block's rowsTogether() rows.
    uint64_t blockRowBytes() const;
    // The bytes of a block's first `rows` rows.
    uint64_t blockBytes(uint64_t rows) const;
};

// "8-bit unsigned YCbCr, 3 samples per pixel", for messages.
std::string Describe(const TiffLayout &layout);

// The name of a TIFF compression scheme: "LZW", "JPEG 2000", "compression
// 34999".
std::string CompressionName(uint16_t compression);

// The name of a TIFF sample format: "unsigned", "floating-point", ...
std::string SampleFormatName(uint16_t format);

// A TIFF file, open, its bytes where libtiff can seek through them; its
// pages are read through it, each by a TiffPage of its own.
class TiffFile {
public:
    // A file, kept open; a stream is first copied where it can seek
    // (InputFile::Seekable). Throws Failure when the copy cannot be made.
    explicit TiffFile(InputFile file);
    // A file held in `bytes`, which must outlive this, named `name` in
    // messages.
    TiffFile(std::string name, std::span<const uint8_t> bytes);
    TiffFile(const TiffFile &) = delete;
    TiffFile &operator=(const TiffFile &) = delete;

    const std::string &name() const { return name_; }
    TiffInput &input() { return input_; }

private:
    std::string name_;
    std::optional<InputFile> file_;  // the file that input_ reads, when it is not in memory
    TiffInput input_;
};

class TiffPage {
public:
    // Opens page `page` (counted from 1) of the file, which it keeps open.
    // Throws Failure for a file that libtiff cannot read and a page past the
    // last.
    TiffPage(std::shared_ptr<TiffFile> file, int32_t page);
    ~TiffPage();
    TiffPage(const TiffPage &) = delete;
    TiffPage &operator=(const TiffPage &) = delete;

    const TiffLayout &layout() const { return layout_; }
    // The handle at the page, for its other tags.
    TIFF *tags() const;

    // Throws Failure "TIFF image '<name>' <what>", followed by what libtiff
    // said: its errors, or its warnings where it gave no error.
    [[noreturn]] void Fail(const std::string &what) const;
    // The same with nothing of libtiff's: for a page that libtiff reads
    // well and the reader does not take.
    [[noreturn]] void Refuse(const std::string &what) const;
    // "page 3", for messages.
    std::string Page() const;
    // How many pages the file holds.
    int32_t Pages() const;
    const std::string &name() const { return file_->name(); }

    // Has libtiff's JPEG codec give RGB for YCbCr, on every handle.
    void DecodeJpegAsRgb();

    // Prepares to read `samples` (indices into a pixel's samples, in the
    // order of the planes that Read fills): checks that the page's
    // compression is one that libtiff decodes and that a block's bytes stay
    // within 32-bit sizes, and has strips taller than CanvasRows(width,
    // bandPixels) read a row at a time (rowsTogether() rows) where libtiff's
    // rows hold the samples as their strip does. Throws Failure.
    void Prepare(std::vector<uint16_t> samples, int64_t bandPixels);
    // The rows that the reads take together: the strip or tile height, or
    // the rows of strips read a row at a time.
    int32_t rowsPerBlock() const;
    // The bytes of one strip, tile or row as libtiff decodes it: what Read
    // holds besides the planes.
    int64_t blockBytes() const;
    // What Read makes of an uncompressed strip or tile that the end of the
    // file cuts short (its bytes run to the end, and its pixels need more),
    // for stderr: "page 1: strip 3 is cut short by the end of the file, 11
    // of its 2000 bytes missing: ...". Nothing for a page without one.
    std::optional<std::string> CutShortWarning() const;

    // Rows firstRow .. firstRow + rows - 1 of the prepared samples, one
    // plane each, as the file stores them: rows of `width` samples of
    // bitsPerSample bits, each row padded to a whole byte, samples of 16,
    // 32 and 64 bits and 24-bit floats little-endian, 24-bit whole samples
    // most significant byte first; subsampled YCbCr as a plane each of Y, Cb
    // and Cr, a byte a pixel, every pixel with the chroma of its block. A
    // block that the file leaves out (offset and byte count 0, as GDAL
    // writes sparse files) gives zeros. An uncompressed block cut short by
    // the end of the file (CutShortWarning) gives what it holds, its missing
    // bytes zeros, and the pixels that they belong to in `missing`, by their
    // row in the band. firstRow is a multiple of rowsPerBlock(). The
    // blocks are decoded at once on the pool's threads, each through a
    // libtiff handle that no other thread uses meanwhile, and copied into
    // their places in the planes. Throws Failure for data that libtiff
    // cannot decode: of the blocks that fail, the first in the order of
    // the page (planes, then rows, then columns), as one thread reads them.
    void Read(uint32_t firstRow, uint32_t rows, std::vector<std::vector<uint8_t>> &planes,
              std::vector<PixelRun> &missing, TaskPool &pool);

private:
    struct Messages;
    struct Block;
    // An uncompressed block whose bytes run to the end of the file, which
    // holds fewer than its pixels need.
    struct CutBlock {
        uint32_t index;
        uint64_t held;    // of its bytes, in the file
        uint64_t needed;  // by its pixels
    };
    using Handle = std::unique_ptr<TIFF, void (*)(TIFF *)>;
    struct Reader;
    void Open();
    std::unique_ptr<Reader> OpenReader(bool mapped);
    Reader &TakeReader();
    void GiveBack(Reader &reader);
    [[noreturn]] void Throw(const std::string &what, const Messages *libtiff) const;
    [[noreturn]] void Fail(const Reader &reader, const std::string &what) const;

    // The steps of Read: the rows read together (a strip or tile's, or
    // those of a row reader); the block of a group of samples at a pixel;
    // whether the file leaves it out; its name in messages; the blocks of
    // the band that one reader reads in turn; its decoding into the
    // reader's buffer (of a block cut short, what the file holds of it, and
    // the pixels that it lacks); its samples copied into the band's planes;
    // a run of blocks read so in turn.
    uint32_t RowsReadTogether() const;
    Block BlockAt(size_t group, uint64_t x, uint64_t y) const;
    bool LeftOut(uint32_t index) const;
    std::string BlockName(uint32_t index) const;
    bool ReadInTurn(const Block &before, const Block &block) const;
    [[noreturn]] void FailToDecode(const Reader &reader, uint32_t index,
                                   const std::string &what) const;
    void DecodeBlock(Reader &reader, const Block &block) const;
    std::optional<CutBlock> FindCutBlock() const;
    void DecodeCutBlock(Reader &reader, const Block &block, uint32_t firstRow,
                        std::vector<PixelRun> &missing) const;
    void CopyBlock(const Reader &reader, const Block &block, uint32_t firstRow, size_t rowBytes,
                   std::vector<std::vector<uint8_t>> &planes) const;
    void ReadBlocks(Reader &reader, std::span<const Block> blocks, uint32_t firstRow,
                    size_t rowBytes, std::vector<std::vector<uint8_t>> &planes,
                    std::vector<PixelRun> &missing) const;

    std::shared_ptr<TiffFile> file_;
    int32_t page_;
    // The page's first handle: its tags, and a reader of blocks like the
    // others.
    std::unique_ptr<Reader> main_;
    // More readers of blocks, opened as threads need them, and those of
    // all that no thread holds.
    std::vector<std::unique_ptr<Reader>> more_;
    std::vector<Reader *> idle_;
    std::mutex readersLock_;
    // Strips taller than a band are read a row at a time, each group of
    // samples that is stored apart through a reader of its own, so that
    // every handle reads its strips from top to bottom once.
    std::vector<std::unique_ptr<Reader>> rowReaders_;
    TiffLayout layout_;
    bool jpegRgb_ = false;
    std::vector<uint16_t> samples_;
    std::optional<CutBlock> cut_;
};

}  // namespace rowdecode::cli
