#include "readers/tiff_page.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <exception>
#include <limits>
#include <utility>

#include "errors.h"
#include "bands/band_reader.h"
#include "readers/samples.h"

namespace rowdecode::cli {
namespace {

constexpr uint64_t kInt32Max = std::numeric_limits<int32_t>::max();

TiffLayout ReadLayout(TIFF *tiff) {
    TiffLayout layout;
    uint16_t planarConfig = PLANARCONFIG_CONTIG, extraSamples = 0;
    uint16_t *extraTypes = nullptr;
    uint32_t rowsPerStrip = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &layout.width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &layout.height);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &layout.photometric);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &layout.bitsPerSample);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &layout.samplesPerPixel);
    // libtiff makes the samples beyond the photometric's colours extra ones
    // of unspecified meaning where the file does not say what they are.
    TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extraSamples, &extraTypes);
    if (extraTypes && extraSamples <= layout.samplesPerPixel)
        layout.extraTypes.assign(extraTypes, extraTypes + extraSamples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &layout.sampleFormat);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &layout.inkSet);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planarConfig);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &layout.compression);
    layout.separate = planarConfig == PLANARCONFIG_SEPARATE && layout.samplesPerPixel > 1;
    layout.tiled = TIFFIsTiled(tiff) != 0;
    if (layout.tiled) {
        TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &layout.blockWidth);
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &layout.blockHeight);
    } else {
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        layout.blockWidth = layout.width;
        layout.blockHeight = std::min(rowsPerStrip, layout.height);
    }
    // JPEG's own colour conversion takes the subsampling.
    if (layout.photometric == PHOTOMETRIC_YCBCR &&
        !(layout.compression == COMPRESSION_JPEG && !layout.separate))
        TIFFGetFieldDefaulted(tiff, TIFFTAG_YCBCRSUBSAMPLING, &layout.subsampleX,
                              &layout.subsampleY);
    return layout;
}

std::string PhotometricName(const TiffLayout &layout) {
    switch (layout.photometric) {
        case PHOTOMETRIC_MINISWHITE:
            return "min-is-white grey";
        case PHOTOMETRIC_MINISBLACK:
            return "min-is-black grey";
        case PHOTOMETRIC_RGB:
            return "RGB";
        case PHOTOMETRIC_PALETTE:
            return "palette";
        case PHOTOMETRIC_MASK:
            return "transparency mask";
        case PHOTOMETRIC_SEPARATED:
            return std::string(layout.inkSet == INKSET_CMYK ? "CMYK" : "non-CMYK") +
                   " separated with " + std::to_string(layout.colourSamples()) + " inks";
        case PHOTOMETRIC_YCBCR:
            return "YCbCr";
        case PHOTOMETRIC_CIELAB:
            return "CIE L*a*b*";
        case PHOTOMETRIC_ICCLAB:
            return "ICC L*a*b*";
        case PHOTOMETRIC_ITULAB:
            return "ITU L*a*b*";
        case PHOTOMETRIC_CFA:
            return "colour filter array";
        case PHOTOMETRIC_LOGL:
            return "LogL";
        case PHOTOMETRIC_LOGLUV:
            return "LogLuv";
        case 0xFFFF:
            return "pixels with no photometric interpretation";
        default:
            return "photometric interpretation " + std::to_string(layout.photometric);
    }
}

// The bits of a sample in the planes that Read fills: a byte for
// subsampled YCbCr, which is expanded.
uint32_t SampleBits(const TiffLayout &layout) {
    return layout.subsampled() ? 8 : layout.bitsPerSample;
}

// Samples of 16, 32 and 64 bits and 24-bit floats made little-endian where
// the machine is not; 24-bit whole samples stay as they lie, most
// significant byte first.
void ToNativeOrder(const TiffLayout &layout, std::vector<std::vector<uint8_t>> &planes) {
    const uint32_t bits = SampleBits(layout);
    if constexpr (std::endian::native == std::endian::big)
        if (bits >= 16 && bits % 8 == 0 &&
            (bits != 24 || layout.sampleFormat == SAMPLEFORMAT_IEEEFP))
            for (std::vector<uint8_t> &plane : planes)
                for (size_t i = 0; i < plane.size(); i += bits / 8)
                    std::reverse(plane.begin() + static_cast<ptrdiff_t>(i),
                                 plane.begin() + static_cast<ptrdiff_t>(i + bits / 8));
}

}  // namespace

uint64_t TiffLayout::blockRowBytes() const {
    if (subsampled())
        return (uint64_t{blockWidth} + subsampleX - 1) / subsampleX * (subsampleX * subsampleY + 2);
    return (uint64_t{blockWidth} * samplesPerBlock() * bitsPerSample + 7) / 8;
}

uint64_t TiffLayout::blockBytes(uint64_t rows) const {
    return (rows + rowsTogether() - 1) / rowsTogether() * blockRowBytes();
}

std::string Describe(const TiffLayout &layout) {
    std::string text = std::to_string(layout.bitsPerSample) + "-bit " +
                       SampleFormatName(layout.sampleFormat) + " " + PhotometricName(layout) +
                       ", " + std::to_string(layout.samplesPerPixel) +
                       (layout.samplesPerPixel == 1 ? " sample" : " samples") + " per pixel";
    if (layout.extraSamples()) text += " (" + std::to_string(layout.extraSamples()) + " extra)";
    if (layout.subsampled())
        text += ", subsampled " + std::to_string(layout.subsampleX) + "x" +
                std::to_string(layout.subsampleY) + (layout.separate ? " in separate planes" : "");
    return text;
}

std::string SampleFormatName(uint16_t format) {
    switch (format) {
        case SAMPLEFORMAT_UINT:
            return "unsigned";
        case SAMPLEFORMAT_INT:
            return "signed";
        case SAMPLEFORMAT_IEEEFP:
            return "floating-point";
        case SAMPLEFORMAT_VOID:
            return "untyped";
        case SAMPLEFORMAT_COMPLEXINT:
            return "complex integer";
        case SAMPLEFORMAT_COMPLEXIEEEFP:
            return "complex floating-point";
        default:
            return "sample format " + std::to_string(format);
    }
}

std::string CompressionName(uint16_t compression) {
    const TIFFCodec *codec = TIFFFindCODEC(compression);
    if (codec && codec->name) return codec->name;
    // Schemes that other programs write and libtiff does not know.
    switch (compression) {
        case 33003:
        case 33005:
        case 34712:
            return "JPEG 2000";
        case 34892:
            return "lossy JPEG";
        case 50002:
            return "JPEG XL";
        default:
            return "compression " + std::to_string(compression);
    }
}

// What libtiff says of a page, through the handlers of each of its
// handles (so that pages read at once on other threads keep their own):
// the first few errors and warnings, kept instead of printed.
struct TiffPage::Messages {
    Messages() = default;
    Messages(const Messages &) = delete;
    Messages &operator=(const Messages &) = delete;

    struct Kept {
        std::vector<std::string> texts;
        size_t dropped = 0;
    };

    // " (libtiff: first; second; ...)" of its errors, else of its warnings,
    // or nothing when libtiff said nothing.
    std::string Text() const {
        const Kept &kept = errors.texts.empty() ? warnings : errors;
        if (kept.texts.empty()) return "";
        std::string text = " (libtiff: ";
        for (size_t i = 0; i < kept.texts.size(); ++i) text += (i ? "; " : "") + kept.texts[i];
        if (kept.dropped) text += "; and " + std::to_string(kept.dropped) + " more";
        return text + ")";
    }

    static constexpr size_t kKept = 6;  // a damaged file can give thousands

    static void Keep(Kept &kept, const char *module, const char *format, va_list arguments) {
        if (kept.texts.size() == kKept) {
            ++kept.dropped;
            return;
        }
        char text[512];
        std::vsnprintf(text, sizeof text, format, arguments);
        kept.texts.push_back(module && *module ? std::string(module) + ": " + text : text);
    }
    static int KeepError(TIFF *, void *messages, const char *module, const char *format,
                         va_list arguments) {
        Keep(static_cast<Messages *>(messages)->errors, module, format, arguments);
        return 1;
    }
    static int KeepWarning(TIFF *, void *messages, const char *module, const char *format,
                           va_list arguments) {
        Keep(static_cast<Messages *>(messages)->warnings, module, format, arguments);
        return 1;
    }
    TiffHandlers handlers() { return {&KeepError, &KeepWarning, this}; }

    Kept errors, warnings;
};

// A libtiff handle at the page, for one thread at a time, with what libtiff
// says through it and the buffers of its reads.
struct TiffPage::Reader {
    Messages messages;  // outlives the handle
    Handle tiff{nullptr, &TIFFClose};
    std::vector<uint8_t> block;  // one strip, tile or row as libtiff decodes it
    std::vector<uint8_t> held;   // what the file holds of the cut block's rows
};

TiffFile::TiffFile(InputFile file)
    : name_(file.name()), file_(std::move(file)), input_(file_->Seekable()) {}

TiffFile::TiffFile(std::string name, std::span<const uint8_t> bytes)
    : name_(std::move(name)), input_(bytes) {}

TiffPage::TiffPage(std::shared_ptr<TiffFile> file, int32_t page)
    : file_(std::move(file)), page_(page), main_(std::make_unique<Reader>()) {
    Open();
}

TiffPage::~TiffPage() = default;

TIFF *TiffPage::tags() const { return main_->tiff.get(); }

void TiffPage::Throw(const std::string &what, const Messages *libtiff) const {
    throw Failure("TIFF image '" + name() + "' " + what + (libtiff ? libtiff->Text() : ""));
}
void TiffPage::Fail(const std::string &what) const { Throw(what, &main_->messages); }
void TiffPage::Fail(const Reader &reader, const std::string &what) const {
    Throw(what, &reader.messages);
}
void TiffPage::Refuse(const std::string &what) const { Throw(what, nullptr); }
std::string TiffPage::Page() const { return "page " + std::to_string(page_); }
int32_t TiffPage::Pages() const {
    return static_cast<int32_t>(std::min<tdir_t>(TIFFNumberOfDirectories(tags()),
                                                 std::numeric_limits<int32_t>::max()));
}

void TiffPage::Open() {
    // Strips and tiles are read into libtiff's buffer one at a time, not
    // from a mapping of the whole file, whose pages would count against the
    // memory that the bands keep small.
    TIFF *const tiff = file_->input().Open(name(), false, main_->messages.handlers());
    main_->tiff.reset(tiff);
    if (!tiff) Fail("cannot be read");
    if (page_ > 1 && !TIFFSetDirectory(tiff, static_cast<tdir_t>(page_ - 1))) {
        const tdir_t pages = TIFFNumberOfDirectories(tiff);
        if (static_cast<uint64_t>(page_) > pages)
            throw Failure("TIFF image '" + name() + "' has " + std::to_string(pages) +
                          (pages == 1 ? " page" : " pages") + "; there is no page " +
                          std::to_string(page_));
        Fail(Page() + " cannot be read");
    }
    layout_ = ReadLayout(tiff);
    idle_.push_back(main_.get());
}

void TiffPage::DecodeJpegAsRgb() {
    jpegRgb_ = true;
    if (!TIFFSetField(tags(), TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB))
        Fail(Page() + " holds " + Describe(layout_) + ", which libtiff cannot convert to RGB");
}

void TiffPage::Prepare(std::vector<uint16_t> samples, int64_t bandPixels) {
    samples_ = std::move(samples);
    if (!TIFFIsCODECConfigured(layout_.compression))
        Refuse(Page() + " is compressed with " + CompressionName(layout_.compression) +
               ", which is not built into the libtiff that rowdecode uses");
    // One strip or tile is decoded at a time; its buffer stays within what
    // libtiff's sizes and the job's indices take.
    const char *const blocks = layout_.tiled ? "tiles" : "strips";
    const std::string size =
        std::to_string(layout_.blockWidth) + "x" + std::to_string(layout_.blockHeight);
    if (layout_.blockWidth == 0 || layout_.blockHeight == 0)
        Refuse(Page() + " has " + blocks + " of " + size + " pixels");
    if (layout_.blockBytes(layout_.blockHeight) > kInt32Max)
        Refuse(Page() + " has " + blocks + " of " + size + " pixels, beyond 2147483647 bytes each");

    // Strips taller than a band are read a row at a time (subsampled YCbCr
    // a row of subsampling blocks at a time), where the rows as libtiff
    // reads them hold the samples as their strip does. libtiff's rows of
    // subsampled YCbCr are its blocks' rows cut into subsampleY parts, which
    // the last rows of a page whose height is no multiple of it do not fill.
    const uint32_t together = layout_.rowsTogether();
    if (!layout_.tiled &&
        layout_.blockHeight >
            static_cast<uint32_t>(CanvasRows(static_cast<int32_t>(layout_.width), bandPixels)) &&
        static_cast<uint64_t>(TIFFScanlineSize64(tags())) * together ==
            layout_.blockRowBytes() &&
        layout_.blockHeight % together == 0 && layout_.height % together == 0)
        for (size_t group = 0; group < (layout_.separate ? samples_.size() : 1); ++group)
            rowReaders_.push_back(OpenReader(true));
    cut_ = FindCutBlock();
}

// The page again through a handle of its own. A `mapped` one reads through
// a mapping of the file: a strip that libtiff reads a row at a time is held
// only as far as it has been read (and only until Read gives its pages
// back), not copied whole into a buffer.
std::unique_ptr<TiffPage::Reader> TiffPage::OpenReader(bool mapped) {
    auto reader = std::make_unique<Reader>();
    TIFF *const tiff = file_->input().Open(name(), mapped, reader->messages.handlers());
    reader->tiff.reset(tiff);
    if (!tiff || (page_ > 1 && !TIFFSetDirectory(tiff, static_cast<tdir_t>(page_ - 1))) ||
        (jpegRgb_ && !TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB)))
        Fail(*reader, Page() + " cannot be read");
    return reader;
}

// A reader of blocks that no other thread holds: an idle one, or one more.
TiffPage::Reader &TiffPage::TakeReader() {
    const std::lock_guard hold(readersLock_);
    if (idle_.empty()) return *more_.emplace_back(OpenReader(false));
    Reader *const reader = idle_.back();
    idle_.pop_back();
    return *reader;
}

void TiffPage::GiveBack(Reader &reader) {
    const std::lock_guard hold(readersLock_);
    idle_.push_back(&reader);
}

int32_t TiffPage::rowsPerBlock() const { return static_cast<int32_t>(RowsReadTogether()); }

int64_t TiffPage::blockBytes() const {
    return static_cast<int64_t>(layout_.blockBytes(RowsReadTogether()));
}

// One strip or tile of a group of samples stored together, or the rows of
// a strip that are read together, and where it lies in the page.
struct TiffPage::Block {
    size_t group;     // of samples stored apart: a plane, or all samples interleaved
    uint16_t sample;  // the sample of the plane; 0 when interleaved
    uint32_t index;   // of the strip or tile
    uint64_t x, y;    // the page's pixel of its top-left corner
    uint64_t rows;    // of the page's rows that it holds
    uint32_t columns;
};

uint32_t TiffPage::RowsReadTogether() const {
    return rowReaders_.empty() ? layout_.blockHeight : layout_.rowsTogether();
}

TiffPage::Block TiffPage::BlockAt(size_t group, uint64_t x, uint64_t y) const {
    const TiffLayout &layout = layout_;
    const auto sample = static_cast<uint16_t>(layout.separate ? samples_[group] : 0);
    const auto bx = static_cast<uint32_t>(x), by = static_cast<uint32_t>(y);
    return {group,
            sample,
            layout.tiled ? TIFFComputeTile(tags(), bx, by, 0, sample)
                         : TIFFComputeStrip(tags(), by, sample),
            x,
            y,
            std::min<uint64_t>(RowsReadTogether(), layout.height - y),
            static_cast<uint32_t>(std::min<uint64_t>(layout.blockWidth, layout.width - x))};
}

bool TiffPage::LeftOut(uint32_t index) const {
    return TIFFGetStrileOffset(tags(), index) == 0 && TIFFGetStrileByteCount(tags(), index) == 0;
}

// "page 2: strip 7", counted from 1 as pages are.
std::string TiffPage::BlockName(uint32_t index) const {
    return Page() + ": " + (layout_.tiled ? "tile " : "strip ") +
           std::to_string(uint64_t{index} + 1);
}

// A block that cannot be decoded, with what may be behind it: libtiff's
// JPEG codec decodes 12-bit samples only where it was built for them, and
// says no more than libjpeg does.
void TiffPage::FailToDecode(const Reader &reader, uint32_t index, const std::string &what) const {
    std::string text = BlockName(index) + " cannot be decoded" + what;
    if (layout_.compression == COMPRESSION_JPEG && layout_.bitsPerSample != 8)
        text += ": " + std::to_string(layout_.bitsPerSample) +
                "-bit JPEG, which the libtiff that rowdecode uses may not be built for";
    Fail(reader, text);
}

// Into the reader's buffer: the whole strip or tile, or, by the row reader
// of its group, its rows one at a time.
void TiffPage::DecodeBlock(Reader &reader, const Block &block) const {
    const TiffLayout &layout = layout_;
    TIFF *const tiff = reader.tiff.get();
    uint8_t *const to = reader.block.data();
    if (!rowReaders_.empty()) {
        const size_t scanlineBytes = layout.blockRowBytes() / layout.rowsTogether();
        for (uint32_t r = 0; r < block.rows; ++r)
            if (TIFFReadScanline(tiff, to + r * scanlineBytes, static_cast<uint32_t>(block.y + r),
                                 block.sample) < 0)
                FailToDecode(reader, block.index, " at row " + std::to_string(block.y + r));
        return;
    }
    const auto size = static_cast<tmsize_t>(reader.block.size());
    const tmsize_t got = layout.tiled ? TIFFReadEncodedTile(tiff, block.index, to, size)
                                      : TIFFReadEncodedStrip(tiff, block.index, to, size);
    if (got < 0) FailToDecode(reader, block.index, "");
    const uint64_t needed = layout.blockBytes(block.rows);
    if (static_cast<uint64_t>(got) < needed)
        Fail(reader, BlockName(block.index) + " decodes to " + std::to_string(got) +
             " bytes, short of the " + std::to_string(needed) + " that its rows need");
}

// The uncompressed block of a sample that Read reads whose bytes, as the
// page gives them, run to the end of the file or past it, and whose pixels
// need more than the file holds from its offset on: what a copy or a write
// broken off leaves of a file whose directory comes first.
std::optional<TiffPage::CutBlock> TiffPage::FindCutBlock() const {
    const TiffLayout &layout = layout_;
    if (layout.compression != COMPRESSION_NONE) return std::nullopt;
    TIFF *const tiff = tags();
    const uint64_t size = file_->input().size();
    const uint32_t blocks = layout.tiled ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    const uint32_t perPlane = blocks / (layout.separate ? layout.samplesPerPixel : 1);
    for (uint32_t index = 0; index < blocks; ++index) {
        const uint64_t offset = TIFFGetStrileOffset(tiff, index);
        if (offset > size || TIFFGetStrileByteCount(tiff, index) < size - offset ||
            (layout.separate &&
             std::find(samples_.begin(), samples_.end(), index / perPlane) == samples_.end()))
            continue;
        const uint64_t top = uint64_t{index % perPlane} * layout.blockHeight;
        const uint64_t needed = layout.blockBytes(
            layout.tiled ? layout.blockHeight
                         : std::min<uint64_t>(layout.blockHeight, layout.height - top));
        if (needed > size - offset) return CutBlock{index, size - offset, needed};
    }
    return std::nullopt;
}

std::optional<std::string> TiffPage::CutShortWarning() const {
    if (!cut_) return std::nullopt;
    return BlockName(cut_->index) +
           " is cut short by the end of the file: " + std::to_string(cut_->needed - cut_->held) +
           " of its " + std::to_string(cut_->needed) +
           " bytes are missing, and the pixels of those bytes are black";
}

// Into the reader's buffer: the rows of the cut block that `block` takes (the whole
// block, or those that a row reader reads together), decoded by libtiff
// from what the file holds of them with zeros for the bytes that it lacks;
// the pixels of those bytes into `missing`, by their row in the band that
// starts at page row firstRow.
void TiffPage::DecodeCutBlock(Reader &reader, const Block &block, uint32_t firstRow,
                              std::vector<PixelRun> &missing) const {
    const TiffLayout &layout = layout_;
    const uint64_t top = layout.tiled ? block.y : block.y / layout.blockHeight * layout.blockHeight;
    const uint64_t from = layout.blockBytes(block.y - top);
    const uint64_t length = layout.blockBytes(layout.tiled ? layout.blockHeight : block.rows);
    const uint64_t held = cut_->held > from ? std::min(cut_->held - from, length) : 0;
    TIFF *const tiff = reader.tiff.get();
    reader.held.assign(length, 0);
    if (held && file_->input().ReadAt(TIFFGetStrileOffset(tiff, block.index) + from,
                                      reader.held.data(), held) != static_cast<int64_t>(held))
        Fail(reader, BlockName(block.index) + " cannot be read");
    // libtiff takes the bytes as it takes those of any uncompressed block:
    // bits in the page's fill order, samples in its byte order.
    if (!TIFFReadFromUserBuffer(tiff, block.index, reader.held.data(),
                                static_cast<tmsize_t>(length), reader.block.data(),
                                static_cast<tmsize_t>(length)))
        FailToDecode(reader, block.index, "");
    if (held == length) return;
    // The first byte missing lies in a row of rowsTogether() rows: the
    // pixels of that row from the one that the byte belongs to on are
    // missing, and every row after it.
    const uint64_t together = layout.rowsTogether();
    const uint64_t group = held / layout.blockRowBytes(), into = held % layout.blockRowBytes();
    const uint64_t column =
        layout.subsampled()
            ? into / (uint64_t{layout.subsampleX} * layout.subsampleY + 2) * layout.subsampleX
            : into * 8 / (uint64_t{layout.bitsPerSample} * layout.samplesPerBlock());
    for (uint64_t r = group * together; r < block.rows; ++r) {
        const uint64_t first = r < (group + 1) * together ? column : 0;
        if (first < block.columns)
            missing.push_back({static_cast<int32_t>(block.y - firstRow + r),
                               static_cast<int32_t>(block.x + first),
                               static_cast<int32_t>(block.columns - first)});
    }
}

// The reader's block's samples into the band's planes, rows `rowBytes` apart, the band
// starting at page row firstRow.
void TiffPage::CopyBlock(const Reader &reader, const Block &block, uint32_t firstRow,
                         size_t rowBytes, std::vector<std::vector<uint8_t>> &planes) const {
    const TiffLayout &layout = layout_;
    const uint32_t width = layout.width;
    const uint64_t at = (block.y - firstRow) * width + block.x;
    if (layout.subsampled()) {
        uint8_t *const to[3] = {planes[0].data(), planes[1].data(), planes[2].data()};
        ExpandSubsampled(reader.block.data(), layout.blockWidth, layout.subsampleX, layout.subsampleY,
                         block.columns, static_cast<uint32_t>(block.rows), to, width, at);
        return;
    }
    const size_t first = layout.separate ? block.group : 0;
    const size_t end = layout.separate ? block.group + 1 : planes.size();
    for (uint64_t r = 0; r < block.rows; ++r) {
        const uint8_t *row = reader.block.data() + r * layout.blockRowBytes();
        const uint64_t bandRow = block.y - firstRow + r;
        for (size_t p = first; p < end; ++p)
            CopySamples(row, layout.separate ? 0 : samples_[p], layout.samplesPerBlock(),
                        planes[p].data() + bandRow * rowBytes, block.x, block.columns,
                        SampleBits(layout));
    }
}

// Whether `block` is read after `before` by the same reader: the rows of a
// strip read a row at a time follow each other through the row reader of
// their group, and tiles of bits that do not fill their last byte share it
// with the next across.
bool TiffPage::ReadInTurn(const Block &before, const Block &block) const {
    if (!rowReaders_.empty()) return before.group == block.group;
    return layout_.tiled && uint64_t{layout_.blockWidth} * SampleBits(layout_) % 8 != 0 &&
           before.group == block.group && before.y == block.y;
}

// The blocks, one after another through `reader`, into their places in the
// planes; the pixels that a cut block lacks into `missing`.
void TiffPage::ReadBlocks(Reader &reader, std::span<const Block> blocks, uint32_t firstRow,
                          size_t rowBytes, std::vector<std::vector<uint8_t>> &planes,
                          std::vector<PixelRun> &missing) const {
    reader.block.resize(layout_.blockBytes(RowsReadTogether()));
    for (const Block &block : blocks) {
        if (cut_ && block.index == cut_->index)
            DecodeCutBlock(reader, block, firstRow, missing);
        else
            DecodeBlock(reader, block);
        CopyBlock(reader, block, firstRow, rowBytes, planes);
    }
}

void TiffPage::Read(uint32_t firstRow, uint32_t rowCount, std::vector<std::vector<uint8_t>> &planes,
                    std::vector<PixelRun> &missing, TaskPool &pool) {
    const TiffLayout &layout = layout_;
    const uint32_t bits = SampleBits(layout);
    const size_t rowBytes = (size_t{layout.width} * bits + 7) / 8;
    planes.resize(samples_.size());
    for (std::vector<uint8_t> &plane : planes) plane.assign(rowBytes * rowCount, 0);
    missing.clear();
    // The band's blocks in the order of the page, in runs that one reader
    // reads in turn.
    std::vector<Block> blocks;
    std::vector<size_t> runs;  // where each run starts in blocks
    const uint64_t end = uint64_t{firstRow} + rowCount;
    for (size_t group = 0; group < (layout.separate ? samples_.size() : 1); ++group)
        for (uint64_t y = firstRow; y < end; y += RowsReadTogether())
            for (uint64_t x = 0; x < layout.width; x += layout.blockWidth) {
                const Block block = BlockAt(group, x, y);
                if (LeftOut(block.index)) continue;
                if (blocks.empty() || !ReadInTurn(blocks.back(), block)) runs.push_back(blocks.size());
                blocks.push_back(block);
            }
    runs.push_back(blocks.size());

    // Every run is read, but those after one that failed; the failure of
    // the first run that failed is thrown.
    const size_t count = runs.size() - 1;
    std::vector<std::exception_ptr> failures(count);
    std::atomic<size_t> firstFailed{count};
    std::mutex missingLock;
    pool.ParallelFor(count, [&](size_t run) {
        if (run > firstFailed.load()) return;
        Reader *taken = nullptr;
        try {
            if (rowReaders_.empty()) taken = &TakeReader();
            Reader &reader = taken ? *taken : *rowReaders_[blocks[runs[run]].group];
            std::vector<PixelRun> cut;
            ReadBlocks(reader, std::span(blocks).subspan(runs[run], runs[run + 1] - runs[run]),
                       firstRow, rowBytes, planes, cut);
            if (!cut.empty()) {
                const std::lock_guard hold(missingLock);
                missing.insert(missing.end(), cut.begin(), cut.end());
            }
        } catch (...) {
            // The reader keeps libtiff's messages of this failure, which
            // belong to no other block: it reads no more.
            taken = nullptr;
            failures[run] = std::current_exception();
            for (size_t first = firstFailed.load();
                 run < first && !firstFailed.compare_exchange_weak(first, run);) {
            }
        }
        if (taken) GiveBack(*taken);
    });
    if (firstFailed.load() < count) std::rethrow_exception(failures[firstFailed.load()]);
    file_->input().DropMappedPages();
    ToNativeOrder(layout, planes);
}

}  // namespace rowdecode::cli
