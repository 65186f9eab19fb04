// The kinds of TIFF page that the reader decodes, as one table: what each
// holds, the mode its pixels become, what it takes from its page's tags
// once, and the converter that makes a band of its samples into the job's
// planes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bands/planar_image.h"
#include "readers/samples.h"
#include "readers/tiff_page.h"

namespace rowdecode::cli {

// How one channel of an L*a*b* kind is coded: its value is base + code *
// scale, the code taken as stored (floats as their value).
struct LabChannel {
    double base = 0;
    double scale = 1;
    bool isSigned = false;  // whole codes in two's complement
};

// What a kind takes from its page's tags once, for its converter.
struct KindTags {
    // Palettes: the job's table of 256 reds, greens and blues, or for more
    // than 8 bits 2^bits reds, then greens, then blues, each rounded to 8
    // bits.
    std::vector<uint8_t> palette;
    std::optional<YCbCrToRgb> ycbcr;
    LabChannel lab[3];
    std::vector<std::string> warnings;  // what the tags hold that a careful writer would not mean
};

// A band's samples as TiffPage::Read gives them: the page's colour samples,
// then its alpha sample when it has one.
struct BandSamples {
    std::vector<std::vector<uint8_t>> planes;
    uint32_t rows = 0;
};

struct TiffKind {
    std::string_view holds;  // for --help: the pages of the kind
    PixelMode mode;
    std::string_view how;  // for --help: what the reader does to their samples
    // Whether the job copies the colours that a colour profile of the page
    // describes, so that the profile describes the decoded pixels too.
    bool keepsProfile = false;
    // Whole samples that the job reads as bytes up to 8 bits and as 2-byte
    // samples beyond (WidenedBytes).
    bool widens = false;
    bool (*matches)(const TiffLayout &layout);
    // Takes what the kind needs from the tags; may be null. Throws Failure.
    void (*prepare)(TiffPage &page, KindTags &tags) = nullptr;
    // Makes the colour planes of `samples` into the job's planes of `band`
    // (whose mode, size and alpha the reader has set), and its sampleBytes
    // and palette. Where band.alphaAssociated, it may divide the alpha
    // (planes[colours]) out of the colour samples before they lose
    // precision, and then clears it; what it leaves is divided after the
    // job.
    void (*convert)(const TiffLayout &layout, const KindTags &tags, BandSamples &samples,
                    PlanarImage &band);
};

// The kinds, in the order in which pages are matched against them.
std::span<const TiffKind> TiffKinds();
// The first kind that matches the page, or nullptr.
const TiffKind *FindTiffKind(const TiffLayout &layout);

}  // namespace rowdecode::cli
