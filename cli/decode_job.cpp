/*
 * Lends one planar image and its canvas to the job library as borrowed arrays and runs the decode
 * as a single job. The placement check comes first, because the job's indices and the canvas
 * length are 32-bit. An aborted run leaves as a Failure, so a returned result always means
 * completed rows.
 */
#include "decode_job.h"

#include <limits>
#include <string>

#include "errors.h"

namespace rowdecode::cli {
namespace {

std::string Size(int64_t width, int64_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// A source array lent read-only: the job never writes through the pointer.
HostArray Lend(const std::vector<uint8_t> &bytes) {
    return {const_cast<uint8_t *>(bytes.data()), static_cast<int32_t>(bytes.size()),
            Access::ReadOnly};
}

}  // namespace

void CheckPlacement(int32_t width, int32_t height, int32_t canvasWidth, int32_t canvasHeight,
                    int32_t x, int32_t y) {
    // The sums are 64-bit since x + width may pass the int32_t range. Touching the edge is
    // allowed: width 100 at x 200 fits a canvas of 300, at 201 it does not.
    if (x < 0 || y < 0 || int64_t{x} + width > canvasWidth || int64_t{y} + height > canvasHeight)
        throw Failure("the " + Size(width, height) + " image at " + std::to_string(x) + "," +
                      std::to_string(y) + " does not fit in the " + Size(canvasWidth, canvasHeight) +
                      " canvas: it reaches to " + Size(int64_t{x} + width, int64_t{y} + height));
    const int64_t pixels = int64_t{canvasWidth} * canvasHeight;
    // Example: 46340 x 46340 is 2147395600 pixels and passes; 46341 x 46341 is 2147488281 and is
    // refused.
    if (pixels > std::numeric_limits<int32_t>::max())
        throw Failure("the " + Size(canvasWidth, canvasHeight) + " canvas has " +
                      std::to_string(pixels) +
                      " pixels, beyond the job's 32-bit indices (at most 2147483647)");
}

// The fill's alpha also shows inside the image, since decoded rows take their alpha from the
// canvas.
Canvas MakeCanvas(int32_t width, int32_t height, Rgba32 fill) {
    return {width, height,
            std::vector<Rgba32>(static_cast<size_t>(width) * static_cast<size_t>(height), fill)};
}

RunResult DecodeInto(const JobLibrary &library, const PlanarImage &image, Canvas &canvas,
                     int32_t x, int32_t y, const RunOptions &options) {
    CheckPlacement(image.width, image.height, canvas.width, canvas.height, x, y);
    JobDescription job;
    job.originX = x;
    job.originY = y;
    job.rowWidth = image.width;
    // Rows lie a canvas width apart, not an image width.
    job.surfaceStride = canvas.width;
    job.sampleBytes = image.sampleBytes;
    job.pixelMode = static_cast<int32_t>(image.mode->mode);
    // Only borrowed: image and canvas must stay unmoved until Run returns.
    for (int p = 0; p < image.mode->planes; ++p) job.planes[p] = Lend(image.planes[p]);
    if (image.mode->palette) job.colourTable = Lend(image.palette);
    job.surface = {canvas.pixels.data(), static_cast<int32_t>(canvas.pixels.size()),
                   Access::ReadWrite};
    job.rows = image.height;
    RunResult result = library.Run(job, options);
    if (!result.completed) {
        std::string message = result.message;
        if (message.ends_with('\n')) message.pop_back();
        throw Failure("the job aborted after " + std::to_string(result.rowsDecoded) +
                      " rows: " + result.exceptionType + ": " + message);
    }
    return result;
}

}  // namespace rowdecode::cli
