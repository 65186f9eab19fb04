// The image formats that the command writes, as one table: how each is
// named, what it holds, which options it takes, and the writer that takes
// the decoded rows band by band.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <rowdecode.h>

#include "bands/metadata.h"
#include "bands/row_sink.h"
#include "bands/task_pool.h"

namespace rowdecode::cli {

// The writers' options, as the command line gives them.
struct WriteOptions {
    std::optional<int> compression{};  // --compression 0 to 9; none: the writer's default
    int quality = 90;                  // --quality 1 to 100, of lossy formats
    // --background: what an image's alpha is laid over for a format that
    // holds no alpha.
    Rgba32 background{255, 255, 255, 255};
};

// What a writer is asked to write: a canvas of width x height pixels, the
// form its pixels take in the file, and the options it takes.
struct OutputImage {
    int32_t width = 0;
    int32_t height = 0;
    bool grey = false;   // every pixel is grey (r = g = b): one colour channel
    bool alpha = false;  // an alpha channel; without one every pixel is opaque
    // The colour profile of the pixels, fit for them (IccProfileFault), or
    // nothing.
    std::span<const uint8_t> iccProfile{};
    // The source's resolution and text, for the rows and columns as
    // written, or nothing.
    const Metadata *metadata = nullptr;
    std::optional<int> compression{};
    int quality = 90;
};

struct WriterKind {
    std::string_view name;    // in messages: "PNG"
    std::string_view family;  // in the list of what is written: "PAM/PPM/PGM"
    std::string_view format;  // as --format names it; its suffixes without the dot name it too
    std::span<const std::string_view> suffixes;  // of output names that say it, lower case
    // What the format holds: grey pixels as one channel, colour pixels (a
    // format that holds only grey refuses an image in colour), an alpha
    // channel (an image's alpha is otherwise laid over the background), a
    // colour profile, the resolution and text (Metadata).
    bool grey = false;
    bool colour = false;
    bool alpha = false;
    bool profile = false;
    bool metadata = false;
    // The options it takes: --compression, --quality.
    bool compression = false;
    bool quality = false;
    int64_t maxSide;  // the widest and highest image it is written for
    // Starts writing `image` into `stream`, named `name` in messages; its
    // rows then go to the sink. Throws Failure when the stream cannot be
    // written.
    std::unique_ptr<RowSink> (*open)(FILE *stream, const std::string &name,
                                     const OutputImage &image, TaskPool &pool);
};

std::span<const WriterKind> Writers();
// The writer of a --format name or suffix (without its dot), ignoring
// case; nullptr when none is.
const WriterKind *FindWriter(std::string_view format);
// The writer that an output name's suffix says, ignoring case; nullptr
// when none does.
const WriterKind *WriterForName(std::string_view name);
// The image format that an output name's suffix says when it is one that
// the command does not write ("WebP" for "x.webp"), else nothing.
std::string_view UnwrittenFormat(std::string_view name);

// "rowdecode writes PNG, TIFF, JPEG and PAM/PPM/PGM images".
std::string WrittenFormats();
// "png, tiff, jpeg, pam, ppm or pgm": the --format names.
std::string FormatNames();
// ".png, .tif, .tiff, ... or .pgm": the suffixes that say a format.
std::string SuffixNames();
// "PNG and TIFF": the names of the writers for which `holds` is true.
std::string WriterNames(bool WriterKind::*holds, bool value = true);

// Throws Failure when a width x height canvas is beyond what the format is
// written for.
void CheckSides(const WriterKind &writer, int32_t width, int32_t height);

}  // namespace rowdecode::cli
