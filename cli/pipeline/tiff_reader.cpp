#include "pipeline/tiff_reader.h"

#include <tiffio.h>

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include "errors.h"
#include "pipeline/samples.h"
#include "pipeline/tiff_input.h"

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
    uint16_t compression = COMPRESSION_NONE;
    uint16_t alpha = EXTRASAMPLE_UNSPECIFIED;  // the first extra sample's kind
    bool separate = false;          // one plane per sample, else samples interleaved
    bool tiled = false;
    uint32_t blockWidth = 0;        // a tile, or a strip of the image's width
    uint32_t blockHeight = 0;

    int colourSamples() const { return samplesPerPixel - extraSamples; }
    // The first extra sample is alpha when it says so; other extra samples
    // carry nothing that a picture shows.
    bool hasAlpha() const {
        return extraSamples > 0 && (alpha == EXTRASAMPLE_ASSOCALPHA || alpha == EXTRASAMPLE_UNASSALPHA);
    }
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
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &layout.compression);
    if (layout.extraSamples > 0 && extraTypes) layout.alpha = extraTypes[0];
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

// What the command does to a kind's samples before the job reads them.
enum class Conversion {
    None,    // taken as stored
    Widen,   // 2 and 4 bits to bytes (v * 85, v * 17), 12 bits to 16 (v << 4 | v >> 8)
    High16,  // 32-bit whole samples to their high 16 bits
    Lab16,   // 16-bit L*a*b* to the 8-bit encoding of the job
    Half,    // 16-bit floats to 32-bit ones
    Double,  // 64-bit floats to 32-bit ones
    Rgba,    // YCbCr through libtiff's RGBA reading, into 8-bit RGB
};

// How the page's colour samples become the planes of a mode.
struct Kind {
    PixelMode mode;
    int32_t sampleBytes;
    Conversion conversion = Conversion::None;
    bool invert = false;    // every byte b becomes 255 - b (bits and 16-bit samples alike)
    bool signedAb = false;  // Lab: a* and b* are signed, not offset by half their range
};

// Whether a profile of the file describes the colours that the job gives:
// it copies RGB and grey samples (YCbCr once made RGB), but converts the
// others, and min-is-white grey is inverted first.
bool KeepsProfile(const Kind &kind) {
    return kind.mode == PixelMode::Rgb || (kind.mode == PixelMode::Grey && !kind.invert);
}

// The kinds the command decodes; nothing for any other.
std::optional<Kind> Classify(const Layout &layout) {
    const uint16_t bits = layout.bitsPerSample;
    const bool whole = layout.sampleFormat == SAMPLEFORMAT_UINT;
    const bool bytes = whole && (bits == 8 || bits == 16);
    // Floats that the job reads once made 32-bit ones, and whole samples
    // that it reads as 2-byte ones once widened or cut.
    const bool floats = layout.sampleFormat == SAMPLEFORMAT_IEEEFP && (bits == 16 || bits == 32 || bits == 64);
    const Conversion toFloat = bits == 16 ? Conversion::Half : bits == 64 ? Conversion::Double : Conversion::None;
    const bool twoBytes = whole && (bits == 12 || bits == 32);
    const Conversion toTwoBytes = bits == 12 ? Conversion::Widen : Conversion::High16;
    const int colours = layout.colourSamples();
    switch (layout.photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK: {
        const bool white = layout.photometric == PHOTOMETRIC_MINISWHITE;
        if (colours != 1) break;
        // A set bit is black to the job: as min-is-white stores it.
        if (whole && bits == 1) return Kind{PixelMode::Bitmap, 1, Conversion::None, !white};
        if (whole && (bits == 2 || bits == 4)) return Kind{PixelMode::Grey, 1, Conversion::Widen, white};
        if (bytes) return Kind{PixelMode::Grey, bits / 8, Conversion::None, white};
        if (twoBytes) return Kind{PixelMode::Grey, 2, toTwoBytes, white};
        if (floats && !white) return Kind{PixelMode::GreyFloat, 4, toFloat};
        break;
    }
    case PHOTOMETRIC_RGB:
        if (colours != 3) break;
        if (bytes) return Kind{PixelMode::Rgb, bits / 8};
        if (twoBytes) return Kind{PixelMode::Rgb, 2, toTwoBytes};
        if (floats) return Kind{PixelMode::RgbFloat, 4, toFloat};
        break;
    case PHOTOMETRIC_YCBCR:
        // JPEG gives RGB itself; other YCbCr goes through libtiff's RGBA
        // reading, which has no alpha for it.
        if (colours != 3 || layout.extraSamples || !whole || bits != 8) break;
        if (layout.compression == COMPRESSION_JPEG && !layout.separate) return Kind{PixelMode::Rgb, 1};
        return Kind{PixelMode::Rgb, 1, Conversion::Rgba};
    case PHOTOMETRIC_PALETTE:
        if (colours == 1 && whole && (bits == 1 || bits == 2 || bits == 4 || bits == 8))
            return Kind{PixelMode::Indexed, 1};
        break;
    case PHOTOMETRIC_SEPARATED:
        // The planes hold the complement of the ink coverage that TIFF stores.
        if (colours == 4 && layout.inkSet == INKSET_CMYK && bytes)
            return Kind{PixelMode::Cmyk, bits / 8, Conversion::None, true};
        break;
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
        if (colours == 3 && bytes)
            return Kind{PixelMode::Lab, 1, bits == 16 ? Conversion::Lab16 : Conversion::None, false,
                        layout.photometric == PHOTOMETRIC_CIELAB};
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

// A 16-bit sample v rounded to 8 bits: v * 255 / 65535 to the nearest.
uint8_t RoundTo8Bits(unsigned v) { return static_cast<uint8_t>((v * 255 + 32767) / 65535); }

// 16-bit little-endian L*a*b* samples in the 8-bit encoding of the job: L
// (0..65535 for L* 0..100) rounded to 8 bits; a* and b* (in 1/256ths, signed
// or offset by 32768) rounded to whole numbers, at most 127, and made into
// the job's byte of that number.
std::vector<uint8_t> ReduceLab16(const std::vector<uint8_t> &plane, bool lightness, bool signedAb) {
    std::vector<uint8_t> reduced(plane.size() / 2);
    for (size_t i = 0; i < reduced.size(); ++i) {
        const unsigned v = plane[2 * i] | unsigned{plane[2 * i + 1]} << 8;
        const int centred = signedAb ? static_cast<int16_t>(v) : static_cast<int>(v) - 32768;
        reduced[i] = lightness ? RoundTo8Bits(v)
                               : LabAxisByte(std::min((centred + 32768 + 128) / 256 - 128, 127));
    }
    return reduced;
}

// Copies `count` samples of `bits` bits (1, 2, 4, 12 or a multiple of 8)
// from every `stride`th sample of `from`, starting with sample `first`, into
// the consecutive samples of `to` from sample `at` on. Samples that are not
// whole bytes lie most significant bit first and are ORed into `to`, which
// starts out zero.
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
        if (bits % 8 == 0) {
            std::memcpy(to + target / 8, from + source * bits / 8, bits / 8);
        } else {
            const unsigned value = BitsAt(from, source * bits, bits);
            for (uint32_t b = 0; b < bits; ++b)
                if (value >> (bits - 1 - b) & 1u)
                    to[(target + b) / 8] |= static_cast<uint8_t>(0x80u >> ((target + b) % 8));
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
            indices[y * width + x] = static_cast<uint8_t>(BitsAt(&padded[y * rowBytes], x * bits, bits));
    return indices;
}

// A band's samples of a kind that the job does not read as they are, in
// the form that it reads: rows of `width` samples padded to whole bytes in,
// unpadded rows out; 16-bit and wider samples little-endian both ways.
std::vector<uint8_t> Convert(const std::vector<uint8_t> &samples, Conversion conversion,
                             uint32_t bits, size_t width, size_t rows) {
    const size_t count = width * rows, rowBytes = (width * bits + 7) / 8;
    std::vector<uint8_t> out;
    const auto put16 = [&](size_t i, unsigned v) {
        out[2 * i] = static_cast<uint8_t>(v), out[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    };
    const auto putFloat = [&](size_t i, float v) { PutFloat(&out[4 * i], v); };
    const auto word = [&](size_t i, int bytes) {
        uint64_t v = 0;
        for (int b = bytes; b-- > 0;) v = v << 8 | samples[i * bytes + b];
        return v;
    };
    switch (conversion) {
    case Conversion::Widen:
        out.resize(bits == 12 ? 2 * count : count);
        for (size_t y = 0, i = 0; y < rows; ++y)
            for (size_t x = 0; x < width; ++x, ++i) {
                const unsigned v = BitsAt(&samples[y * rowBytes], x * bits, bits);
                if (bits == 12) put16(i, v << 4 | v >> 8);
                else out[i] = static_cast<uint8_t>(v * (bits == 2 ? 85 : 17));
            }
        break;
    case Conversion::High16:
        out.resize(2 * count);
        for (size_t i = 0; i < count; ++i) put16(i, static_cast<unsigned>(word(i, 4) >> 16));
        break;
    case Conversion::Half:
        out.resize(4 * count);
        for (size_t i = 0; i < count; ++i) putFloat(i, HalfToFloat(static_cast<uint16_t>(word(i, 2))));
        break;
    case Conversion::Double:
        out.resize(4 * count);
        for (size_t i = 0; i < count; ++i) putFloat(i, NarrowToFloat(std::bit_cast<double>(word(i, 8))));
        break;
    default:
        throw std::logic_error("no conversion of its own");
    }
    return out;
}

}  // namespace

struct TiffReader::Source {
    std::string path;
    int32_t page;
    std::optional<InputFile> file;  // the file that input reads, when it is not in memory
    TiffInput input;
    LibtiffMessages messages;  // declared before the handles, so it outlives them
    using Handle = std::unique_ptr<TIFF, void (*)(TIFF *)>;
    Handle tiff{nullptr, &TIFFClose};
    // Strips taller than a band are read a row at a time, each group of
    // samples that is stored apart through a handle of its own, so that
    // every handle reads its strips from top to bottom once.
    std::vector<Handle> rowReaders;
    Layout layout;
    Kind kind{};
    std::vector<uint8_t> palette;
    std::vector<uint8_t> profile;  // the ICC profile, where the kind keeps it
    uint16_t orientation = ORIENTATION_TOPLEFT;
    std::vector<std::string> warnings;

    // From `file`, or from `bytes` in memory, named `path`.
    Source(InputFile file, int32_t page, int64_t bandPixels);
    Source(const std::string &path, std::span<const uint8_t> bytes, int32_t page, int64_t bandPixels);
    void Open(int64_t bandPixels);

    [[noreturn]] void Fail(const std::string &what) const {
        throw Failure("TIFF image '" + path + "' " + what + messages.Text());
    }
    std::string Page() const { return "page " + std::to_string(page); }
    const ModeInfo &Mode() const { return AllModes()[static_cast<size_t>(kind.mode)]; }

    std::vector<uint8_t> block;                 // one strip, tile or row as libtiff decodes it
    std::vector<uint32_t> raster;               // a band as libtiff's RGBA reading gives it
    std::vector<std::vector<uint8_t>> samples;  // a band's colour samples, then its alpha

    std::vector<uint8_t> ColourTable();
    Handle OpenRowReader();
    void ReadSamples(uint32_t firstRow, uint32_t rows);
    void ReadRgba(uint32_t firstRow, uint32_t rows);
    void ToJobPlanes(uint32_t rows, PlanarImage &band);
};

TiffReader::Source::Source(InputFile file_, int32_t page_, int64_t bandPixels)
    : path(file_.name()), page(page_), file(std::move(file_)), input(file->Seekable()) {
    Open(bandPixels);
}

TiffReader::Source::Source(const std::string &path_, std::span<const uint8_t> bytes, int32_t page_,
                           int64_t bandPixels)
    : path(path_), page(page_), input(bytes) {
    Open(bandPixels);
}

void TiffReader::Source::Open(int64_t bandPixels) {
    // Strips and tiles are read into libtiff's buffer one at a time, not
    // from a mapping of the whole file, whose pages would count against the
    // memory that the bands keep small.
    tiff.reset(input.Open(path, false));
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
    if (layout.photometric == PHOTOMETRIC_YCBCR) {
        // JPEG's own colour conversion gives RGB; libtiff's RGBA reading
        // converts and upsamples the rest.
        char reason[1024] = "";
        if (kind.conversion == Conversion::None
                ? !TIFFSetField(tiff.get(), TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB)
                : !TIFFRGBAImageOK(tiff.get(), reason))
            Fail(Page() + " holds " + Describe(layout) + ", which libtiff cannot convert to RGB" +
                 (*reason ? std::string(": ") + reason : ""));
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
    uint32_t profileBytes = 0;
    const uint8_t *profileData = nullptr;
    if (KeepsProfile(kind) && TIFFGetField(tiff.get(), TIFFTAG_ICCPROFILE, &profileBytes, &profileData) &&
        profileData)
        profile.assign(profileData, profileData + profileBytes);
    // libtiff keeps only the values 1 to 8.
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_ORIENTATION, &orientation);

    // Strips taller than a band are read a row at a time, where a row as
    // libtiff reads it holds the samples as its strip does: not so for the
    // YCbCr that libtiff's RGBA reading converts, which takes strips whole.
    if (!layout.tiled && kind.conversion != Conversion::Rgba &&
        layout.blockHeight > static_cast<uint32_t>(CanvasRows(static_cast<int32_t>(layout.width), bandPixels)) &&
        static_cast<uint64_t>(TIFFScanlineSize64(tiff.get())) == rowBytes)
        for (int group = 0; group < (layout.separate ? layout.colourSamples() + layout.hasAlpha() : 1); ++group)
            rowReaders.push_back(OpenRowReader());
}

// The page again, through a mapping of the file: a strip that libtiff reads
// a row at a time is held only as far as it has been read (and only until
// Read gives its pages back), not copied whole into a buffer.
TiffReader::Source::Handle TiffReader::Source::OpenRowReader() {
    Handle handle(input.Open(path, true), &TIFFClose);
    if (!handle || (page > 1 && !TIFFSetDirectory(handle.get(), static_cast<tdir_t>(page - 1))) ||
        (layout.photometric == PHOTOMETRIC_YCBCR &&
         !TIFFSetField(handle.get(), TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB)))
        Fail(Page() + " cannot be read");
    return handle;
}

// The colour map as the job's table, black past the map's 2^bits entries.
// TIFF stores 16-bit entries, which are rounded to 8 bits; a map whose
// entries all lie below 256 was written with 8-bit values, which are taken
// as they are.
std::vector<uint8_t> TiffReader::Source::ColourTable() {
    uint16_t *map[3] = {};
    if (!TIFFGetField(tiff.get(), TIFFTAG_COLORMAP, &map[0], &map[1], &map[2]))
        Fail(Page() + " is a palette image without a colour map");
    const size_t entries = size_t{1} << layout.bitsPerSample;
    bool eightBit = true;
    for (const uint16_t *component : map)
        eightBit = eightBit && std::all_of(component, component + entries, [](uint16_t v) { return v < 256; });
    if (eightBit)
        warnings.push_back("TIFF image '" + path + "' " + Page() +
                           ": every colour map entry is below 256, so the map is taken as one of "
                           "8-bit values");
    std::vector<uint8_t> table(kPaletteBytes);
    for (size_t c = 0; c < 3; ++c)
        for (size_t k = 0; k < entries; ++k)
            table[256 * c + k] = eightBit ? static_cast<uint8_t>(map[c][k]) : RoundTo8Bits(map[c][k]);
    return table;
}

// Rows firstRow .. firstRow + rows - 1 of the page's colour samples and of
// its alpha, one plane each, in the file's own form: rows of `width` samples
// of bitsPerSample bits, each row padded to a whole byte, samples of 16 bits
// and more little-endian. firstRow is a multiple of the strip or tile
// height. Other extra samples are skipped, and in separate planes not even
// decoded.
void TiffReader::Source::ReadSamples(uint32_t firstRow, uint32_t rowCount) {
    const uint32_t width = layout.width, bits = layout.bitsPerSample;
    const uint64_t end = uint64_t{firstRow} + rowCount;
    const int planes = layout.colourSamples() + layout.hasAlpha();
    const size_t rowBytes = (size_t{width} * bits + 7) / 8;
    samples.resize(static_cast<size_t>(planes));
    for (std::vector<uint8_t> &plane : samples) plane.assign(rowBytes * rowCount, 0);
    // Whole strips or tiles, or single rows of strips through the row readers.
    const bool byRow = !rowReaders.empty();
    const uint32_t step = byRow ? 1 : layout.blockHeight;
    const size_t blockRowBytes = layout.blockRowBytes();
    block.resize(blockRowBytes * step);
    const auto size = static_cast<tmsize_t>(block.size());
    const char *const blockName = layout.tiled ? "tile " : "strip ";

    for (int group = 0; group < (layout.separate ? planes : 1); ++group)
        for (uint64_t y = firstRow; y < end; y += step)
            for (uint64_t x = 0; x < width; x += layout.blockWidth) {
                const auto sample = static_cast<uint16_t>(group);
                const auto bx = static_cast<uint32_t>(x), by = static_cast<uint32_t>(y);
                const uint32_t index = layout.tiled ? TIFFComputeTile(tiff.get(), bx, by, 0, sample)
                                                    : TIFFComputeStrip(tiff.get(), by, sample);
                const uint64_t rows = std::min<uint64_t>(step, layout.height - y);
                const auto columns = static_cast<uint32_t>(std::min<uint64_t>(layout.blockWidth, width - x));
                const auto name = [&] { return Page() + ": " + blockName + std::to_string(index); };
                if (byRow) {
                    if (TIFFReadScanline(rowReaders[static_cast<size_t>(group)].get(), block.data(), by, sample) < 0)
                        Fail(name() + " cannot be decoded at row " + std::to_string(y));
                } else {
                    const tmsize_t got =
                        layout.tiled ? TIFFReadEncodedTile(tiff.get(), index, block.data(), size)
                                     : TIFFReadEncodedStrip(tiff.get(), index, block.data(), size);
                    if (got < 0) Fail(name() + " cannot be decoded");
                    if (static_cast<uint64_t>(got) < rows * blockRowBytes)
                        Fail(name() + " decodes to " + std::to_string(got) + " bytes, short of the " +
                             std::to_string(rows * blockRowBytes) + " that its rows need");
                }
                for (uint64_t r = 0; r < rows; ++r) {
                    const uint8_t *row = block.data() + r * blockRowBytes;
                    const uint64_t bandRow = y - firstRow + r;
                    for (int c = layout.separate ? group : 0; c < (layout.separate ? group + 1 : planes); ++c)
                        CopySamples(row, layout.separate ? 0 : static_cast<uint64_t>(c),
                                    layout.samplesPerBlock(),
                                    samples[static_cast<size_t>(c)].data() + bandRow * rowBytes, x,
                                    columns, bits);
                }
            }
    input.DropMappedPages();

    if constexpr (std::endian::native == std::endian::big)
        if (bits >= 16 && bits % 8 == 0)
            for (std::vector<uint8_t> &plane : samples)
                for (size_t i = 0; i < plane.size(); i += bits / 8)
                    std::reverse(plane.begin() + static_cast<ptrdiff_t>(i),
                                 plane.begin() + static_cast<ptrdiff_t>(i + bits / 8));
}

// Rows firstRow .. firstRow + rows - 1 through libtiff's RGBA reading, as
// three 8-bit planes, rows in the order stored (libtiff is asked for the
// file's own orientation, so that it turns nothing).
void TiffReader::Source::ReadRgba(uint32_t firstRow, uint32_t rows) {
    TIFFRGBAImage image{};
    char reason[1024] = "";
    if (!TIFFRGBAImageBegin(&image, tiff.get(), 1, reason))
        Fail(Page() + " cannot be converted to RGB: " + reason);
    image.req_orientation = image.orientation;
    image.row_offset = static_cast<int>(firstRow);
    image.col_offset = 0;
    const size_t width = layout.width;
    raster.assign(width * rows, 0);
    const int done = TIFFRGBAImageGet(&image, raster.data(), layout.width, rows);
    TIFFRGBAImageEnd(&image);
    if (!done)
        Fail(Page() + ": rows " + std::to_string(firstRow) + " to " +
             std::to_string(firstRow + rows - 1) + " cannot be decoded");
    samples.resize(3);
    for (size_t c = 0; c < 3; ++c) {
        samples[c].resize(raster.size());
        for (size_t i = 0; i < raster.size(); ++i)
            samples[c][i] = static_cast<uint8_t>(raster[i] >> (8 * c));
    }
}

// A band's samples made into the planes that the kind's mode decodes, and
// its alpha into one byte per pixel.
void TiffReader::Source::ToJobPlanes(uint32_t rows, PlanarImage &band) {
    const ModeInfo &mode = Mode();
    band.mode = &mode;
    band.width = static_cast<int32_t>(layout.width);
    band.height = static_cast<int32_t>(rows);
    band.sampleBytes = kind.sampleBytes;
    band.palette = palette;
    const size_t colours = static_cast<size_t>(layout.colourSamples());
    const uint32_t bits = layout.bitsPerSample;
    const bool floats = mode.samples == SampleKind::Floats;
    const bool converts = kind.conversion == Conversion::Widen || kind.conversion == Conversion::High16 ||
                          kind.conversion == Conversion::Half || kind.conversion == Conversion::Double;
    // The alpha plane, after the colour ones, takes the conversion of float
    // samples alone; its whole samples go to bytes as they are stored.
    for (size_t p = 0; p < samples.size(); ++p) {
        const bool alpha = p == colours;
        if (converts && (!alpha || floats)) samples[p] = Convert(samples[p], kind.conversion, bits, layout.width, rows);
        if (kind.invert && !alpha) InvertBytes(samples[p]);
    }
    band.alpha.clear();
    band.alphaAssociated = layout.alpha == EXTRASAMPLE_ASSOCALPHA;
    if (samples.size() > colours) {
        if (floats && band.alphaAssociated) {
            // Floats are divided by their alpha before the job, whose curve
            // is not linear; where alpha is not above 0 the colour is 0.
            const std::vector<uint8_t> &alpha = samples[colours];
            for (size_t p = 0; p < colours; ++p)
                for (size_t i = 0; i < alpha.size(); i += 4) {
                    const float a = FloatAt(&alpha[i]);
                    PutFloat(&samples[p][i], a > 0 ? FloatAt(&samples[p][i]) / a : 0.0f);
                }
            band.alphaAssociated = false;
        }
        band.alpha = AlphaBytes(samples[colours], {floats ? 32u : bits, floats, layout.width}, rows);
        samples.resize(colours);
    }
    switch (kind.mode) {
    case PixelMode::Bitmap:
        band.planes[0] = RepackPaddedBits(
            samples[0], band.width, band.height,
            static_cast<size_t>(PlaneBytes(mode, 1, band.width, band.height)));
        break;
    case PixelMode::Indexed:
        band.planes[0] = WidenIndices(samples[0], layout.width, rows, bits);
        break;
    case PixelMode::Lab:
        if (kind.conversion == Conversion::Lab16) {
            for (size_t p = 0; p < 3; ++p) band.planes[p] = ReduceLab16(samples[p], p == 0, kind.signedAb);
            break;
        }
        ConvertLabAxis(samples[1], kind.signedAb);
        ConvertLabAxis(samples[2], kind.signedAb);
        [[fallthrough]];
    default:
        for (size_t p = 0; p < samples.size(); ++p) std::swap(band.planes[p], samples[p]);
    }
}

TiffReader::TiffReader(InputFile file, int32_t page, int64_t bandPixels)
    : source_(std::make_unique<Source>(std::move(file), page, bandPixels)) {}

TiffReader::TiffReader(const std::string &name, std::span<const uint8_t> bytes, int32_t page,
                       int64_t bandPixels)
    : source_(std::make_unique<Source>(name, bytes, page, bandPixels)) {}

// Defined here because unique_ptr needs the complete Source to delete it.
TiffReader::~TiffReader() = default;

const ModeInfo &TiffReader::mode() const { return source_->Mode(); }
int32_t TiffReader::width() const { return static_cast<int32_t>(source_->layout.width); }
int32_t TiffReader::height() const { return static_cast<int32_t>(source_->layout.height); }
int32_t TiffReader::rowsPerBlock() const {
    return source_->rowReaders.empty() ? static_cast<int32_t>(source_->layout.blockHeight) : 1;
}
bool TiffReader::hasAlpha() const { return source_->layout.hasAlpha(); }
std::span<const uint8_t> TiffReader::iccProfile() const { return source_->profile; }
int TiffReader::orientation() const { return source_->orientation; }
int64_t TiffReader::blockBytes() const {
    const Source &source = *source_;
    return static_cast<int64_t>(source.layout.blockRowBytes() *
                                (source.rowReaders.empty() ? source.layout.blockHeight : 1));
}
const std::vector<std::string> &TiffReader::warnings() const { return source_->warnings; }

void TiffReader::Read(int32_t firstRow, int32_t rows, PlanarImage &band) {
    if (source_->kind.conversion == Conversion::Rgba)
        source_->ReadRgba(static_cast<uint32_t>(firstRow), static_cast<uint32_t>(rows));
    else
        source_->ReadSamples(static_cast<uint32_t>(firstRow), static_cast<uint32_t>(rows));
    source_->ToJobPlanes(static_cast<uint32_t>(rows), band);
}

}  // namespace rowdecode::cli
