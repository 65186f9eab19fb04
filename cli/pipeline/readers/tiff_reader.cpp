/*
 * Opens a page of a TIFF file as a source of pixel bands, and describes a page for a listing.
 * Building a reader does all the checking: the page's layout picks a kind, the size is tested,
 * alpha is chosen, the kind prepares its tags, and the page is told which samples to read. What
 * this settles stays in one Source, which later band reads use. Each band then goes from the
 * page's raw planes through the alpha conversion and the kind's own conversion. The listing runs
 * the same opening but records a refusal instead of passing it on.
 */
#include "readers/tiff_reader.h"

#include <tiffio.h>

#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "errors.h"
#include "readers/alpha.h"
#include "readers/tiff_kinds.h"
#include "readers/tiff_page.h"
#include "writers/icc_profile.h"

namespace rowdecode::cli {

namespace {

// The resolution, where both of its tags are given and positive, in the
// unit its tag says (inches by default); the text tags as they are.
Metadata TiffMetadata(TIFF *tags) {
    Metadata metadata;
    float x = 0, y = 0;
    uint16_t unit = RESUNIT_INCH;
    // A missing tag, a zero, a negative value, NaN or infinity in either direction leaves the
    // resolution unset, since one direction alone is of no use.
    if (TIFFGetField(tags, TIFFTAG_XRESOLUTION, &x) &&
        TIFFGetField(tags, TIFFTAG_YRESOLUTION, &y) && x > 0 && y > 0 && std::isfinite(x) &&
        std::isfinite(y)) {
        TIFFGetFieldDefaulted(tags, TIFFTAG_RESOLUTIONUNIT, &unit);
        // Any unit other than none and centimetre counts as inches.
        metadata.resolution = {x, y,
                               unit == RESUNIT_NONE         ? Resolution::Unit::None
                               : unit == RESUNIT_CENTIMETER ? Resolution::Unit::Centimetre
                                                            : Resolution::Unit::Inch};
    }
    // Each entry of the table pairs a tag with a pointer to the Metadata member it fills; an
    // absent tag leaves its member as it was.
    for (const TextTag &tag : kTextTags) {
        const char *text = nullptr;
        if (TIFFGetField(tags, tag.tiffTag, &text) && text) metadata.*tag.field = text;
    }
    return metadata;
}

}  // namespace

struct TiffReader::Source {
    TiffPage page;
    const TiffKind *kind = nullptr;
    // Filled by the kind's prepare step and handed to its convert step with every band.
    KindTags tags;
    // Bytes of a sample in the converted band, not in the file.
    int32_t sampleBytes = 1;
    std::optional<uint16_t> alpha;  // the sample that holds alpha
    // Stays false without alpha, and for alpha taken from a sample of unspecified meaning.
    bool associated = false;
    SourceRecord record;
    BandSamples samples;

    Source(std::shared_ptr<TiffFile> file, int32_t page_, UnspecifiedExtra extra,
           int64_t bandPixels)
        : page(std::move(file), page_) {
        Open(extra, bandPixels);
    }
    void Open(UnspecifiedExtra extra, int64_t bandPixels);
    void ChooseAlpha(UnspecifiedExtra extra);
    void ReadMetadata();
    // Needs kind, so it is valid only once Open has found one.
    const ModeInfo &Mode() const { return AllModes()[static_cast<size_t>(kind->mode)]; }
    // Puts the file and page in front of the text, so record.name must be set first.
    void Warn(const std::string &what) { record.warnings.push_back(record.name + what); }
};

void TiffReader::Source::Open(UnspecifiedExtra extra, int64_t bandPixels) {
    // Set before anything that may call Warn.
    record.name = "TIFF image '" + page.name() + "' " + page.Page();
    const TiffLayout &layout = page.layout();
    kind = FindTiffKind(layout);
    if (!kind)
        page.Refuse(page.Page() + " holds " + Describe(layout) +
                    ", which rowdecode does not decode (see rowdecode --help)");
    // TIFF sides are unsigned 32-bit numbers, while the record and the bands hold int32_t; the
    // casts below rely on this check.
    constexpr uint64_t kInt32Max = std::numeric_limits<int32_t>::max();
    if (layout.width == 0 || layout.height == 0 || layout.width > kInt32Max ||
        layout.height > kInt32Max)
        page.Refuse(page.Page() + " is " + std::to_string(layout.width) + "x" +
                    std::to_string(layout.height) + " pixels; a side takes 1 to 2147483647");
    sampleBytes = Mode().samples == SampleKind::Floats ? 4
                  : kind->widens                       ? WidenedBytes(layout.bitsPerSample)
                                                       : 1;
    // Called only for the Failure it throws when the planes would be too large; the result is
    // dropped, and the message is given again with the page's name.
    try {
        PlaneBytes({.mode = &Mode(),
                    .width = static_cast<int32_t>(layout.width),
                    .height = static_cast<int32_t>(layout.height),
                    .sampleBytes = sampleBytes});
    } catch (const Failure &e) {
        page.Refuse(page.Page() + ": " + e.what());
    }
    ChooseAlpha(extra);
    if (kind->prepare) kind->prepare(page, tags);
    for (const std::string &warning : tags.warnings)
        record.warnings.push_back("TIFF image '" + page.name() + "' " + warning);

    // The samples to read are the colour samples, at most one per plane of the mode. Where a mode
    // has 3 planes but the page stores 1 colour sample, only sample 0 is read, and convert makes
    // the planes from it.
    std::vector<uint16_t> read;
    for (uint16_t s = 0; s < static_cast<uint16_t>(Mode().planes) && s < layout.colourSamples();
         ++s)
        read.push_back(s);
    // Alpha goes last, whatever its place in the pixel, because Read takes it from the last plane.
    if (alpha) read.push_back(*alpha);
    page.Prepare(std::move(read), bandPixels);
    // This text names the page itself, so only the file's name is put before it, not record.name.
    if (const auto cut = page.CutShortWarning())
        record.warnings.push_back("TIFF image '" + page.name() + "' " + *cut);

    record.mode = &Mode();
    record.width = static_cast<int32_t>(layout.width);
    record.height = static_cast<int32_t>(layout.height);
    record.rowsPerBlock = page.rowsPerBlock();
    record.hasAlpha = alpha.has_value();
    // The data belongs to libtiff's handle, so the record takes a copy.
    uint32_t profileBytes = 0;
    const uint8_t *profileData = nullptr;
    if (kind->keepsProfile &&
        TIFFGetField(page.tags(), TIFFTAG_ICCPROFILE, &profileBytes, &profileData) && profileData)
        record.iccProfile.assign(profileData, profileData + profileBytes);
    // libtiff keeps only the values 1 to 8.
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(page.tags(), TIFFTAG_ORIENTATION, &orientation);
    record.orientation = orientation;
    ReadMetadata();
}

void TiffReader::Source::ReadMetadata() { record.metadata = TiffMetadata(page.tags()); }

// The page's alpha: the first extra sample tagged alpha, associated or not,
// wherever it stands among them; failing that, unless `extra` says to leave
// it out, a single extra sample of unspecified meaning, as unassociated
// alpha. Other extra samples carry nothing that a picture shows; that they
// are left out is said.
void TiffReader::Source::ChooseAlpha(UnspecifiedExtra extra) {
    const TiffLayout &layout = page.layout();
    const std::vector<uint16_t> &types = layout.extraTypes;
    for (size_t k = 0; k < types.size() && !alpha; ++k)
        if (types[k] == EXTRASAMPLE_ASSOCALPHA || types[k] == EXTRASAMPLE_UNASSALPHA) {
            // Extra samples follow the colour ones. With 5 samples per pixel, the extras being
            // unspecified and unassociated alpha, k is 1 and alpha is sample 3 + 1 = 4, counted
            // from 0.
            alpha = static_cast<uint16_t>(layout.colourSamples() + static_cast<int>(k));
            associated = types[k] == EXTRASAMPLE_ASSOCALPHA;
        }
    // With two or more unspecified extras there is no telling which would be alpha, so none is
    // taken.
    if (!alpha && types.size() == 1 && extra == UnspecifiedExtra::Alpha) {
        alpha = static_cast<uint16_t>(layout.colourSamples());
        Warn(
            ": its extra sample, of unspecified meaning, is taken as unassociated alpha "
            "(--extra-samples ignore leaves it out)");
    }
    // In the 5-sample case above, left is 2 - 1 = 1, reported as "1 more extra sample is not
    // decoded". Nothing is said when the caller asked to leave extras out.
    const size_t left = types.size() - (alpha ? 1 : 0);
    if (left && extra == UnspecifiedExtra::Alpha)
        Warn(": " + std::to_string(left) + (alpha ? " more" : "") +
             (left == 1 ? " extra sample is" : " extra samples are") + " not decoded, of " +
             std::to_string(layout.samplesPerPixel) + " samples per pixel");
}

TiffReader::TiffReader(std::shared_ptr<TiffFile> file, int32_t page, UnspecifiedExtra extra,
                       int64_t bandPixels)
    : source_(std::make_unique<Source>(std::move(file), page, extra, bandPixels)) {}

// Defined here, where Source is complete, as the unique_ptr's deleter needs.
TiffReader::~TiffReader() = default;

const SourceRecord &TiffReader::record() const { return source_->record; }
int64_t TiffReader::blockBytes() const { return source_->page.blockBytes(); }

PageInfo TiffReader::Info(std::shared_ptr<TiffFile> file, int32_t page, UnspecifiedExtra extra) {
    // Opened apart from the Source below, so that a page whose pixels are refused still has its
    // tags listed. A Failure from this line, for an unreadable file or a page past the last,
    // reaches the caller.
    const TiffPage tags(file, page);
    const TiffLayout &layout = tags.layout();
    const TiffKind *kind = FindTiffKind(layout);
    PageInfo info{
        .page = page,
        .width = layout.width,
        .height = layout.height,
        .kind = kind ? std::string(kind->holds) : "",
        .samples = layout.samplesPerPixel,
        .bits = layout.bitsPerSample,
        .sampleFormat = SampleFormatName(layout.sampleFormat),
        .compression = CompressionName(layout.compression),
        .separate = layout.separate,
        .tiled = layout.tiled,
        .blocks = layout.tiled ? TIFFNumberOfTiles(tags.tags()) : TIFFNumberOfStrips(tags.tags()),
        .blockWidth = layout.blockWidth,
        .blockHeight = layout.blockHeight};
    uint32_t profileBytes = 0;
    const uint8_t *profile = nullptr;
    if (TIFFGetField(tags.tags(), TIFFTAG_ICCPROFILE, &profileBytes, &profile) && profile) {
        info.hasProfile = true;
        info.profileBytes = profileBytes;
        info.profile = IccProfileDescription({profile, profileBytes});
    }
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tags.tags(), TIFFTAG_ORIENTATION, &orientation);
    info.orientation = orientation;
    info.resolution = TiffMetadata(tags.tags()).resolution;
    // Runs the checks of a decoding reader without reading a band. On Failure, the fields filled
    // so far stay and the reason goes into refused.
    try {
        const Source source(std::move(file), page, extra, kBandPixels);
        const SourceRecord &record = source.record;
        info.mode = record.mode->name;
        info.alpha = "none";
        if (source.alpha) {
            // Turns the sample's index back into its place among the extras: sample 4 with 3
            // colour samples is extraTypes[1], shown as "sample 5" because messages count from 1.
            const uint16_t type = layout.extraTypes[*source.alpha - layout.colourSamples()];
            info.alpha = "sample " + std::to_string(*source.alpha + 1) + ", " +
                         (type == EXTRASAMPLE_ASSOCALPHA   ? "associated"
                          : type == EXTRASAMPLE_UNASSALPHA ? "unassociated"
                                                           : "of unspecified meaning, taken as "
                                                             "unassociated");
        }
        // Kept means that the kind passes profiles on and that this one has no fault for the mode;
        // an empty fault text means none.
        info.profileKept = !record.iccProfile.empty() &&
                           IccProfileFault(record.iccProfile, record.mode->onlyGreys).empty();
        info.notes = record.warnings;
    } catch (const Failure &e) {
        info.refused = e.what();
    }
    return info;
}

// firstRow must be a multiple of record().rowsPerBlock, as the page reads whole blocks.
void TiffReader::Read(int32_t firstRow, int32_t rows, PlanarImage &band, TaskPool &pool) {
    Source &source = *source_;
    const TiffLayout &layout = source.page.layout();
    BandSamples &samples = source.samples;
    samples.rows = static_cast<uint32_t>(rows);
    source.page.Read(static_cast<uint32_t>(firstRow), samples.rows, samples.planes, band.missing,
                     pool);
    band.mode = &source.Mode();
    band.width = static_cast<int32_t>(layout.width);
    band.height = rows;
    band.sampleBytes = source.sampleBytes;
    // The caller may pass a band used before; without this, a page with no alpha would keep the
    // old one.
    band.alpha.clear();
    band.alphaAssociated = source.associated;
    if (source.alpha)
        band.alpha = AlphaBytes(samples.planes.back(),
                                {layout.bitsPerSample, layout.sampleFormat == SAMPLEFORMAT_IEEEFP,
                                 layout.width, layout.sampleFormat == SAMPLEFORMAT_INT},
                                samples.rows);
    // Comes last, once the band's mode, size and sample width are set. The alpha plane, if read,
    // is still the last of samples.planes here.
    source.kind->convert(layout, source.tags, samples, band);
}

}  // namespace rowdecode::cli
