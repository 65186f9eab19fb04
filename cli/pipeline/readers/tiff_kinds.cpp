/*
 * Matches a page's layout against a fixed table of kinds and turns the samples read from it into
 * the planes that the job takes. A kind joins a test on TiffLayout, an optional step that fills
 * KindTags from the page's tags, and a converter that is given those KindTags with a band's
 * samples. The tag step has to run before the converter, which otherwise finds an empty palette,
 * no YCbCr coefficients or the default L*a*b* scales. Converters use up the samples they are
 * given: they change planes in place or swap them into the band. Where they divide associated
 * alpha out, they find it in the plane straight after the colours.
 */
#include "readers/tiff_kinds.h"

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <utility>

#include "readers/alpha.h"

namespace rowdecode::cli {
namespace {

// ---- What pages match.

bool Unsigned(const TiffLayout &l) { return l.sampleFormat == SAMPLEFORMAT_UINT; }
// Untyped and complex sample formats are neither Whole nor Floats, so pages that hold them match
// no kind.
bool Whole(const TiffLayout &l) { return Unsigned(l) || l.sampleFormat == SAMPLEFORMAT_INT; }
// Floats of another depth, such as 8 bits, match no kind either.
bool Floats(const TiffLayout &l) {
    const uint16_t bits = l.bitsPerSample;
    return l.sampleFormat == SAMPLEFORMAT_IEEEFP &&
           (bits == 16 || bits == 24 || bits == 32 || bits == 64);
}
// Both ends are included.
bool Depth(const TiffLayout &l, uint16_t lowest, uint16_t highest) {
    return l.bitsPerSample >= lowest && l.bitsPerSample <= highest;
}
// Extra samples do not count as colours, so grey with an alpha sample still matches; the YCbCr
// kinds rule extra samples out by a test of their own.
bool Grey(const TiffLayout &l, uint16_t photometric) {
    return l.photometric == photometric && l.colourSamples() == 1;
}
bool Colours(const TiffLayout &l, uint16_t photometric, int colours) {
    return l.photometric == photometric && l.colourSamples() == colours;
}
// The same condition makes ReadLayout leave the subsampling tag unread, as the codec then delivers
// pixels at full size. The two have to stay in step.
bool JpegYCbCr(const TiffLayout &l) { return l.compression == COMPRESSION_JPEG && !l.separate; }

// ---- What kinds take from the tags.

// A 16-bit colour map entry rounded to 8 bits: v * 255 / 65535 to the nearest.
uint8_t RoundTo8Bits(unsigned v) { return static_cast<uint8_t>((v * 255 + 32767) / 65535); }

// The colour map, 2^bits entries of each colour, rounded to 8 bits; for up
// to 8 bits in the job's table of 256, black past the map. TIFF stores
// 16-bit entries; a map whose entries all lie below 256 was written with
// 8-bit values, which are taken as they are.
void ReadColourMap(TiffPage &page, KindTags &tags) {
    // libtiff keeps these arrays with the directory it has read, so the entries are copied out
    // below and nothing is freed here.
    uint16_t *map[3] = {};
    if (!TIFFGetField(page.tags(), TIFFTAG_COLORMAP, &map[0], &map[1], &map[2]))
        page.Fail(page.Page() + " is a palette image without a colour map");
    // With 4 bits there are 16 entries but the greens still start at 256, as the job's table wants
    // them; with 12 bits entries and stride are both 4096, which LookUpColours counts on.
    const size_t entries = size_t{1} << page.layout().bitsPerSample,
                 stride = std::max<size_t>(entries, 256);
    // One entry of 256 or more in any of the three components makes the whole map a 16-bit one.
    // Without this test an 8-bit map would come out almost black: 200 would round to 1.
    bool eightBit = true;
    for (const uint16_t *component : map)
        eightBit = eightBit &&
                   std::all_of(component, component + entries, [](uint16_t v) { return v < 256; });
    if (eightBit)
        tags.warnings.push_back(
            page.Page() +
            ": every colour map entry is below 256, so the map is taken as one of 8-bit values");
    tags.palette.assign(3 * stride, 0);
    for (size_t c = 0; c < 3; ++c)
        for (size_t k = 0; k < entries; ++k)
            tags.palette[stride * c + k] =
                eightBit ? static_cast<uint8_t>(map[c][k]) : RoundTo8Bits(map[c][k]);
}

// libtiff supplies default values where the page lacks either tag. The converter is built once
// here, and ConvertYCbCr then uses it on its samples.
void ReadYCbCrCoefficients(TiffPage &page, KindTags &tags) {
    float *luma = nullptr, *reference = nullptr;
    TIFFGetFieldDefaulted(page.tags(), TIFFTAG_YCBCRCOEFFICIENTS, &luma);
    TIFFGetFieldDefaulted(page.tags(), TIFFTAG_REFERENCEBLACKWHITE, &reference);
    try {
        tags.ycbcr.emplace(luma, reference);
    } catch (const std::invalid_argument &e) {
        // The values of the tags are at fault, not libtiff's reading of them, so the message goes
        // out through Refuse, without libtiff's own messages.
        page.Refuse(page.Page() + " holds " + e.what());
    }
}

// TiffPage also remembers the choice for handles that it opens later, so this has to run before
// TiffPage::Prepare, which may open row readers, and before Read.
void DecodeJpegAsRgb(TiffPage &page, KindTags &) { page.DecodeJpegAsRgb(); }

// L* from 0 to 100 over the whole range of its codes.
LabChannel Lightness(uint32_t bits) {
    // The shift is done in 64 bits, so that a depth of 32 would not overflow it. At 8 bits the
    // scale is 100 / 255, and code 255 gives 100.
    return {.scale = 100.0 / static_cast<double>((uint64_t{1} << bits) - 1)};
}

// CIE L*a*b*: a* and b* signed, in 1/256ths at 16 bits.
void CieLab(TiffPage &page, KindTags &tags) {
    const uint32_t bits = page.layout().bitsPerSample;
    // L* stays unsigned even where SampleFormat says signed: a 16-bit code of 65535 is 100, not a
    // value just below zero.
    tags.lab[0] = Lightness(bits);
    // At 8 bits code 200 is -56; at 16 bits code 57344 is -8192, which over 256 is -32.
    tags.lab[1] = tags.lab[2] = {.scale = bits == 16 ? 1.0 / 256 : 1.0, .isSigned = true};
}

// ICC L*a*b*: a* and b* offset by 128, in 1/256ths at 16 bits.
void IccLab(TiffPage &page, KindTags &tags) {
    const uint32_t bits = page.layout().bitsPerSample;
    tags.lab[0] = Lightness(bits);
    // Neutral is code 128 at 8 bits and 32768 at 16 bits: 32768 / 256 - 128 = 0.
    tags.lab[1] = tags.lab[2] = {.base = -128, .scale = bits == 16 ? 1.0 / 256 : 1.0};
}

// Floats are the values themselves.
void FloatLab(TiffPage &, KindTags &tags) {
    // ConvertLab reads floats without looking at isSigned, so base 0 and scale 1 pass them through
    // unchanged.
    tags.lab[0] = tags.lab[1] = tags.lab[2] = {.base = 0, .scale = 1};
}

// ITU L*a*b*: each channel from the least to the greatest value of its
// range over its codes, the ranges given by the Decode tag, by default L*
// 0 to 100, a* -85 to 85, b* -75 to 125.
void ItuLab(TiffPage &page, KindTags &tags) {
    // Least and greatest value of each channel in turn, the order in which the tag's values are
    // copied over them.
    double ranges[6] = {0, 100, -85, 85, -75, 125};
    uint16_t count = 0;
    float *values = nullptr;
    // libtiff gives the tag as a 16-bit count and floats.
    const TIFFField *field = TIFFFindField(page.tags(), TIFFTAG_DECODE, TIFF_ANY);
    // TIFFGetField writes through its pointers in whatever types the field declares, so the sizes
    // are checked first: a wider count would overrun the 16-bit variable. With fewer than 6 values
    // the defaults stay whole.
    if (field && TIFFFieldSetGetCountSize(field) == 2 && TIFFFieldSetGetSize(field) == 4 &&
        TIFFGetField(page.tags(), TIFFTAG_DECODE, &count, &values) && values && count >= 6)
        std::copy(values, values + 6, ranges);
    // By default at 8 bits a* has a scale of 170 / 255, so code 0 gives -85 and code 255 gives 85.
    const double codes = static_cast<double>((uint64_t{1} << page.layout().bitsPerSample) - 1);
    for (int c = 0; c < 3; ++c)
        tags.lab[c] = {.base = ranges[2 * c], .scale = (ranges[2 * c + 1] - ranges[2 * c]) / codes};
}

// ---- Converters.

size_t Count(const PlanarImage &band) {
    // Both factors are widened before the multiplication, so that the product is formed in size_t.
    return static_cast<size_t>(band.width) * static_cast<size_t>(band.height);
}

// Grey, RGB and CMYK of whole samples: widened by the one rule, associated
// alpha divided out at the widened precision, then min-is-white grey and
// CMYK's ink coverage inverted into what the job decodes.
void ConvertWhole(const TiffLayout &layout, const KindTags &, BandSamples &samples,
                  PlanarImage &band) {
    const WholeSamples form{.bits = layout.bitsPerSample,
                            .isSigned = layout.sampleFormat == SAMPLEFORMAT_INT,
                            .width = layout.width};
    const auto colours = static_cast<size_t>(band.mode->planes);
    // The flag adds 0 or 1: the alpha plane is widened along with the colours just when it is
    // about to be divided out of them, as both must have the same precision. Unsigned samples of 8
    // and 16 bits already have the form the job reads.
    for (size_t p = 0; p < colours + band.alphaAssociated; ++p)
        if (form.isSigned || (form.bits != 8 && form.bits != 16))
            samples.planes[p] = WidenWhole(samples.planes[p], form, samples.rows);
    // YCbCr that the JPEG codec has turned into RGB also comes through here and keeps its YCbCr
    // photometric, so it is not inverted.
    const bool invert =
        layout.photometric == PHOTOMETRIC_MINISWHITE || layout.photometric == PHOTOMETRIC_SEPARATED;
    // Alpha is divided out before the inversion, because it was multiplied into the stored values.
    // A min-is-white 100 under alpha 128 of 255 is about 199 and inverts to 56; inverted first, it
    // would be 155 and divide to more than 255.
    for (size_t p = 0; p < colours; ++p) {
        if (band.alphaAssociated)
            UnassociateWhole(samples.planes[p], samples.planes[colours], band.sampleBytes);
        // Inverting both bytes of a 2-byte sample gives 65535 - v, whichever byte comes first.
        if (invert) InvertBytes(samples.planes[p]);
        // Swapping avoids a copy and leaves the band's former buffer in samples, where a later
        // read can fill it again.
        std::swap(band.planes[p], samples.planes[p]);
    }
    // Cleared after the loops, which still need it to find the alpha plane. Left set, it would
    // have the alpha divided out a second time after the job.
    band.alphaAssociated = false;
}

// A set bit is black to the job, as min-is-white stores it.
void ConvertBits(const TiffLayout &layout, const KindTags &, BandSamples &samples,
                 PlanarImage &band) {
    // Associated alpha is not touched here or in the palette and YCbCr converters: bits and
    // indices cannot be divided by it.
    if (layout.photometric == PHOTOMETRIC_MINISBLACK) InvertBytes(samples.planes[0]);
    // Rows arrive in whole bytes, so one of 10 pixels takes 2 bytes and leaves 6 bits unused.
    // PlaneBytes gives the size of the plane that the job expects instead.
    band.planes[0] = RepackPaddedBits(
        samples.planes[0], band.width, band.height,
        static_cast<size_t>(
            PlaneBytes({.mode = band.mode, .width = band.width, .height = band.height})));
}

// Palette indices, each the whole sample as it is.
template <typename Put>
void ForEachIndex(const TiffLayout &layout, const BandSamples &samples, Put put) {
    const WholeSamples form{.bits = layout.bitsPerSample, .isSigned = false, .width = layout.width};
    // The same row size as TiffPage::Read uses for its planes; the two have to agree.
    const size_t rowBytes = (size_t{layout.width} * form.bits + 7) / 8;
    // i counts pixels without a break while y * rowBytes steps over the padding: with 3 pixels of
    // 4 bits a row, pixel 3 starts at byte 2.
    for (size_t y = 0, i = 0; y < samples.rows; ++y)
        for (size_t x = 0; x < layout.width; ++x, ++i)
            put(i, WholeAt(&samples.planes[0][y * rowBytes], x, form));
}

void ConvertIndices(const TiffLayout &layout, const KindTags &tags, BandSamples &samples,
                    PlanarImage &band) {
    // Copied rather than moved, so that the tags can serve further bands.
    band.palette = tags.palette;
    // At 8 bits the rows have no padding and a sample is already one index byte, so the plane is
    // taken over whole.
    if (layout.bitsPerSample == 8) {
        std::swap(band.planes[0], samples.planes[0]);
        return;
    }
    band.planes[0].resize(Count(band));
    ForEachIndex(layout, samples,
                 [&](size_t i, uint32_t k) { band.planes[0][i] = static_cast<uint8_t>(k); });
}

// Palettes of more than 8 bits, which the job's table cannot hold, looked
// up here into RGB.
void LookUpColours(const TiffLayout &layout, const KindTags &tags, BandSamples &samples,
                   PlanarImage &band) {
    // This must equal the stride of ReadColourMap, which holds from 8 bits up; for smaller depths
    // the greens and blues would be sought too early. An index has bitsPerSample bits, so it
    // cannot run past its component.
    const size_t entries = size_t{1} << layout.bitsPerSample;
    for (size_t c = 0; c < 3; ++c) band.planes[c].resize(Count(band));
    ForEachIndex(layout, samples, [&](size_t i, uint32_t k) {
        for (size_t c = 0; c < 3; ++c) band.planes[c][i] = tags.palette[c * entries + k];
    });
}

void ConvertYCbCr(const TiffLayout &, const KindTags &tags, BandSamples &samples,
                  PlanarImage &band) {
    // Converts the three planes in place, so that they hold red, green and blue when they are
    // swapped into the band. Read has already expanded subsampled chroma to one sample per pixel.
    tags.ycbcr->Convert(samples.planes[0].data(), samples.planes[1].data(),
                        samples.planes[2].data(), Count(band));
    for (size_t p = 0; p < 3; ++p) std::swap(band.planes[p], samples.planes[p]);
}

// Floats of every size as 32-bit ones; associated alpha divided out before
// the job, whose curve is not linear; min-is-white as 1 - v.
void ConvertFloats(const TiffLayout &layout, const KindTags &, BandSamples &samples,
                   PlanarImage &band) {
    const auto colours = static_cast<size_t>(band.mode->planes);
    // As in ConvertWhole, the alpha plane is widened too when it is to be divided out, so that the
    // division finds 32-bit floats on both sides.
    for (size_t p = 0; p < colours + band.alphaAssociated; ++p)
        if (layout.bitsPerSample != 32)
            samples.planes[p] = WidenFloats(samples.planes[p], layout.bitsPerSample, Count(band));
    for (size_t p = 0; p < colours; ++p) {
        if (band.alphaAssociated) UnassociateFloats(samples.planes[p], samples.planes[colours]);
        // Follows the division, since alpha was multiplied into the stored v and not into 1 - v.
        // The step of 4 bytes relies on the widening above.
        if (layout.photometric == PHOTOMETRIC_MINISWHITE)
            for (size_t i = 0; i < samples.planes[p].size(); i += 4)
                PutFloat(&samples.planes[p][i], 1.0f - FloatAt(&samples.planes[p][i]));
        std::swap(band.planes[p], samples.planes[p]);
    }
    band.alphaAssociated = false;
}

// L*a*b* of every coding, each channel base + code * scale, associated
// alpha divided out of the values, then the job's bytes (LabBytes).
void ConvertLab(const TiffLayout &layout, const KindTags &tags, BandSamples &samples,
                PlanarImage &band) {
    const uint32_t bits = layout.bitsPerSample;
    const bool floats = layout.sampleFormat == SAMPLEFORMAT_IEEEFP;
    const size_t count = Count(band), rowBytes = (size_t{layout.width} * bits + 7) / 8;
    // Used for the alpha sample alone, which follows the page's SampleFormat; the colours take
    // their sign from tags.lab.
    const WholeSamples form{
        .bits = bits, .isSigned = layout.sampleFormat == SAMPLEFORMAT_INT, .width = layout.width};
    // The sample of pixel i as a number, before base and scale. Plane 3 is the alpha.
    const auto value = [&](size_t plane, size_t i, bool isSigned) {
        // Float samples fill whole bytes, so their rows have no padding and i can index the plane
        // directly.
        if (floats) return FloatSampleAt(samples.planes[plane].data(), i, bits);
        const uint32_t code =
            WholeAt(&samples.planes[plane][i / layout.width * rowBytes], i % layout.width,
                    {.bits = bits, .isSigned = false, .width = layout.width});
        // Two's complement by hand: at 8 bits, code 200 has its top bit set and becomes 200 - 256
        // = -56.
        const int64_t whole =
            isSigned && code >> (bits - 1) ? int64_t{code} - (int64_t{1} << bits) : int64_t{code};
        return static_cast<double>(whole);
    };
    for (size_t p = 0; p < 3; ++p) band.planes[p].resize(count);
    for (size_t i = 0; i < count; ++i) {
        double lab[3];
        for (size_t c = 0; c < 3; ++c)
            lab[c] = tags.lab[c].base + value(c, i, tags.lab[c].isSigned) * tags.lab[c].scale;
        // The division works on values, not codes, because a code may carry an offset: a neutral
        // ICC a* of 128 under half alpha stays 0, whereas its code would double to 256 and give
        // 128.
        if (band.alphaAssociated) {
            // Alpha from 0 to 1, as its alpha byte is made.
            const double alpha =
                floats ? value(3, i, false)
                       : Widen16(static_cast<uint32_t>(value(3, i, false)), form) / 65535.0;
            // Where alpha is 0 the colour cannot be recovered, so the pixel becomes black instead
            // of dividing by zero.
            for (double &v : lab) v = alpha > 0 ? v / alpha : 0;
        }
        uint8_t bytes[3];
        // The reduction to bytes comes last, so that scaling and division work at full precision.
        LabBytes(lab[0], lab[1], lab[2], bytes);
        for (size_t c = 0; c < 3; ++c) band.planes[c][i] = bytes[c];
    }
    band.alphaAssociated = false;
}

// ---- The table.

const TiffKind kKinds[] = {
    {.holds = "min-is-white, 1 bit",
     .mode = PixelMode::Bitmap,
     .how = "as stored: a set bit black",
     .matches =
         [](const TiffLayout &l) {
             return Grey(l, PHOTOMETRIC_MINISWHITE) && Unsigned(l) && l.bitsPerSample == 1;
         },
     .convert = ConvertBits},
    {.holds = "min-is-black, 1 bit",
     .mode = PixelMode::Bitmap,
     .how = "bits inverted first",
     .matches =
         [](const TiffLayout &l) {
             return Grey(l, PHOTOMETRIC_MINISBLACK) && Unsigned(l) && l.bitsPerSample == 1;
         },
     .convert = ConvertBits},
    {.holds = "min-is-black grey, 2 to 32 bits, signed or not",
     .mode = PixelMode::Grey,
     .how = "widened (below)",
     .keepsProfile = true,
     .widens = true,
     .matches =
         [](const TiffLayout &l) {
             // Starts at 2 bits because the bitmap kinds take 1-bit grey; a signed 1-bit page
             // matches neither.
             return Grey(l, PHOTOMETRIC_MINISBLACK) && Whole(l) && Depth(l, 2, 32);
         },
     .convert = ConvertWhole},
    {.holds = "min-is-white grey, 2 to 32 bits, signed or not",
     .mode = PixelMode::Grey,
     .how = "widened, then inverted",
     .widens = true,
     .matches =
         [](const TiffLayout &l) {
             return Grey(l, PHOTOMETRIC_MINISWHITE) && Whole(l) && Depth(l, 2, 32);
         },
     .convert = ConvertWhole},
    {.holds = "RGB, 1 to 32 bits, signed or not",
     .mode = PixelMode::Rgb,
     .how = "widened",
     .keepsProfile = true,
     .widens = true,
     .matches =
         [](const TiffLayout &l) {
             return Colours(l, PHOTOMETRIC_RGB, 3) && Whole(l) && Depth(l, 1, 32);
         },
     .convert = ConvertWhole},
    {.holds = "separated, 4 inks (CMYK), 1 to 32 bits",
     .mode = PixelMode::Cmyk,
     .how = "widened, ink coverage inverted",
     .widens = true,
     .matches =
         [](const TiffLayout &l) {
             // Four inks of another ink set match no kind, nor do signed samples.
             return Colours(l, PHOTOMETRIC_SEPARATED, 4) && l.inkSet == INKSET_CMYK &&
                    Unsigned(l) && Depth(l, 1, 32);
         },
     .convert = ConvertWhole},
    {.holds = "palette, 1 to 8 bits",
     .mode = PixelMode::Indexed,
     .how =
         "indices to bytes; 16-bit colour map entries rounded to 8 bits, black past the map's end; a map whose "
         "entries all lie below 256 is taken as 8-bit values (a warning)",
     .matches =
         [](const TiffLayout &l) {
             // The one colour sample is the index. Deeper palettes go to the next kind, as the
             // job's table ends at 256 entries.
             return Grey(l, PHOTOMETRIC_PALETTE) && Unsigned(l) && Depth(l, 1, 8);
         },
     .prepare = ReadColourMap,
     .convert = ConvertIndices},
    {.holds = "palette, 9 to 16 bits",
     .mode = PixelMode::Rgb,
     .how = "looked up here, the map as for 8 bits",
     .matches =
         [](const TiffLayout &l) {
             return Grey(l, PHOTOMETRIC_PALETTE) && Unsigned(l) && Depth(l, 9, 16);
         },
     .prepare = ReadColourMap,
     .convert = LookUpColours},
    // vips writes 16-bit ones with SampleFormat signed, as a* and b* are.
    {.holds = "CIE L*a*b*, 8 or 16 bits (a*, b* signed; SampleFormat unsigned or signed)",
     .mode = PixelMode::Lab,
     .how = "reduced (below)",
     .matches =
         [](const TiffLayout &l) {
             return Colours(l, PHOTOMETRIC_CIELAB, 3) && Whole(l) &&
                    (l.bitsPerSample == 8 || l.bitsPerSample == 16);
         },
     .prepare = CieLab,
     .convert = ConvertLab},
    {.holds = "CIE L*a*b*, floats (the values)",
     .mode = PixelMode::Lab,
     .how = "reduced",
     .matches = [](const TiffLayout &l) { return Colours(l, PHOTOMETRIC_CIELAB, 3) && Floats(l); },
     .prepare = FloatLab,
     .convert = ConvertLab},
    {.holds = "ICC L*a*b*, 8 or 16 bits (a*, b* + 128)",
     .mode = PixelMode::Lab,
     .how = "reduced",
     .matches =
         [](const TiffLayout &l) {
             return Colours(l, PHOTOMETRIC_ICCLAB, 3) && Unsigned(l) &&
                    (l.bitsPerSample == 8 || l.bitsPerSample == 16);
         },
     .prepare = IccLab,
     .convert = ConvertLab},
    {.holds = "ITU L*a*b*, 8 or 16 bits",
     .mode = PixelMode::Lab,
     .how =
         "reduced; codes over the Decode tag's ranges (default L* 0..100, a* -85..85, b* -75..125)",
     .matches =
         [](const TiffLayout &l) {
             return Colours(l, PHOTOMETRIC_ITULAB, 3) && Unsigned(l) &&
                    (l.bitsPerSample == 8 || l.bitsPerSample == 16);
         },
     .prepare = ItuLab,
     .convert = ConvertLab},
    {.holds = "YCbCr, 8 bits, JPEG-compressed",
     .mode = PixelMode::Rgb,
     .how = "converted by the JPEG codec (libjpeg)",
     .keepsProfile = true,
     .matches =
         [](const TiffLayout &l) {
             // Separate planes under JPEG fail this test and are left to the next kind, which
             // converts them here.
             return Colours(l, PHOTOMETRIC_YCBCR, 3) && !l.extraSamples() && Unsigned(l) &&
                    l.bitsPerSample == 8 && JpegYCbCr(l);
         },
     .prepare = DecodeJpegAsRgb,
     .convert = ConvertWhole},
    {.holds = "YCbCr, 8 bits, other compressions",
     .mode = PixelMode::Rgb,
     .how =
         "upsampled (a block's pixels share its chroma) and converted with the page's coefficients, rounded; "
         "separate planes only when not subsampled",
     .keepsProfile = true,
     .matches =
         [](const TiffLayout &l) {
             // Also keeps out a factor of 0, by which TiffLayout::blockRowBytes would divide.
             const auto allowed = [](uint16_t n) { return n == 1 || n == 2 || n == 4; };
             // libtiff sizes separate planes as if none were subsampled.
             return Colours(l, PHOTOMETRIC_YCBCR, 3) && !l.extraSamples() && Unsigned(l) &&
                    l.bitsPerSample == 8 && !JpegYCbCr(l) && allowed(l.subsampleX) &&
                    allowed(l.subsampleY) && !(l.separate && l.subsampled());
         },
     .prepare = ReadYCbCrCoefficients,
     .convert = ConvertYCbCr},
    {.holds = "RGB, 16-, 24-, 32- or 64-bit float",
     .mode = PixelMode::RgbFloat,
     .how = "as 32-bit floats (beyond their range: infinite)",
     .matches = [](const TiffLayout &l) { return Colours(l, PHOTOMETRIC_RGB, 3) && Floats(l); },
     .convert = ConvertFloats},
    {.holds = "min-is-black grey, 16-, 24-, 32- or 64-bit float",
     .mode = PixelMode::GreyFloat,
     .how = "as for RGB",
     .matches = [](const TiffLayout &l) { return Grey(l, PHOTOMETRIC_MINISBLACK) && Floats(l); },
     .convert = ConvertFloats},
    {.holds = "min-is-white grey, 16-, 24-, 32- or 64-bit float",
     .mode = PixelMode::GreyFloat,
     .how = "as for RGB, then 1 - v",
     .matches = [](const TiffLayout &l) { return Grey(l, PHOTOMETRIC_MINISWHITE) && Floats(l); },
     .convert = ConvertFloats},
};

}  // namespace

// The table is static, so the span and pointers into it stay valid as long as the program runs.
std::span<const TiffKind> TiffKinds() { return kKinds; }

const TiffKind *FindTiffKind(const TiffLayout &layout) {
    // No layout meets the conditions of two kinds, so the order decides nothing at present; a new
    // kind that overlaps another has to stand before it to win.
    for (const TiffKind &kind : kKinds)
        if (kind.matches(layout)) return &kind;
    // Reached for instance by CFA or LogLuv pages, whose photometric no kind names.
    return nullptr;
}

}  // namespace rowdecode::cli
