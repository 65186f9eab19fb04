#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "decode_image.h"
#include "decode_request.h"
#include "library_location.h"
#include "output_file.h"
#include "progress.h"

namespace rowdecode::cli {
namespace {

// Every file that the decode reads.
std::vector<std::string> InputNames(const DecodeOptions &options) {
    std::vector<std::string> names = options.input.planes;
    for (const std::string *name : {&options.input.palette, &options.input.alphaPlane})
        if (!name->empty()) names.push_back(*name);
    return names;
}

void Warn(const std::string &warning) {
    std::fprintf(stderr, "rowdecode: warning: %s\n", warning.c_str());
}

}  // namespace

// The image is written to an output file that appears whole or not at all,
// once everything that can be checked before the input is read has been.
void RunDecode(const DecodeOptions &options) {
    RefuseOutputOverInput(options.output, InputNames(options));
    const WriterKind &writer = ChooseWriter(options);
    const std::unique_ptr<BandReader> reader =
        OpenSource(options, writer)->Page(options.page.value_or(1));
    const Placement placement = PlaceImage(reader->record(), writer, CanvasOf(options));
    const JobLibrary library = LoadJobLibrary(options.library);
    OutputFile output(options.output);
    TaskPool pool(options.run.threads);
    Progress progress(placement.canvasHeight, placement.canvasWidth, !options.quiet);
    DecodeImage(*reader, {writer, output.stream(), output.path()},
                {.canvas = CanvasOf(options),
                 .stripProfile = options.stripProfile || options.strip,
                 .stripMetadata = options.strip,
                 .write = WriteOptionsOf(options),
                 .library = &library,
                 .run = options.run,
                 .pool = &pool,
                 .rowsDone = [&](int32_t rows) { progress.Advance(rows); },
                 .warning = Warn});
    output.Commit();
}

}  // namespace rowdecode::cli
