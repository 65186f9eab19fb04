#include "pipeline/tiff_reader.h"

#include <tiffio.h>

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "errors.h"

namespace rowdecode::cli {
namespace {

constexpr uint64_t kInt32Max = std::numeric_limits<int32_t>::max();

// libtiff reports through process-wide handlers. While a collector is alive
// they keep the first few messages in it instead of printing them.
class LibtiffMessages {
public:
    LibtiffMessages()
        : previousError_(TIFFSetErrorHandler(&Keep)), previousWarning_(TIFFSetWarningHandler(&Keep)) {
        active_ = this;
    }
    ~LibtiffMessages() {
        active_ = nullptr;
        TIFFSetErrorHandler(previousError_);
        TIFFSetWarningHandler(previousWarning_);
    }
    LibtiffMessages(const LibtiffMessages &) = delete;
    LibtiffMessages &operator=(const LibtiffMessages &) = delete;

    // " (libtiff: first; second; ...)", or nothing when libtiff said nothing.
    std::string Text() const {
        if (kept_.empty()) return "";
        std::string text = " (libtiff: ";
        for (size_t i = 0; i < kept_.size(); ++i) text += (i ? "; " : "") + kept_[i];
        if (dropped_) text += "; and " + std::to_string(dropped_) + " more";
        return text + ")";
    }

private:
    static constexpr size_t kKept = 6;  // a damaged file can give thousands

    static void Keep(const char *module, const char *format, va_list arguments) {
        if (!active_) return;
        if (active_->kept_.size() == kKept) {
            ++active_->dropped_;
            return;
        }
        char text[512];
        std::vsnprintf(text, sizeof text, format, arguments);
        active_->kept_.push_back(module && *module ? std::string(module) + ": " + text : text);
    }

    static inline LibtiffMessages *active_ = nullptr;
    TIFFErrorHandler previousError_;
    TIFFErrorHandler previousWarning_;
    std::vector<std::string> kept_;
    size_t dropped_ = 0;
};

// The tags that say how a page's pixels are stored.
struct Layout {
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t photometric = 0xFFFF;  // none given
    uint16_t bitsPerSample = 1;
    uint16_t samplesPerPixel = 1;
    uint16_t extraSamples = 0;      // of samplesPerPixel: alpha and the like
    uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    uint16_t inkSet = INKSET_CMYK;
    bool separate = false;          // one plane per sample, else samples interleaved
    bool tiled = false;
    uint32_t blockWidth = 0;        // a tile, or a strip of the image's width
    uint32_t blockHeight = 0;

    int colourSamples() const { return samplesPerPixel - extraSamples; }
    uint32_t samplesPerBlock() const { return separate ? 1 : samplesPerPixel; }
    uint64_t blockRowBytes() const {
        return (uint64_t{blockWidth} * samplesPerBlock() * bitsPerSample + 7) / 8;
    }
};

Layout ReadLayout(TIFF *tiff) {
    Layout layout;
    uint16_t planarConfig = PLANARCONFIG_CONTIG;
    uint16_t *extraTypes = nullptr;
    uint32_t rowsPerStrip = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &layout.width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &layout.height);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &layout.photometric);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &layout.bitsPerSample);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &layout.samplesPerPixel);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &layout.extraSamples, &extraTypes);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &layout.sampleFormat);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &layout.inkSet);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planarConfig);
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
    return layout;
}

std::string PhotometricName(const Layout &layout) {
    switch (layout.photometric) {
    case PHOTOMETRIC_MINISWHITE: return "min-is-white grey";
    case PHOTOMETRIC_MINISBLACK: return "min-is-black grey";
    case PHOTOMETRIC_RGB: return "RGB";
    case PHOTOMETRIC_PALETTE: return "palette";
    case PHOTOMETRIC_MASK: return "transparency mask";
    case PHOTOMETRIC_SEPARATED:
        return std::string(layout.inkSet == INKSET_CMYK ? "CMYK" : "non-CMYK") +
               " separated with " + std::to_string(layout.colourSamples()) + " inks";
    case PHOTOMETRIC_YCBCR: return "YCbCr";
    case PHOTOMETRIC_CIELAB: return "CIE L*a*b*";
    case PHOTOMETRIC_ICCLAB: return "ICC L*a*b*";
    case PHOTOMETRIC_ITULAB: return "ITU L*a*b*";
    case PHOTOMETRIC_CFA: return "colour filter array";
    case PHOTOMETRIC_LOGL: return "LogL";
    case PHOTOMETRIC_LOGLUV: return "LogLuv";
    case 0xFFFF: return "pixels with no photometric interpretation";
    default: return "photometric interpretation " + std::to_string(layout.photometric);
    }
}

std::string SampleFormatName(uint16_t format) {
    switch (format) {
    case SAMPLEFORMAT_UINT: return "unsigned";
    case SAMPLEFORMAT_INT: return "signed";
    case SAMPLEFORMAT_IEEEFP: return "floating-point";
    case SAMPLEFORMAT_VOID: return "untyped";
    case SAMPLEFORMAT_COMPLEXINT: return "complex integer";
    case SAMPLEFORMAT_COMPLEXIEEEFP: return "complex floating-point";
    default: return "sample format " + std::to_string(format);
    }
}

// "8-bit unsigned YCbCr, 3 samples per pixel", for messages.
std::string Describe(const Layout &layout) {
    std::string text = std::to_string(layout.bitsPerSample) + "-bit " +
                       SampleFormatName(layout.sampleFormat) + " " + PhotometricName(layout) + ", " +
                       std::to_string(layout.samplesPerPixel) +
                       (layout.samplesPerPixel == 1 ? " sample" : " samples") + " per pixel";
    if (layout.extraSamples) text += " (" + std::to_string(layout.extraSamples) + " extra)";
    return text;
}

// How the page's colour samples become the planes of a mode.
struct Kind {
    PixelMode mode;
    int32_t sampleBytes;
    bool invert = false;    // every byte b becomes 255 - b (bits and 16-bit samples alike)
    bool signedAb = false;  // Lab: a* and b* are signed bytes, not offset by 128
};

// The kinds the command decodes; nothing for any other.
std::optional<Kind> Classify(const Layout &layout) {
    const uint16_t bits = layout.bitsPerSample;
    const bool whole = layout.sampleFormat == SAMPLEFORMAT_UINT;
    const bool bytes = whole && (bits == 8 || bits == 16);
    const bool floats = layout.sampleFormat == SAMPLEFORMAT_IEEEFP && bits == 32;
    const int colours = layout.colourSamples();
    switch (layout.photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK: {
        const bool white = layout.photometric == PHOTOMETRIC_MINISWHITE;
        if (colours != 1) break;
        // A set bit is black to the job: as min-is-white stores it.
        if (whole && bits == 1) return Kind{PixelMode::Bitmap, 1, !white};
        if (bytes) return Kind{PixelMode::Grey, bits / 8, white};
        if (floats && !white) return Kind{PixelMode::GreyFloat, 4};
        break;
    }
    case PHOTOMETRIC_RGB:
        if (colours != 3) break;
        if (bytes) return Kind{PixelMode::Rgb, bits / 8};
        if (floats) return Kind{PixelMode::RgbFloat, 4};
        break;
    case PHOTOMETRIC_PALETTE:
        if (colours == 1 && whole && (bits == 1 || bits == 2 || bits == 4 || bits == 8))
            return Kind{PixelMode::Indexed, 1};
        break;
    case PHOTOMETRIC_SEPARATED:
        // The planes hold the complement of the ink coverage that TIFF stores.
        if (colours == 4 && layout.inkSet == INKSET_CMYK && whole && bits == 8)
            return Kind{PixelMode::Cmyk, 1, true};
        break;
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
        if (colours == 3 && whole && bits == 8)
            return Kind{PixelMode::Lab, 1, false, layout.photometric == PHOTOMETRIC_CIELAB};
        break;
    }
    return std::nullopt;
}

// The byte that the Lab decoder reads back as the whole number a (for a*
// or b*): it takes a byte v as v - 127.5 cut toward zero, so 128 + a for a
// from 0 up and 127 + a below; -128, which it cannot give, becomes -127.
uint8_t LabAxisByte(int a) { return static_cast<uint8_t>(a >= 0 ? a + 128 : std::max(a + 127, 0)); }

// Stored a* or b* bytes made into those of the job.
void ConvertLabAxis(std::vector<uint8_t> &plane, bool signedAb) {
    uint8_t table[256];
    for (int stored = 0; stored < 256; ++stored)
        table[stored] = LabAxisByte(signedAb ? static_cast<int8_t>(stored) : stored - 128);
    for (uint8_t &b : plane) b = table[b];
}

// Sample `index` of samples of `bits` bits (1, 2 or 4), most significant
// bit first.
unsigned SubByteSample(const uint8_t *samples, uint64_t index, uint32_t bits) {
    const uint64_t bit = index * bits;
    return (samples[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
}

// Copies `count` samples of `bits` bits (1, 2, 4, 8, 16 or 32) from every
// `stride`th sample of `from`, starting with sample `first`, into the
// consecutive samples of `to` from sample `at` on. Sub-byte samples lie most
// significant bit first and are ORed into `to`, which starts out zero.
void CopySamples(const uint8_t *from, uint64_t first, uint32_t stride, uint8_t *to, uint64_t at,
                 uint32_t count, uint32_t bits) {
    uint32_t i = 0;
    if (stride == 1 && first * bits % 8 == 0 && at * bits % 8 == 0) {
        const uint64_t bytes = uint64_t{count} * bits / 8;  // whole bytes, any partial one below
        std::memcpy(to + at * bits / 8, from + first * bits / 8, bytes);
        i = static_cast<uint32_t>(bytes * 8 / bits);
    }
    for (; i < count; ++i) {
        const uint64_t source = first + uint64_t{i} * stride, target = (at + i) * bits;
        if (bits >= 8) {
            std::memcpy(to + target / 8, from + source * bits / 8, bits / 8);
        } else {
            const unsigned value = SubByteSample(from, source, bits);
            to[target / 8] |= static_cast<uint8_t>(value << (8 - bits - target % 8));
        }
    }
}

// Palette indices of `bits` bits in rows padded to whole bytes, one byte each.
std::vector<uint8_t> WidenIndices(const std::vector<uint8_t> &padded, uint32_t width,
                                  uint32_t height, uint32_t bits) {
    if (bits == 8) return padded;
    const size_t rowBytes = (size_t{width} * bits + 7) / 8;
    std::vector<uint8_t> indices(size_t{width} * height);
    for (size_t y = 0; y < height; ++y)
        for (size_t x = 0; x < width; ++x)
            indices[y * width + x] = static_cast<uint8_t>(SubByteSample(&padded[y * rowBytes], x, bits));
    return indices;
}

}  // namespace

struct TiffReader::Source {
    std::string path;
    int32_t page;
    LibtiffMessages messages;  // declared before the handle, so it outlives it
    std::unique_ptr<TIFF, void (*)(TIFF *)> tiff{nullptr, &TIFFClose};
    Layout layout;
    Kind kind{};
    std::vector<uint8_t> palette;

    Source(const std::string &path, int32_t page);

    [[noreturn]] void Fail(const std::string &what) const {
        throw Failure("TIFF image '" + path + "' " + what + messages.Text());
    }
    std::string Page() const { return "page " + std::to_string(page); }
    const ModeInfo &Mode() const { return AllModes()[static_cast<size_t>(kind.mode)]; }

    std::vector<uint8_t> block;                 // one strip or tile as libtiff decodes it
    std::vector<std::vector<uint8_t>> samples;  // a band's colour samples, one plane each

    std::vector<uint8_t> ColourTable() const;
    void ReadColourSamples(uint32_t firstRow, uint32_t rows);
    void ToJobPlanes(uint32_t rows, PlanarImage &band);
};

TiffReader::Source::Source(const std::string &path_, int32_t page_) : path(path_), page(page_) {
    // "m": read with read(2), not a mapping of the whole file, whose pages
    // would count against the memory that the bands keep small.
    tiff.reset(TIFFOpen(path.c_str(), "rm"));
    if (!tiff) Fail("cannot be read");
    if (page > 1 && !TIFFSetDirectory(tiff.get(), static_cast<tdir_t>(page - 1))) {
        const tdir_t pages = TIFFNumberOfDirectories(tiff.get());
        if (static_cast<uint64_t>(page) > pages)
            throw Failure("TIFF image '" + path + "' has " + std::to_string(pages) +
                          (pages == 1 ? " page" : " pages") + "; there is no page " +
                          std::to_string(page));
        Fail(Page() + " cannot be read");
    }
    layout = ReadLayout(tiff.get());
    const std::optional<Kind> found = Classify(layout);
    if (!found)
        Fail(Page() + " holds " + Describe(layout) +
             ", which rowdecode does not decode (see rowdecode --help)");
    kind = *found;

    if (layout.width == 0 || layout.height == 0 || layout.width > kInt32Max ||
        layout.height > kInt32Max)
        Fail(Page() + " is " + std::to_string(layout.width) + "x" + std::to_string(layout.height) +
             " pixels; a side takes 1 to 2147483647");
    try {
        PlaneBytes(Mode(), kind.sampleBytes, static_cast<int32_t>(layout.width),
                   static_cast<int32_t>(layout.height));
    } catch (const Failure &e) {
        Fail(Page() + ": " + e.what());
    }
    // One strip or tile is decoded at a time; its buffer stays within what
    // libtiff's sizes and the job's indices take.
    const uint64_t rowBytes = layout.blockRowBytes();
    const char *const block = layout.tiled ? "tiles" : "strips";
    if (layout.blockWidth == 0 || layout.blockHeight == 0)
        Fail(Page() + " has " + block + " of " + std::to_string(layout.blockWidth) + "x" +
             std::to_string(layout.blockHeight) + " pixels");
    if (rowBytes > kInt32Max / layout.blockHeight)
        Fail(Page() + " has " + block + " of " + std::to_string(layout.blockWidth) + "x" +
             std::to_string(layout.blockHeight) + " pixels, beyond 2147483647 bytes each");
    if (kind.mode == PixelMode::Indexed) palette = ColourTable();
}

// The 16-bit colour map as the job's table: the high byte of every entry,
// zero past the map's 2^bits entries.
std::vector<uint8_t> TiffReader::Source::ColourTable() const {
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (!TIFFGetField(tiff.get(), TIFFTAG_COLORMAP, &red, &green, &blue))
        Fail(Page() + " is a palette image without a colour map");
    std::vector<uint8_t> table(kPaletteBytes);
    for (size_t k = 0; k < (size_t{1} << layout.bitsPerSample); ++k) {
        table[k] = static_cast<uint8_t>(red[k] >> 8);
        table[256 + k] = static_cast<uint8_t>(green[k] >> 8);
        table[512 + k] = static_cast<uint8_t>(blue[k] >> 8);
    }
    return table;
}

// Rows firstRow .. firstRow + rows - 1 of the page's colour samples, one
// plane each, in the file's own form: rows of `width` samples of
// bitsPerSample bits, each row padded to a whole byte, 16- and 32-bit samples
// little-endian. firstRow is a multiple of the strip or tile height. Extra
// samples are skipped, and in separate planes not even decoded.
void TiffReader::Source::ReadColourSamples(uint32_t firstRow, uint32_t rowCount) {
    const uint32_t width = layout.width, bits = layout.bitsPerSample;
    const uint64_t end = uint64_t{firstRow} + rowCount;
    const int colours = layout.colourSamples();
    const size_t rowBytes = (size_t{width} * bits + 7) / 8;
    samples.resize(static_cast<size_t>(colours));
    for (std::vector<uint8_t> &plane : samples) plane.assign(rowBytes * rowCount, 0);
    const size_t blockRowBytes = layout.blockRowBytes();
    block.resize(blockRowBytes * layout.blockHeight);
    const auto size = static_cast<tmsize_t>(block.size());
    const char *const blockName = layout.tiled ? "tile " : "strip ";

    for (int group = 0; group < (layout.separate ? colours : 1); ++group)
        for (uint64_t y = firstRow; y < end; y += layout.blockHeight)
            for (uint64_t x = 0; x < width; x += layout.blockWidth) {
                const auto sample = static_cast<uint16_t>(group);
                const auto bx = static_cast<uint32_t>(x), by = static_cast<uint32_t>(y);
                const uint32_t index = layout.tiled ? TIFFComputeTile(tiff.get(), bx, by, 0, sample)
                                                    : TIFFComputeStrip(tiff.get(), by, sample);
                const tmsize_t got =
                    layout.tiled ? TIFFReadEncodedTile(tiff.get(), index, block.data(), size)
                                 : TIFFReadEncodedStrip(tiff.get(), index, block.data(), size);
                const uint64_t rows = std::min<uint64_t>(layout.blockHeight, layout.height - y);
                const auto columns = static_cast<uint32_t>(std::min<uint64_t>(layout.blockWidth, width - x));
                const std::string name = Page() + ": " + blockName + std::to_string(index);
                if (got < 0) Fail(name + " cannot be decoded");
                if (static_cast<uint64_t>(got) < rows * blockRowBytes)
                    Fail(name + " decodes to " + std::to_string(got) + " bytes, short of the " +
                         std::to_string(rows * blockRowBytes) + " that its rows need");
                for (uint64_t r = 0; r < rows; ++r) {
                    const uint8_t *row = block.data() + r * blockRowBytes;
                    const uint64_t bandRow = y - firstRow + r;
                    for (int c = layout.separate ? group : 0; c < (layout.separate ? group + 1 : colours); ++c)
                        CopySamples(row, layout.separate ? 0 : static_cast<uint64_t>(c),
                                    layout.samplesPerBlock(),
                                    samples[static_cast<size_t>(c)].data() + bandRow * rowBytes, x,
                                    columns, bits);
                }
            }

    if constexpr (std::endian::native == std::endian::big)
        if (bits >= 16)
            for (std::vector<uint8_t> &plane : samples)
                for (size_t i = 0; i < plane.size(); i += bits / 8)
                    std::reverse(plane.begin() + static_cast<ptrdiff_t>(i),
                                 plane.begin() + static_cast<ptrdiff_t>(i + bits / 8));
}

// A band's colour samples made into the planes that the kind's mode decodes.
void TiffReader::Source::ToJobPlanes(uint32_t rows, PlanarImage &band) {
    const ModeInfo &mode = Mode();
    band.mode = &mode;
    band.width = static_cast<int32_t>(layout.width);
    band.height = static_cast<int32_t>(rows);
    band.sampleBytes = kind.sampleBytes;
    band.palette = palette;
    for (std::vector<uint8_t> &plane : samples)
        if (kind.invert) InvertBytes(plane);
    switch (kind.mode) {
    case PixelMode::Bitmap:
        band.planes[0] = RepackPaddedBits(
            samples[0], band.width, band.height,
            static_cast<size_t>(PlaneBytes(mode, 1, band.width, band.height)));
        break;
    case PixelMode::Indexed:
        band.planes[0] = WidenIndices(samples[0], layout.width, rows, layout.bitsPerSample);
        break;
    case PixelMode::Lab:
        ConvertLabAxis(samples[1], kind.signedAb);
        ConvertLabAxis(samples[2], kind.signedAb);
        [[fallthrough]];
    default:
        for (size_t p = 0; p < samples.size(); ++p) std::swap(band.planes[p], samples[p]);
    }
}

TiffReader::TiffReader(const std::string &path, int32_t page)
    : source_(std::make_unique<Source>(path, page)) {}

TiffReader::~TiffReader() = default;

const ModeInfo &TiffReader::mode() const { return source_->Mode(); }
int32_t TiffReader::width() const { return static_cast<int32_t>(source_->layout.width); }
int32_t TiffReader::height() const { return static_cast<int32_t>(source_->layout.height); }
int32_t TiffReader::rowsPerBlock() const {
    return static_cast<int32_t>(source_->layout.blockHeight);
}

void TiffReader::Read(int32_t firstRow, int32_t rows, PlanarImage &band) {
    source_->ReadColourSamples(static_cast<uint32_t>(firstRow), static_cast<uint32_t>(rows));
    source_->ToJobPlanes(static_cast<uint32_t>(rows), band);
}

}  // namespace rowdecode::cli
