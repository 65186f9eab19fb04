#include "bands/decode_job.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>

#include "errors.h"

namespace rowdecode::cli {
namespace {

std::string Size(int64_t width, int64_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// `length` bytes from `offset` on, lent read-only: the job never writes
// through the pointer.
HostArray Lend(const std::vector<uint8_t> &bytes, int64_t offset, int64_t length) {
    return {const_cast<uint8_t *>(bytes.data()) + offset, static_cast<int32_t>(length),
            Access::ReadOnly};
}

// Every pixel of the image's `rows`, decoded at (x, y) of the canvas, takes
// its alpha byte from image.alpha, divided out of its colour first where
// the colour carries it.
void LayAlpha(const PlanarImage &image, RowRange rows, Canvas &canvas, int32_t x, int32_t y) {
    const auto width = static_cast<size_t>(image.width);
    for (size_t r = 0; r < static_cast<size_t>(rows.count); ++r) {
        const uint8_t *alpha = &image.alpha[(static_cast<size_t>(rows.first) + r) * width];
        Rgba32 *pixel =
            &canvas.pixels[(static_cast<size_t>(y) + r) * static_cast<size_t>(canvas.width) +
                           static_cast<size_t>(x)];
        for (size_t c = 0; c < width; ++c, ++pixel) {
            if (image.alphaAssociated) {
                pixel->r = static_cast<uint8_t>(Unassociated(pixel->r, alpha[c], 255));
                pixel->g = static_cast<uint8_t>(Unassociated(pixel->g, alpha[c], 255));
                pixel->b = static_cast<uint8_t>(Unassociated(pixel->b, alpha[c], 255));
            }
            pixel->a = alpha[c];
        }
    }
}

// The pixels that the image lacks, among its `rows` decoded at (x, y) of
// the canvas, made black.
void PaintMissing(const PlanarImage &image, RowRange rows, Canvas &canvas, int32_t x, int32_t y) {
    for (const PixelRun &run : image.missing) {
        if (run.row < rows.first || run.row - rows.first >= rows.count) continue;
        Rgba32 *pixel = &canvas.pixels[static_cast<size_t>(y + run.row - rows.first) *
                                           static_cast<size_t>(canvas.width) +
                                       static_cast<size_t>(x + run.x)];
        for (int32_t c = 0; c < run.count; ++c, ++pixel) pixel->r = pixel->g = pixel->b = 0;
    }
}

}  // namespace

void CheckPlacement(int32_t width, int32_t height, int32_t canvasWidth, int32_t canvasHeight,
                    int32_t x, int32_t y) {
    if (x < 0 || y < 0 || int64_t{x} + width > canvasWidth || int64_t{y} + height > canvasHeight)
        throw Failure("the " + Size(width, height) + " image at " + std::to_string(x) + "," +
                      std::to_string(y) + " does not fit in the " +
                      Size(canvasWidth, canvasHeight) + " canvas: it reaches to " +
                      Size(int64_t{x} + width, int64_t{y} + height));
    const int64_t pixels = int64_t{canvasWidth} * canvasHeight;
    if (pixels > std::numeric_limits<int32_t>::max())
        throw Failure("the " + Size(canvasWidth, canvasHeight) + " canvas has " +
                      std::to_string(pixels) +
                      " pixels, beyond the job's 32-bit indices (at most 2147483647)");
}

RunResult DecodeInto(const JobLibrary &library, const PlanarImage &image, RowRange rows,
                     Canvas &canvas, int32_t x, int32_t y, const RunOptions &options) {
    if (rows.first < 0 || rows.count < 0 || rows.first > image.height - rows.count)
        throw std::logic_error("rows outside the image");
    CheckPlacement(image.width, rows.count, canvas.width, canvas.height, x, y);
    // The planes from the range's first row on: the job reads row i at
    // sampleBytes * i * width.
    const ModeInfo &mode = *image.mode;
    const auto bytesOfRows = [&image](int32_t count) {
        PlanarLayout part = image;
        part.height = count;
        return PlaneBytes(part);
    };
    const int64_t offset = bytesOfRows(rows.first), length = bytesOfRows(rows.count);
    JobDescription job;
    job.originX = x;
    job.originY = y;
    job.rowWidth = image.width;
    job.surfaceStride = canvas.width;
    job.sampleBytes = image.sampleBytes;
    job.pixelMode = static_cast<int32_t>(image.mode->mode);
    for (int p = 0; p < mode.planes; ++p) job.planes[p] = Lend(image.planes[p], offset, length);
    if (mode.palette) job.colourTable = Lend(image.palette, 0, std::ssize(image.palette));
    job.surface = {canvas.pixels.data(), static_cast<int32_t>(canvas.pixels.size()),
                   Access::ReadWrite};
    job.rows = rows.count;
    const RunResult result = library.Run(job, options);
    // The job system goes on with fewer workers when the system gives it no
    // more threads; say so once, since every band would meet the same limit.
    static std::atomic_flag threadsWarned = ATOMIC_FLAG_INIT;
    if (!result.threadWarning.empty() && !threadsWarned.test_and_set())
        std::fprintf(stderr,
                     "rowdecode: warning: %s; too little memory or address space is left for the "
                     "job's threads (--threads sets fewer)\n",
                     result.threadWarning.c_str());
    if (!result.completed) {
        std::string message = result.message;
        if (message.ends_with('\n')) message.pop_back();
        throw Failure("the job aborted after " + std::to_string(result.rowsDecoded) +
                      " rows: " + result.exceptionType + ": " + message);
    }
    if (!image.alpha.empty()) LayAlpha(image, rows, canvas, x, y);
    PaintMissing(image, rows, canvas, x, y);
    return result;
}

}  // namespace rowdecode::cli
