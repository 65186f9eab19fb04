#include <algorithm>
#include <cstdio>
#include <future>

#include "commands.h"
#include "decode_job.h"
#include "errors.h"
#include "library_location.h"
#include "output_file.h"
#include "pipeline/band_reader.h"
#include "pipeline/planar_reader.h"
#include "pipeline/png_writer.h"
#include "progress.h"
#ifdef ROWDECODE_HAVE_TIFF
#include "pipeline/tiff_reader.h"
#endif

namespace rowdecode::cli {
namespace {

struct Placement {
    int32_t canvasWidth;
    int32_t canvasHeight;
};

// Everything that can be checked before the input is read: the image's place
// on the canvas and the canvas's size.
Placement CheckGeometry(const DecodeOptions &options, int32_t width, int32_t height) {
    const bool canvasGiven = options.canvasWidth != 0;
    const Placement placement{canvasGiven ? options.canvasWidth : width,
                              canvasGiven ? options.canvasHeight : height};
    CheckPlacement(width, height, placement.canvasWidth, placement.canvasHeight, options.x,
                   options.y);
    CheckPngSize(placement.canvasWidth, placement.canvasHeight);
    return placement;
}

// The image goes through in bands: the reader fills one band's planes, the
// job decodes them into the band's rows of the canvas (CanvasRows() at a
// time), and the writer compresses and appends those rows, while the reader
// already fills the next band. Canvas rows above and below the image are the
// fill alone and need no job. Memory follows the band, not the image.
void DecodeInBands(const DecodeOptions &options, BandReader &reader, Placement placement) {
    const JobLibrary library = LoadJobLibrary(options.library);
    OutputFile output(options.output);
    const int32_t width = placement.canvasWidth;
    const Rgba32 fill{0, 0, 0, static_cast<uint8_t>(options.alpha)};
    // The job writes every pixel of a row with the canvas's alpha; an image
    // with an alpha of its own then takes it, and the fill keeps --alpha.
    PngWriter png(output.stream(), output.path(), width, placement.canvasHeight,
                  ChoosePngColour(reader.mode().onlyGreys, options.alpha == 255 && !reader.hasAlpha()),
                  options.run.threads);
    Progress progress(placement.canvasHeight, width, !options.quiet);
    const int32_t bandRows = BandRows(reader, width), canvasRows = CanvasRows(width);
    Canvas surface{width, 0, {}};
    const auto writeFill = [&](int32_t rows) {
        for (int32_t n; rows > 0; rows -= n) {
            n = std::min(rows, canvasRows);
            surface.pixels.assign(static_cast<size_t>(n) * static_cast<size_t>(width), fill);
            png.Write(surface.pixels.data(), n, width);
            progress.Advance(n);
        }
    };

    writeFill(options.y);
    const int32_t height = reader.height();
    PlanarImage bands[2];
    const auto readBand = [&](int32_t firstRow, PlanarImage &band) {
        return std::async(std::launch::async, [&reader, &band, firstRow, bandRows, height] {
            reader.Read(firstRow, std::min(bandRows, height - firstRow), band);
        });
    };
    std::future<void> next = readBand(0, bands[0]);
    for (int32_t row = 0, current = 0; row < height; row += bandRows, current ^= 1) {
        next.get();
        const int32_t rows = std::min(bandRows, height - row);
        if (row + rows < height) next = readBand(row + rows, bands[current ^ 1]);
        for (int32_t first = 0, n; first < rows; first += n) {
            n = std::min(canvasRows, rows - first);
            surface.height = n;
            surface.pixels.assign(static_cast<size_t>(n) * static_cast<size_t>(width), fill);
            DecodeInto(library, bands[current], {first, n}, surface, options.x, 0, options.run);
            png.Write(surface.pixels.data(), n, width);
            progress.Advance(n);
        }
    }
    writeFill(placement.canvasHeight - options.y - height);
    png.Finish();
    output.Commit();
}

// Every file that the decode reads.
std::vector<std::string> InputNames(const DecodeOptions &options) {
    std::vector<std::string> names = options.input.planes;
    for (const std::string *name : {&options.tiff, &options.input.palette, &options.input.alphaPlane})
        if (!name->empty()) names.push_back(*name);
    return names;
}

}  // namespace

void RunDecode(const DecodeOptions &options) {
    RefuseOutputOverInput(options.output, InputNames(options));
    if (options.tiff.empty()) {
        const PlanarFiles &input = options.input;
        const Placement placement = CheckGeometry(options, input.width, input.height);
        PlanarReader reader(input);
        DecodeInBands(options, reader, placement);
        return;
    }
#ifdef ROWDECODE_HAVE_TIFF
    TiffReader reader(options.tiff, options.page);
    for (const std::string &warning : reader.warnings())
        std::fprintf(stderr, "rowdecode: warning: %s\n", warning.c_str());
    DecodeInBands(options, reader, CheckGeometry(options, reader.width(), reader.height()));
#else
    throw Failure("'" + options.tiff +
                  "' is a TIFF image, but TIFF support was not built into this rowdecode "
                  "(libtiff was not found when it was built)");
#endif
}

}  // namespace rowdecode::cli
