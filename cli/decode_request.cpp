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

const WriterKind &ChooseWriter(const DecodeOptions &options) {
    const WriterKind *writer = nullptr;
    const std::string how =
        "; end the name in " + SuffixNames() + ", or give --format " + FormatNames();
    if (!options.format.empty()) {
        writer = FindWriter(options.format);
        if (!writer)
            throw UsageError("unknown format '" + options.format +
                             "' for --format: " + WrittenFormats() + ", --format " + FormatNames());
    } else if (options.output == "-") {
        throw UsageError("stdout (-o -) says no image format: " + WrittenFormats() +
                         "; give --format " + FormatNames());
    } else if (!(writer = WriterForName(options.output))) {
        const std::string_view unwritten = UnwrittenFormat(options.output);
        if (!unwritten.empty())
            throw UsageError("cannot write '" + options.output + "' as " + std::string(unwritten) +
                             ": " + WrittenFormats() + how);
        throw UsageError("'" + options.output +
                         "' says no image format by its name: " + WrittenFormats() + how);
    }
    const std::string name(writer->name);
    const std::pair<bool, std::string> misplaced[] = {
        {options.compression && !writer->compression,
         "--compression is for " + WriterNames(&WriterKind::compression) + " output, not " + name},
        {options.quality && !writer->quality,
         "--quality is for " + WriterNames(&WriterKind::quality) + " output, not " + name},
        {options.background && writer->alpha, "--background is for " +
                                                  WriterNames(&WriterKind::alpha, false) +
                                                  " output, which hold no alpha, not " + name},
    };
    for (const auto &[given, refusal] : misplaced)
        if (given) throw UsageError(refusal);
    return *writer;
}

WriteOptions WriteOptionsOf(const DecodeOptions &options) {
    WriteOptions write;
    write.compression = options.compression;
    write.quality = options.quality.value_or(write.quality);
    write.background = options.background.value_or(write.background);
    return write;
}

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
