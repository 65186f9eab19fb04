#include "decode_request.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "errors.h"

namespace rowdecode::cli {
namespace {

// Whether the name says TIFF: it ends in .tif or .tiff, in any case.
bool NamedTiff(const std::string &name) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return lower.ends_with(".tif") || lower.ends_with(".tiff");
}

}  // namespace

const WriterKind &ChooseWriter(const DecodeOptions &) { return Writers().front(); }

CanvasOptions CanvasOf(const DecodeOptions &options) {
    return {options.canvasWidth,
            options.canvasHeight,
            options.x,
            options.y,
            static_cast<uint8_t>(options.alpha),
            options.autoOrient};
}

// Each input is opened once.
std::unique_ptr<PageSource> OpenSource(const DecodeOptions &options, const WriterKind &writer) {
    const std::vector<std::string> &names = options.input.planes;
    ReadRequest request{.extra = options.unspecifiedAsAlpha.value_or(true)
                                     ? UnspecifiedExtra::Alpha
                                     : UnspecifiedExtra::Ignore};
    if (names.size() == 1) {
        InputFile input(names.front(), "input file");
        const std::span<const uint8_t> head = input.Peek(kSniffBytes);
        if (const ReaderKind *reader = SniffReader(head)) {
            CheckImageFileDecode(options, reader->name);
            request.files.push_back(std::move(input));
            return reader->open(std::move(request));
        }
        // A file taken for a TIFF image by its name or by --page, and no mode
        // for raw planes: what it is instead.
        if (!options.input.mode && (options.page || NamedTiff(input.name())))
            throw Failure("'" + input.name() + "' is not a TIFF image: " + WhatItBeginsLike(head));
        request.files.push_back(std::move(input));
    }
    request.planar = CheckPlanarDecode(options);
    PlaceImage({.mode = request.planar.mode,
                .width = request.planar.width,
                .height = request.planar.height},
               writer, CanvasOf(options));
    for (size_t p = request.files.size(); p < names.size(); ++p)
        request.files.emplace_back(names[p], "plane file");
    return RawPlanesReader().open(std::move(request));
}

}  // namespace rowdecode::cli
