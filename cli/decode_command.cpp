#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "commands.h"
#include "decode_image.h"
#include "decode_request.h"
#include "errors.h"
#include "interrupts.h"
#include "library_location.h"
#include "messages.h"
#include "output_file.h"
#include "progress.h"

namespace rowdecode::cli {
namespace {

// Images of several inputs decoded at once, at most, and no more than the
// threads that the run may take: each holds the memory of one image, and
// writes a temporary file of its own (interrupts.h).
constexpr size_t kImagesAtOnce = 3;
static_assert(kImagesAtOnce <= kTemporaryFiles);

// Every file that the decode reads.
std::vector<std::string> InputNames(const DecodeOptions &options) {
    std::vector<std::string> names = options.input.planes;
    for (const std::string *name : {&options.input.palette, &options.input.alphaPlane})
        if (!name->empty()) names.push_back(*name);
    return names;
}

// What the images of one run share: one job library, one pool of threads,
// one progress line.
struct Run {
    const DecodeOptions &options;
    const WriterKind &writer;
    const InputFiles &inputs;
    const JobLibrary &library;
    TaskPool &pool;
    Progress &progress;
};

// One image into an output that appears whole or not at all, once
// everything that can be checked before its input is read has been; `last`
// of the run's (OutputFile::Commit).
void Write(const Run &run, BandReader &reader, const std::string &output, bool last) {
    run.inputs.RefuseAsOutput(output);
    const Placement placement = PlaceImage(reader.record(), run.writer, CanvasOf(run.options));
    OutputFile file(output);
    run.progress.Start(placement.canvasHeight);
    DecodeImage(
        reader, {run.writer, file.stream(), file.path()},
        {.canvas = CanvasOf(run.options),
         .stripProfile = run.options.stripProfile || run.options.strip,
         .stripMetadata = run.options.strip,
         .write = WriteOptionsOf(run.options),
         .library = &run.library,
         .run = run.options.run,
         .pool = &run.pool,
         .rowsDone = [&](int32_t rows) { run.progress.Advance(rows, placement.canvasWidth); },
         .warning = Warn});
    file.Commit(last);
}

// The pages that the options ask for of one image file, each to its own
// output. Throws what opening and writing them throws; a page past its
// last is found before any is written.
void WritePages(const Run &run, const OutputNames &names, InputFile file, const ReaderKind &kind,
                bool lastFile) {
    const std::string name = file.name();
    ReadRequest request{.extra = run.options.unspecifiedAsAlpha.value_or(true)
                                     ? UnspecifiedExtra::Alpha
                                     : UnspecifiedExtra::Ignore};
    request.files.push_back(std::move(file));
    const std::unique_ptr<PageSource> source = kind.open(std::move(request));
    const std::vector<int32_t> pages =
        PagesOf(run.options, name, run.options.page ? source->Pages() : 1);
    for (const int32_t page : pages) {
        const std::unique_ptr<BandReader> reader = source->Page(page);
        Write(run, *reader, names.Of(name, page), lastFile && page == pages.back());
    }
}

// One input of image files: its pages written, or its failure said on its
// line; the status. Options that image files do not take are thrown, as
// they would be for every file.
int DecodeImageFile(const Run &run, const OutputNames &names, const std::string &input,
                    std::optional<InputFile> file, bool last) {
    const ReaderKind *kind = nullptr;
    try {
        if (!file) file.emplace(input, "input file");
        const std::span<const uint8_t> head = file->Peek(kSniffBytes);
        kind = SniffReader(head);
        if (!kind) throw Failure("'" + input + "' is not a TIFF image: " + WhatItBeginsLike(head));
    } catch (const Failure &e) {
        return Report(e.what(), 1);
    }
    CheckImageFileDecode(run.options, input, kind->name);
    try {
        WritePages(run, names, std::move(*file), *kind, last);
    } catch (const UsageError &e) {
        return Report(e.what(), 2);
    } catch (const std::bad_alloc &) {
        return Report("'" + input + "': out of memory", 1);
    } catch (const std::exception &e) {  // Failure, JobSystemError, filesystem errors
        return Report(e.what(), 1);
    }
    return 0;
}

// Image files, each input's failure said on its own line, the status the
// worst. Several inputs are decoded a few at a time, each on a thread of
// its own, on the one job library and the one pool: an image's reading,
// which a strip's codec does on one thread, then overlaps the others'
// decoding and writing. The pages of one input go one after the other.
// The first input may be open already (`first`, which RawPlanes looked at).
int DecodeImageFiles(const DecodeOptions &options, const WriterKind &writer,
                     const InputFiles &files, std::optional<InputFile> first) {
    const OutputNames names(options, writer);
    const std::vector<std::string> &inputs = options.input.planes;
    // The outputs known before the inputs are read (all but those of --page
    // all) are checked before anything is written.
    if (!options.page || !options.page->all)
        for (const std::string &input : inputs)
            for (int32_t page = options.page ? options.page->first : 1;
                 page <= (options.page ? options.page->last : 1); ++page)
                files.RefuseAsOutput(names.Of(input, page));
    const JobLibrary library = LoadJobLibrary(options.library);
    TaskPool pool(options.run.threads);
    Progress progress(static_cast<int>(inputs.size()), !options.quiet);
    const Run run{options, writer, files, library, pool, progress};
    names.MakeDirectory();

    std::atomic<size_t> next{0};
    std::atomic<int> status{0};
    std::mutex lock;  // guards `first` and `thrown`
    std::exception_ptr thrown;
    const auto decode = [&] {
        for (size_t i; (i = next.fetch_add(1)) < inputs.size();) {
            std::optional<InputFile> file;
            if (i == 0) {
                const std::lock_guard hold(lock);
                if (first) file.emplace(std::move(*first));
                first.reset();
            }
            try {
                const int code =
                    DecodeImageFile(run, names, inputs[i], std::move(file), inputs.size() == 1);
                for (int s = status.load(); code > s && !status.compare_exchange_weak(s, code);) {}
            } catch (...) {  // options that no input takes: the run ends
                const std::lock_guard hold(lock);
                if (!thrown) thrown = std::current_exception();
                next = inputs.size();
            }
            progress.FileDone();
        }
    };
    std::vector<std::thread> threads;
    const size_t atOnce =
        std::min<size_t>({inputs.size(), kImagesAtOnce, static_cast<size_t>(pool.threads())});
    try {
        for (size_t t = 1; t < atOnce; ++t) threads.emplace_back(decode);
    } catch (const std::system_error &) {
        // The images go on with the threads there are.
    }
    decode();
    for (std::thread &thread : threads) thread.join();
    if (thrown) std::rethrow_exception(thrown);
    OutputsComplete();
    return status;
}

}  // namespace

int RunDecode(const DecodeOptions &options) {
    const InputFiles files(InputNames(options));
    if (OutputIsNamed(options)) files.RefuseAsOutput(options.output);
    const WriterKind &writer = ChooseWriter(options);
    std::optional<InputFile> first;
    if (!RawPlanes(options, first))
        return DecodeImageFiles(options, writer, files, std::move(first));
    const std::unique_ptr<BandReader> reader = OpenPlanes(options, writer, std::move(first));
    const JobLibrary library = LoadJobLibrary(options.library);
    TaskPool pool(options.run.threads);
    Progress progress(1, !options.quiet);
    Write({options, writer, files, library, pool, progress}, *reader, options.output, true);
    return 0;
}

}  // namespace rowdecode::cli
