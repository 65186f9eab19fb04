#include "commands.h"
#include "decode_job.h"
#include "errors.h"
#include "library_location.h"
#include "output_file.h"
#include "planar_files.h"
#include "png_writer.h"
#ifdef ROWDECODE_HAVE_TIFF
#include "tiff_image.h"
#endif

namespace rowdecode::cli {
namespace {

// Everything that can be checked is checked before the job runs: the
// geometry, the input, the library and the place of the output. `load`
// brings the width x height image into memory once its geometry has passed.
template <typename Load>
void DecodeImage(const DecodeOptions &options, int32_t width, int32_t height, Load load) {
    const bool canvasGiven = options.canvasWidth != 0;
    const int32_t canvasWidth = canvasGiven ? options.canvasWidth : width;
    const int32_t canvasHeight = canvasGiven ? options.canvasHeight : height;
    CheckPlacement(width, height, canvasWidth, canvasHeight, options.x, options.y);
    CheckPngSize(canvasWidth, canvasHeight);
    const PlanarImage image = load();
    const JobLibrary library = LoadJobLibrary(options.library);
    OutputFile output(options.output);

    Canvas canvas = MakeCanvas(canvasWidth, canvasHeight,
                               Rgba32{0, 0, 0, static_cast<uint8_t>(options.alpha)});
    DecodeInto(library, image, canvas, options.x, options.y, options.run);
    WritePng(output.stream(), canvas.pixels.data(), canvas.width, canvas.height, canvas.width,
             output.path());
    output.Commit();
}

}  // namespace

void RunDecode(const DecodeOptions &options) {
    if (options.tiff.empty()) {
        const PlanarFiles &input = options.input;
        DecodeImage(options, input.width, input.height, [&] { return LoadPlanarFiles(input); });
        return;
    }
#ifdef ROWDECODE_HAVE_TIFF
    const TiffPage page(options.tiff, options.page);
    DecodeImage(options, page.width(), page.height(), [&] { return page.Read(); });
#else
    throw Failure("'" + options.tiff +
                  "' is a TIFF image, but TIFF support was not built into this rowdecode "
                  "(libtiff was not found when it was built)");
#endif
}

}  // namespace rowdecode::cli
