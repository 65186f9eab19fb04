#include <algorithm>
#include <cctype>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands.h"
#include "errors.h"
#include "library_location.h"
#include "output_file.h"
#include "decode_image.h"
#include "progress.h"
#include "readers/input_file.h"
#include "readers/planar_reader.h"
#include "writers/writer_table.h"
#ifdef ROWDECODE_HAVE_TIFF
#include "readers/tiff_reader.h"
#endif

namespace rowdecode::cli {
namespace {

// The canvas that the options ask for.
CanvasOptions CanvasOf(const DecodeOptions &options) {
    return {options.canvasWidth,
            options.canvasHeight,
            options.x,
            options.y,
            static_cast<uint8_t>(options.alpha),
            options.autoOrient};
}

// PNG: the one format that the command writes.
const WriterKind &ChooseWriter(const DecodeOptions &) { return Writers().front(); }

// The image goes to an output file that appears whole or not at all.
void DecodeToOutput(const DecodeOptions &options, BandReader &reader) {
    const WriterKind &writer = ChooseWriter(options);
    const Placement placement = PlaceImage(reader.record(), writer, CanvasOf(options));
    const JobLibrary library = LoadJobLibrary(options.library);
    OutputFile output(options.output);
    TaskPool pool(options.run.threads);
    Progress progress(placement.canvasHeight, placement.canvasWidth, !options.quiet);
    DecodeImage(reader, {writer, output.stream(), output.path()},
                {.canvas = CanvasOf(options),
                 .stripProfile = options.stripProfile,
                 .library = &library,
                 .run = options.run,
                 .pool = &pool,
                 .rowsDone = [&](int32_t rows) { progress.Advance(rows); },
                 .warning =
                     [](const std::string &warning) {
                         std::fprintf(stderr, "rowdecode: warning: %s\n", warning.c_str());
                     }});
    output.Commit();
}

// The first bytes of an input, enough to say what it begins like.
std::span<const uint8_t> Head(InputFile &input) { return input.Peek(64); }

bool BeginsWith(std::span<const uint8_t> head, std::string_view magic) {
    return head.size() >= magic.size() &&
           std::equal(magic.begin(), magic.end(), head.begin(),
                      [](char m, uint8_t b) { return static_cast<uint8_t>(m) == b; });
}

// Whether the input begins with a TIFF header: "II" or "MM" (the byte
// order) followed by 42, or by 43 for BigTIFF, in that order.
bool IsTiff(InputFile &input) {
    const std::span<const uint8_t> head = Head(input);
    using namespace std::string_view_literals;
    return BeginsWith(head, "II*\0"sv) || BeginsWith(head, "MM\0*"sv) ||
           BeginsWith(head, "II+\0"sv) || BeginsWith(head, "MM\0+"sv);
}

// What an input that is no TIFF image begins like: "a JPEG image", "text:
// \"#!/bin/sh\"", or its first bytes.
std::string WhatItBeginsLike(std::span<const uint8_t> head) {
    if (head.empty()) return "it is empty";
    const std::pair<std::string_view, const char *> magics[] = {
        {"\xFF\xD8\xFF", "a JPEG image"}, {"\x89PNG\r\n\x1A\n", "a PNG image"},
        {"GIF87a", "a GIF image"},        {"GIF89a", "a GIF image"},
        {"%PDF-", "a PDF document"},
    };
    for (const auto &[magic, what] : magics)
        if (BeginsWith(head, magic)) return std::string("it begins like ") + what;
    const auto printable = [](uint8_t b) {
        return (b >= 0x20 && b < 0x7F) || b == '\t' || b == '\n' || b == '\r';
    };
    if (std::all_of(head.begin(), head.end(), printable)) {
        const auto line = std::find_if(head.begin(), head.end(),
                                       [](uint8_t b) { return b == '\n' || b == '\r'; });
        return "it begins like text: \"" +
               std::string(head.begin(), std::min(line, head.begin() + 40)) + "\"";
    }
    std::string bytes;
    for (size_t i = 0; i < std::min<size_t>(head.size(), 8); ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%s%02X", i ? " " : "", head[i]);
        bytes += hex;
    }
    return "it begins with the bytes " + bytes + ", like no image that rowdecode reads";
}

// Whether the name says TIFF: it ends in .tif or .tiff, in any case.
bool NamedTiff(const std::string &name) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return lower.ends_with(".tif") || lower.ends_with(".tiff");
}

void DecodeTiff(const DecodeOptions &options, InputFile input) {
    CheckTiffDecode(options);
#ifdef ROWDECODE_HAVE_TIFF
    TiffReader reader(std::move(input), options.page.value_or(1),
                      options.unspecifiedAsAlpha.value_or(true) ? UnspecifiedExtra::Alpha
                                                                : UnspecifiedExtra::Ignore);
    DecodeToOutput(options, reader);
#else
    throw Failure("'" + input.name() +
                  "' is a TIFF image, but TIFF support was not built into this rowdecode "
                  "(libtiff was not found when it was built)");
#endif
}

// Every file that the decode reads.
std::vector<std::string> InputNames(const DecodeOptions &options) {
    std::vector<std::string> names = options.input.planes;
    for (const std::string *name : {&options.input.palette, &options.input.alphaPlane})
        if (!name->empty()) names.push_back(*name);
    return names;
}

}  // namespace

// Each input is opened once. One input that begins with a TIFF header is a
// TIFF image, whatever its name; anything else is raw planes, whose options
// and geometry are checked before any file is opened when they are several.
void RunDecode(const DecodeOptions &options) {
    RefuseOutputOverInput(options.output, InputNames(options));
    const std::vector<std::string> &names = options.input.planes;
    std::vector<InputFile> planes;
    if (names.size() == 1) {
        InputFile input(names.front(), "input file");
        if (IsTiff(input)) {
            DecodeTiff(options, std::move(input));
            return;
        }
        // A file taken for a TIFF image by its name or by --page, and no mode
        // for raw planes: what it is instead.
        if (!options.input.mode && (options.page || NamedTiff(input.name())))
            throw Failure("'" + input.name() +
                          "' is not a TIFF image: " + WhatItBeginsLike(Head(input)));
        planes.push_back(std::move(input));
    }
    const PlanarFiles files = CheckPlanarDecode(options);
    PlaceImage({.mode = files.mode, .width = files.width, .height = files.height},
               ChooseWriter(options), CanvasOf(options));
    for (size_t p = planes.size(); p < names.size(); ++p)
        planes.emplace_back(names[p], "plane file");
    PlanarReader reader(files, std::move(planes));
    DecodeToOutput(options, reader);
}

}  // namespace rowdecode::cli
