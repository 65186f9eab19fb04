#include "commands.h"
#include "decode_job.h"
#include "library_location.h"
#include "output_file.h"
#include "planar_files.h"
#include "png_writer.h"

namespace rowdecode::cli {

// Everything that can be checked is checked before the job runs: the
// geometry, the files, the library and the place of the output.
void RunDecode(const DecodeOptions &options) {
    const PlanarFiles &input = options.input;
    CheckPlacement(input.width, input.height, options.canvasWidth, options.canvasHeight,
                   options.x, options.y);
    CheckPngSize(options.canvasWidth, options.canvasHeight);
    const PlanarImage image = LoadPlanarFiles(input);
    const JobLibrary library = LoadJobLibrary(options.library);
    OutputFile output(options.output);

    Canvas canvas = MakeCanvas(options.canvasWidth, options.canvasHeight,
                               Rgba32{0, 0, 0, static_cast<uint8_t>(options.alpha)});
    DecodeInto(library, image, canvas, options.x, options.y, options.run);
    WritePng(output.stream(), canvas.pixels.data(), canvas.width, canvas.height, canvas.width,
             output.path());
    output.Commit();
}

}  // namespace rowdecode::cli
