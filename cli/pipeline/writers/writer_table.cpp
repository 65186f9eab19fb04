/*
 * Answers questions about output formats from one constant table, kWriters. FindWriter and
 * WriterForName walk it to turn a --format value or an output name into a row, CheckSides holds a
 * canvas to that row's limit, and the row's open pointer starts the writing. The functions that
 * build message text read the same rows, so a row added there shows up in the lists too.
 */
#include "writers/writer_table.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <vector>

#include "errors.h"
#include "writers/jpeg_writer.h"
#include "writers/netpbm_writer.h"
#include "writers/png_writer.h"
#ifdef ROWDECODE_HAVE_TIFF
#include "writers/tiff_writer.h"
#endif

namespace rowdecode::cli {
namespace {

#ifndef ROWDECODE_HAVE_TIFF
std::unique_ptr<RowSink> OpenTiff(FILE *, const std::string &name, const OutputImage &,
                                  TaskPool &) {
    // The TIFF row stays in kWriters in this build too, so lookups and lists still name TIFF and
    // the failure comes only when the output is opened.
    throw Failure("cannot write '" + name +
                  "': TIFF output was not built into this rowdecode (libtiff was not found "
                  "when it was built)");
}
#endif

constexpr int64_t kAnySide = std::numeric_limits<int32_t>::max();

// Lower case with a leading dot, since WriterForName compares them with a lowered name and
// FindWriter cuts off the first character. The rows hold spans into these arrays, so the arrays
// must outlive the table.
constexpr std::string_view kPng[] = {".png"}, kTiff[] = {".tif", ".tiff"},
                           kJpeg[] = {".jpg", ".jpeg"}, kPam[] = {".pam"}, kPpm[] = {".ppm"},
                           kPgm[] = {".pgm"};

// Row order is the order of the lists in messages and of the searches, where the first match wins.
// A flag left out of a row stays false, as alpha does for JPEG.
const WriterKind kWriters[] = {
    {.name = "PNG",
     .family = "PNG",
     .format = "png",
     .suffixes = kPng,
     .grey = true,
     .colour = true,
     .alpha = true,
     .profile = true,
     .metadata = true,
     .compression = true,
     .maxSide = kMaxPngSide,
     .open = OpenPng},
    {.name = "TIFF",
     .family = "TIFF",
     .format = "tiff",
     .suffixes = kTiff,
     .grey = true,
     .colour = true,
     .alpha = true,
     .profile = true,
     .metadata = true,
     .compression = true,
     .maxSide = kAnySide,
     .open = OpenTiff},
    {.name = "JPEG",
     .family = "JPEG",
     .format = "jpeg",
     .suffixes = kJpeg,
     .grey = true,
     .colour = true,
     .profile = true,
     .metadata = true,
     .quality = true,
     .maxSide = kMaxJpegSide,
     .open = OpenJpeg},
    {.name = "PAM",
     .family = "PAM/PPM/PGM",
     .format = "pam",
     .suffixes = kPam,
     .grey = true,
     .colour = true,
     .alpha = true,
     .maxSide = kAnySide,
     .open = OpenPam},
    {.name = "PPM",
     .family = "PAM/PPM/PGM",
     .format = "ppm",
     .suffixes = kPpm,
     .colour = true,
     .maxSide = kAnySide,
     .open = OpenPpm},
    {.name = "PGM",
     .family = "PAM/PPM/PGM",
     .format = "pgm",
     .suffixes = kPgm,
     .grey = true,
     .maxSide = kAnySide,
     .open = OpenPgm},
};

// Image formats that an output name may say and the command does not write.
constexpr std::pair<std::string_view, std::string_view> kUnwritten[] = {
    {".webp", "WebP"},        {".gif", "GIF"},       {".bmp", "BMP"},   {".jxl", "JPEG XL"},
    {".jp2", "JPEG 2000"},    {".j2k", "JPEG 2000"}, {".heic", "HEIF"}, {".heif", "HEIF"},
    {".avif", "AVIF"},        {".exr", "OpenEXR"},   {".tga", "TGA"},   {".psd", "Photoshop"},
    {".ico", "Windows icon"}, {".pbm", "PBM"},       {".pnm", "PNM"},
};

std::string Lower(std::string_view text) {
    std::string lower(text);
    // tolower is defined only for unsigned char values and EOF, so a negative char, such as a byte
    // of a UTF-8 name, must be converted first.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// "a, b and c", or with `last` for the last join.
std::string Listed(const std::vector<std::string_view> &items, std::string_view last = " and ") {
    std::string text;
    // The first item is tested before the last, so a single item gets no join; no items give an
    // empty text.
    for (size_t i = 0; i < items.size(); ++i)
        text += std::string(i == 0                  ? ""
                            : i + 1 == items.size() ? last
                                                    : ", ") +
                std::string(items[i]);
    return text;
}

}  // namespace

std::span<const WriterKind> Writers() { return kWriters; }

const WriterKind *FindWriter(std::string_view format) {
    const std::string lower = Lower(format);
    for (const WriterKind &writer : kWriters) {
        if (lower == writer.format) return &writer;
        // Lets "jpg" find the row whose format is "jpeg"; ".jpg" with its dot matches nothing
        // here.
        for (const std::string_view suffix : writer.suffixes)
            if (lower == suffix.substr(1)) return &writer;
    }
    return nullptr;
}

const WriterKind *WriterForName(std::string_view name) {
    const std::string lower = Lower(name);
    for (const WriterKind &writer : kWriters)
        for (const std::string_view suffix : writer.suffixes)
            if (lower.ends_with(suffix)) return &writer;
    return nullptr;
}

std::string_view UnwrittenFormat(std::string_view name) {
    const std::string lower = Lower(name);
    // The view returned points at a literal of kUnwritten, not into the local lowered copy, so it
    // outlives the call.
    for (const auto &[suffix, format] : kUnwritten)
        if (lower.ends_with(suffix)) return format;
    return {};
}

std::string WrittenFormats() {
    std::vector<std::string_view> families;
    // PAM, PPM and PGM share one family, which is therefore listed once, where the first of them
    // stands.
    for (const WriterKind &writer : kWriters)
        if (std::ranges::find(families, writer.family) == families.end())
            families.push_back(writer.family);
    return "rowdecode writes " + Listed(families) + " images";
}

std::string FormatNames() {
    std::vector<std::string_view> formats;
    for (const WriterKind &writer : kWriters) formats.push_back(writer.format);
    return Listed(formats, " or ");
}

std::string SuffixNames() {
    std::vector<std::string_view> suffixes;
    for (const WriterKind &writer : kWriters)
        suffixes.insert(suffixes.end(), writer.suffixes.begin(), writer.suffixes.end());
    return Listed(suffixes, " or ");
}

// With `value` false it names the writers that lack the feature: &WriterKind::alpha and false give
// "JPEG, PPM and PGM".
std::string WriterNames(bool WriterKind::*holds, bool value) {
    std::vector<std::string_view> names;
    for (const WriterKind &writer : kWriters)
        if (writer.*holds == value) names.push_back(writer.name);
    return Listed(names);
}

void CheckSides(const WriterKind &writer, int32_t width, int32_t height) {
    // Each side is checked by itself, and one equal to the limit passes. Rows with kAnySide never
    // fail, since no int32_t exceeds it.
    if (width > writer.maxSide || height > writer.maxSide)
        throw Failure("the " + std::to_string(width) + "x" + std::to_string(height) +
                      " canvas is too large for " + std::string(writer.name) + " output: at most " +
                      std::to_string(writer.maxSide) + " pixels wide and high");
}

}  // namespace rowdecode::cli
