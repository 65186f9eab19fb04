#include <cstdio>

#include "commands.h"
#include "errors.h"
#include "library_location.h"
#include "output_file.h"
#include "pipeline/band_loop.h"
#include "pipeline/decode_job.h"
#include "pipeline/planar_reader.h"
#include "pipeline/png_writer.h"
#include "progress.h"
#ifdef ROWDECODE_HAVE_TIFF
#include "pipeline/tiff_reader.h"
#endif

namespace rowdecode::cli {
namespace {

// Everything that can be checked before the input is read: the image's place
// on the canvas and the canvas's size.
Placement CheckGeometry(const DecodeOptions &options, int32_t width, int32_t height) {
    const bool canvasGiven = options.canvasWidth != 0;
    const Placement placement{canvasGiven ? options.canvasWidth : width,
                              canvasGiven ? options.canvasHeight : height, options.x, options.y,
                              static_cast<uint8_t>(options.alpha)};
    CheckPlacement(width, height, placement.canvasWidth, placement.canvasHeight, options.x,
                   options.y);
    CheckPngSize(placement.canvasWidth, placement.canvasHeight);
    return placement;
}

// The PNG is written to an output file that appears whole or not at all.
void DecodeToOutput(const DecodeOptions &options, BandReader &reader, const Placement &placement) {
    const JobLibrary library = LoadJobLibrary(options.library);
    OutputFile output(options.output);
    Progress progress(placement.canvasHeight, placement.canvasWidth, !options.quiet);
    DecodeInBands(reader, placement, library, options.run, {output.stream(), output.path()},
                  [&](int32_t rows) { progress.Advance(rows); });
    output.Commit();
}

}  // namespace

void RunDecode(const DecodeOptions &options) {
    if (options.tiff.empty()) {
        const PlanarFiles &input = options.input;
        const Placement placement = CheckGeometry(options, input.width, input.height);
        PlanarReader reader(input);
        DecodeToOutput(options, reader, placement);
        return;
    }
#ifdef ROWDECODE_HAVE_TIFF
    TiffReader reader(options.tiff, options.page);
    for (const std::string &warning : reader.warnings())
        std::fprintf(stderr, "rowdecode: warning: %s\n", warning.c_str());
    DecodeToOutput(options, reader, CheckGeometry(options, reader.width(), reader.height()));
#else
    throw Failure("'" + options.tiff +
                  "' is a TIFF image, but TIFF support was not built into this rowdecode "
                  "(libtiff was not found when it was built)");
#endif
}

}  // namespace rowdecode::cli
