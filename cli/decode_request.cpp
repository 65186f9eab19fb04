/*
 * Turns the parsed options of a decode into decisions and objects that a run works with, and
 * refuses combinations that do not fit together. DirectoryOf settles whether outputs go into a
 * directory, and the choice of writer, the output names and the check of raw planes rest on its
 * answer, so they agree. The writer comes first, because OpenPlanes and OutputNames both take it.
 * RawPlanes may open a lone input to look at its head; that open file is then handed to
 * OpenPlanes, which must not open it again, since a pipe gives its bytes once. Mistakes in the
 * command line throw UsageError, while files and pages that fail throw Failure.
 */
#include "decode_request.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "errors.h"

namespace rowdecode::cli {
namespace {

// Whether the name says TIFF: it ends in .tif or .tiff, in any case.
bool NamedTiff(const std::string &name) {
    std::string lower = name;
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char of a non-ASCII name can hold.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return lower.ends_with(".tif") || lower.ends_with(".tiff");
}

// The directory that the options name for the outputs, or nothing.
std::string DirectoryOf(const DecodeOptions &options) {
    // The directory option wins over -o. An -o name counts as a directory by its final slash
    // alone, and the disk is not asked: "pngs/" is one, "pngs" is a file name even where such a
    // directory exists.
    if (!options.outputDirectory.empty()) return options.outputDirectory;
    return options.output.ends_with('/') ? options.output : "";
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
    } else if (!DirectoryOf(options).empty()) {
        // A directory has no suffix to go by, hence a fixed default. This case and the one for
        // stdout stand before the lookup by suffix, which would make nothing useful of either
        // name.
        writer = FindWriter("png");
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
    // The table is built in full on each call, refusal texts included, and its order decides which
    // misplaced option is reported when several are given. The test for the background is the
    // other way round from its neighbours: it suits writers without alpha, so a writer that has
    // alpha refuses it.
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
    // The fallback is the value that a fresh WriteOptions already holds, so the default is kept in
    // that type and not repeated here.
    write.quality = options.quality.value_or(write.quality);
    write.background = options.background.value_or(write.background);
    return write;
}

bool OutputIsNamed(const DecodeOptions &options) {
    // With numbered pages an -o of out.png is just a pattern: page 2 goes to out-2.png, and
    // out.png itself is not written.
    return DirectoryOf(options).empty() && !(options.page && options.page->numbered);
}

CanvasOptions CanvasOf(const DecodeOptions &options) {
    // The values are matched by position, so their order must follow CanvasOptions. The cast keeps
    // the low byte of alpha, which therefore has to be within 0 to 255 before it gets here.
    return {options.canvasWidth,
            options.canvasHeight,
            options.x,
            options.y,
            static_cast<uint8_t>(options.alpha),
            options.autoOrient};
}

bool RawPlanes(const DecodeOptions &options, std::optional<InputFile> &first) {
    const PlanarFiles &input = options.input;
    // A lone input is judged by its content even if a mode was given. With several inputs nothing
    // is opened here and `first` stays as it came.
    if (input.planes.size() == 1) {
        first.emplace(input.planes.front(), "input file");
        return !SniffReader(first->Peek(kSniffBytes));
    }
    if (input.mode) return true;
    // Several inputs without a mode are image files, which take none of
    // the options of raw planes.
    const std::pair<bool, const char *> planar[] = {
        {input.width != 0, "--size"},          {options.sampleBytes.has_value(), "--sample-bytes"},
        {!input.palette.empty(), "--palette"}, {input.bitmapPadded, "--bitmap-padded"},
        {input.cmykInk, "--cmyk-ink"},         {!input.alphaPlane.empty(), "--alpha-plane"},
    };
    // The first option given, in table order, is the one named: with both --size and --palette the
    // message speaks of --size.
    for (const auto &[given, option] : planar)
        if (given)
            throw UsageError("decode needs --mode MODE, one of " + ModeNames() +
                             ", or TIFF images: " + option + " is for raw plane files");
    return false;
}

// Each input is opened once.
std::unique_ptr<BandReader> OpenPlanes(const DecodeOptions &options, const WriterKind &writer,
                                       std::optional<InputFile> first) {
    const std::vector<std::string> &names = options.input.planes;
    // A file taken for a TIFF image by its name or by --page, and no mode
    // for raw planes: what it is instead.
    if (first && !options.input.mode && (options.page || NamedTiff(first->name())))
        throw Failure("'" + first->name() +
                      "' is not a TIFF image: " + WhatItBeginsLike(first->Peek(kSniffBytes)));
    ReadRequest request;
    request.planar = CheckPlanarDecode(options);
    if (!DirectoryOf(options).empty())
        throw UsageError(
            "raw planes are one image, written to the file that -o names, not to "
            "a directory");
    // Nothing is kept from this call. It is made for its refusal of an image that the canvas
    // cannot hold, while at most one file is open.
    PlaceImage({.mode = request.planar.mode,
                .width = request.planar.width,
                .height = request.planar.height},
               writer, CanvasOf(options));
    if (first) request.files.push_back(std::move(*first));
    // The index starts after the files already in the request: at 1 when `first` was moved in, so
    // that it is not opened twice, and at 0 otherwise.
    for (size_t p = request.files.size(); p < names.size(); ++p)
        request.files.emplace_back(names[p], "plane file");
    return RawPlanesReader().open(std::move(request))->Page(1);
}

// file_ reads directory_, and members are initialised in the order of their declaration, so
// directory_ must stay declared ahead of file_. At most one of the two is set, and the other
// methods test directory_ to tell the cases apart.
OutputNames::OutputNames(const DecodeOptions &options, const WriterKind &writer)
    : directory_(DirectoryOf(options)),
      file_(directory_.empty() ? options.output : ""),
      numbered_(options.page && options.page->numbered),
      suffix_(writer.suffixes.front()) {
    const std::vector<std::string> &inputs = options.input.planes;
    if (directory_.empty() && inputs.size() > 1)
        throw UsageError(std::to_string(inputs.size()) +
                         " images are written to files of their own: -o DIR/ or --output-dir "
                         "DIR names the directory where they go");
    if (directory_.empty() && numbered_ && file_ == "-")
        throw UsageError("--page " + std::string(options.page->all ? "all" : "FIRST-LAST") +
                         " writes every page to a file of its own, not to stdout: -o OUT" +
                         std::string(suffix_) + " or -o DIR/");
    if (directory_.empty()) return;
    // Two inputs of one name would write each other's outputs.
    std::vector<std::pair<std::string, const std::string *>> names;
    for (const std::string &input : inputs) {
        if (input == "-")
            throw UsageError("stdin (-) has no name to write an image in '" + directory_ +
                             "' under: -o OUT" + std::string(suffix_) + " names its output");
        // The pointer goes to the string inside the options, so that the message can quote the
        // input as it was given.
        names.emplace_back(Name(input), &input);
    }
    // Sorting brings equal names side by side, so comparing neighbours is enough: a/scan.tif and
    // b/scan.tif both become "scan". Ties are ordered by pointer into the same vector, so the
    // message names the inputs in command line order.
    std::sort(names.begin(), names.end());
    for (size_t i = 1; i < names.size(); ++i)
        if (names[i].first == names[i - 1].first)
            throw UsageError("'" + *names[i - 1].second + "' and '" + *names[i].second +
                             "' would both be written to '" +
                             (std::filesystem::path(directory_) / names[i].first).string() +
                             std::string(suffix_) + "'" + (numbered_ ? " and the like" : "") +
                             "; decode them into directories of their own");
}

// The input's name without its directory and its suffix.
std::string OutputNames::Name(const std::string &input) const {
    // Only the last suffix goes: scans/a.b.tif gives a.b.
    return std::filesystem::path(input).stem().string();
}

// The page counts only when numbers are in use. Page 3 of album.tiff gives DIR/album-3.png in a
// directory; with -o out/x.png it gives out/x-3.png, which keeps the extension that the user wrote
// and not the writer's suffix.
std::string OutputNames::Of(const std::string &input, int32_t page) const {
    const std::string number = numbered_ ? "-" + std::to_string(page) : "";
    if (!directory_.empty())
        return (std::filesystem::path(directory_) / (Name(input) + number + std::string(suffix_)))
            .string();
    if (!numbered_) return file_;
    const std::filesystem::path file(file_);
    return (file.parent_path() / (file.stem().string() + number + file.extension().string()))
        .string();
}

void OutputNames::MakeDirectory() const {
    if (directory_.empty()) return;
    std::error_code error;
    // A directory that already exists is no error here, though the call then returns false; that
    // is why the error code is tested and not the result.
    std::filesystem::create_directories(directory_, error);
    if (error) throw Failure("cannot make the directory '" + directory_ + "': " + error.message());
}

std::vector<int32_t> PagesOf(const DecodeOptions &options, const std::string &name, int32_t pages) {
    const PageSelection selection = options.page.value_or(PageSelection{});
    const int32_t last = selection.all ? pages : selection.last;
    // The message names the first page asked for that is missing. Of 3 pages, a range of 2 to 5
    // reports page 4, and a range of 7 to 9 reports page 7.
    if (selection.first > pages || last > pages)
        throw Failure("TIFF image '" + name + "' has " + std::to_string(pages) +
                      (pages == 1 ? " page" : " pages") + "; there is no page " +
                      std::to_string(std::max(selection.first, pages + 1)));
    std::vector<int32_t> numbers;
    for (int32_t page = selection.first; page <= last; ++page) numbers.push_back(page);
    return numbers;
}

}  // namespace rowdecode::cli
