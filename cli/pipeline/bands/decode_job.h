// One planar image decoded into a canvas by the job library, on the job
// system's threads.
#pragma once

#include <cstdint>

#include <rowdecode/job_system.h>

#include "bands/canvas.h"
#include "bands/planar_image.h"

namespace rowdecode::cli {

// Checks, in 64 bits, that a width x height image placed with its top-left
// pixel at (x, y) lies inside a canvasWidth x canvasHeight surface that the
// job can index with 32 bits. Throws Failure.
void CheckPlacement(int32_t width, int32_t height, int32_t canvasWidth, int32_t canvasHeight,
                    int32_t x, int32_t y);

// Decodes the image's `rows` into the canvas, their first row at (x, y),
// and gives the job's result; an image with an alpha of its own then lays
// it over its pixels: where image.alphaAssociated (a reader left it: the
// colour came from the job), the alpha is first divided out of the decoded
// colour (rounded; alpha 0 gives black), since the outputs hold
// unassociated alpha; then the pixels that the image lacks
// (image.missing) are made black. For bit planes rows.first * image.width is
// a multiple of 8. Throws Failure for a placement that CheckPlacement rejects,
// for an aborted job (with the abort's two texts) and for threads that the
// job system cannot start, and JobSystemError as the job system does.
RunResult DecodeInto(const JobLibrary &library, const PlanarImage &image, RowRange rows,
                     Canvas &canvas, int32_t x, int32_t y, const RunOptions &options);

}  // namespace rowdecode::cli
